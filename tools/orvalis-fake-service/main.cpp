// orvalis-fake-service --port N: the fake course service with demo data on 127.0.0.1.

#include "DemoAuthoring.h"
#include "DemoData.h"
#include "DemoLive.h"
#include "DemoVideo.h"
#include "FakeCourseService.h"
#include "HttpFixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalSockets[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the demo's temporary folders are removed on the way out.
void quitOnStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalSockets[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalis-fake-service"));
    quitOnStopSignals(app);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in for the course service, with demo data, on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption rtmpOption(QStringLiteral("rtmp"),
                                        QStringLiteral("The local RTMP server the demo course publishes to (rtmp://127.0.0.1:<port>)."),
                                        QStringLiteral("URL"));
    parser.addOption(rtmpOption);
    parser.process(app);
    if (parser.isSet(rtmpOption)) {
        const QUrl rtmp(parser.value(rtmpOption));
        if (rtmp.scheme() != QLatin1String("rtmp") || rtmp.host().isEmpty()) {
            std::fprintf(stderr, "orvalis-fake-service: --rtmp needs an rtmp:// address\n");
            return 2;
        }
        DemoLive::setRtmpServer(parser.value(rtmpOption));
    }

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "orvalis-fake-service: --port needs a number from 0 to 65535\n");
        return 2;
    }

    FakeCourseService service;
    DemoData::install(service);
    DemoLive::setService(&service);
    HttpFixture avatarServer;
    if (!DemoLive::serveAvatars(avatarServer))
        say(QStringLiteral("No demo avatars: the avatar server cannot listen"));
    if (!service.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "orvalis-fake-service: cannot listen: %s\n", service.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&service, &FakeCourseService::clientConnected, &app, [] { say(QStringLiteral("client connected")); });
    // Only the command names: request texts may hold passwords or tokens.
    QObject::connect(&service, &FakeCourseService::requestReceived, &app,
                     [](const FakeCourseService::Request &r) { say(QStringLiteral("request %1").arg(r.command)); });
    say(QStringLiteral("orvalis-fake-service listening on %1").arg(service.url()));
    for (const QString &line : DemoData::demoNotes())
        say(line);
    if (!DemoLive::publishUrl(1).isEmpty())
        say(QStringLiteral("Demo courses publish to %1").arg(DemoLive::publishUrl(0).replace(QStringLiteral("demo0"),
                                                                                              QStringLiteral("demo<roomID>"))));
    say(QStringLiteral("Start the application with ORVALIS_SERVICE_URL=%1").arg(service.url()));

    // Covers of the courses made with the application are uploaded to and served from here.
    HttpFixture coverStorage;
    QString storageError;
    if (DemoAuthoring::startStorage(coverStorage, &storageError))
        say(QStringLiteral("Course covers stored at %1").arg(DemoAuthoring::storageUrl().toString()));
    else
        say(QStringLiteral("No cover storage: %1").arg(storageError));

    // The demo replay's video is made once the service answers, so start-up stays quick.
    QTemporaryDir videoFolder;
    HttpFixture videoServer;
    QString videoError;
    const QUrl video = videoFolder.isValid() ? DemoVideo::start(videoServer, videoFolder.path(), &videoError) : QUrl();
    if (video.isValid()) {
        DemoData::setReplayVideo(video);
        say(QStringLiteral("Demo replay video served at %1").arg(video.toString()));
    } else {
        say(QStringLiteral("No demo replay video: %1").arg(videoError.isEmpty() ? QStringLiteral("no temporary folder") : videoError));
    }
    return app.exec();
}
