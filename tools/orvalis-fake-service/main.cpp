// orvalis-fake-service --port N: the fake course service with demo data on 127.0.0.1.

#include "DemoAuthoring.h"
#include "DemoData.h"
#include "DemoFiles.h"
#include "DemoLive.h"
#include "DemoPictures.h"
#include "DemoSecondTeacher.h"
#include "DemoStorage.h"
#include "DemoTeachers.h"
#include "DemoVideo.h"
#include "FakeCourseService.h"
#include "FakeObjectStorage.h"
#include "HttpFixture.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <optional>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [1], the event loop watches [0]. The handler is installed only once the
// pair exists, so it never sees the -1.
int g_signalSockets[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, which rules out Qt. It therefore
// writes one byte and leaves the quitting to the event loop.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the demo's temporary folders are removed on the way out.
void quitOnStopSignals(QCoreApplication &app)
{
    // Without the sockets the signals keep their default action and end the program at once, with
    // no destructors run.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalSockets[0], QSocketNotifier::Read, &app);
    // The byte need not be read, as quitting is all it asks for. A signal that comes during
    // start-up waits in the socket until the event loop runs.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Wraps a list of names into lines of help text.
QString wrapped(const QStringList &names)
{
    QString text;
    QString line;
    for (const QString &name : names) {
        // The separating space is not counted, so a line can reach 77 characters: 60 plus a name
        // of 16 still fits, a name of 17 starts a new line. A name is never split.
        if (!line.isEmpty() && line.size() + name.size() > 76) {
            text += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QStringLiteral("  ") : QStringLiteral(" ")) + name;
    }
    return text + line;
}

// Empty for anything but a number from 0 to 65535. 0 has to stay distinct from a failure, since it
// asks for any free port; reading into a uint first lets 70000 be refused rather than cut to 16
// bits.
std::optional<quint16> portValue(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool ok = false;
    const uint port = parser.value(option).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Flushed line by line: stdout into a pipe is buffered in blocks, and a program waiting for the
// "listening" line would otherwise not see it.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

// Reads the options, starts the helper servers, fills in the demo data and opens the course
// service last. It returns 2 for a bad option value and 1 when a server it needs cannot start. The
// servers are locals, so they live until the event loop has ended and are then destroyed in
// reverse order.
int main(int argc, char *argv[])
{
    // Pictures are drawn off screen; the program never shows a window. Without a session's
    // runtime folder Qt would make one in the temporary folder and leave it there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application object, so the folder is removed only after Qt is done with
    // it. The variable must be set before that object is made.
    QTemporaryDir runtimeFolder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeFolder.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvalis-fake-service"));
    // Needs the application object, which owns the notifier.
    quitOnStopSignals(app);
    // Collected before the parsing, because the help text that process() prints contains the
    // names.
    QStringList answered;
    for (const DemoData::Command &c : DemoData::demoCommands())
        answered << c.command;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in for the course service, with demo data, on 127.0.0.1.\n\n"
                       "It answers these commands:\n%1\n\n"
                       "The application never sends these; they get an error answer:\n%2")
            .arg(wrapped(answered), wrapped(DemoData::unansweredCommands())));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption filesPortOption(
        QStringLiteral("files-port"),
        QStringLiteral("Port of the demo's file server (0: any free port); the RTMP server reports publishers to "
                       "http://127.0.0.1:<port>/rtmp/notify."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(filesPortOption);
    const QCommandLineOption storagePortOption(
        QStringLiteral("storage-port"),
        QStringLiteral("Port of the demo's object store (0: any free port); the application reaches it with "
                       "ORVALIS_OBJECT_STORAGE_DOMAIN=:<port>."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(storagePortOption);
    const QCommandLineOption rtmpOption(QStringLiteral("rtmp"),
                                        QStringLiteral("The local RTMP server the demo course publishes to (rtmp://127.0.0.1:<port>)."),
                                        QStringLiteral("URL"));
    parser.addOption(rtmpOption);
    const QCommandLineOption noRangesOption(
        QStringLiteral("no-byte-ranges"),
        QStringLiteral("Serve whole files only: ignore \"Range\" headers instead of answering them with 206."));
    parser.addOption(noRangesOption);
    const QCommandLineOption secondTeacherOption(
        QStringLiteral("second-teacher"),
        QStringLiteral("Let the demo's co-teacher sign in too, on a connection of its own, to act on a course's room as "
                       "another teacher of the course: the live commands sent on that connection are the co-teacher's."));
    parser.addOption(secondTeacherOption);
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // known options.
    parser.process(app);
    DemoFiles::setByteRanges(!parser.isSet(noRangesOption));
    if (parser.isSet(rtmpOption)) {
        const QUrl rtmp(parser.value(rtmpOption));
        // An address with another scheme or without a host is refused here, before any server has
        // started.
        if (rtmp.scheme() != QLatin1String("rtmp") || rtmp.host().isEmpty()) {
            std::fprintf(stderr, "orvalis-fake-service: --rtmp needs an rtmp:// address\n");
            return 2;
        }
        DemoLive::setRtmpServer(parser.value(rtmpOption));
    }
    // All three ports are checked before the first server starts, so a wrong one leaves nothing
    // half running.
    const std::optional<quint16> port = portValue(parser, portOption);
    const std::optional<quint16> filesPort = portValue(parser, filesPortOption);
    const std::optional<quint16> storagePort = portValue(parser, storagePortOption);
    if (!port || !filesPort || !storagePort) {
        std::fprintf(stderr, "orvalis-fake-service: a port is a number from 0 to 65535\n");
        return 2;
    }

    FakeCourseService service;
    // The demo's commands are installed long before listen(), so no client can reach a service
    // without them.
    DemoData::install(service);
    if (parser.isSet(secondTeacherOption))
        DemoSecondTeacher::enable(service);
    // Covers of the courses made with the application are uploaded to and served from here.
    HttpFixture coverStorage;
    QString storageError;
    // A failure here is not fatal: the demo runs on without cover uploads, and the reason is
    // printed further down.
    const bool coversStored = DemoAuthoring::startStorage(coverStorage, &storageError);
    HttpFixture fileServer;
    QString filesError;
    // Unlike the cover storage, the file server is required, so the program ends when it cannot
    // start.
    if (!DemoFiles::start(fileServer, *filesPort, &filesError)) {
        std::fprintf(stderr, "orvalis-fake-service: %s\n", filesError.toUtf8().constData());
        return 1;
    }
    DemoFiles::route(QStringLiteral("/rtmp/notify"), DemoLive::rtmpNotification);
    FakeObjectStorage objectStore(QStringLiteral("demo-sts-access"), QStringLiteral("demo-sts-secret"),
                                  QStringLiteral("demo-sts-token"), nullptr, *storagePort);
    // The constructor has no return value to report a failure; port 0 after it means that the
    // store is not listening, even when any free port was asked for.
    if (objectStore.port() == 0) {
        std::fprintf(stderr, "orvalis-fake-service: the object store cannot listen\n");
        return 1;
    }
    // Hands over a plain pointer; the store is a local of main and stays alive while the event
    // loop runs. The domain suffix printed below depends on this call.
    DemoStorage::setStore(&objectStore);
    DemoData::addCovers(DemoPictures::cover);
    DemoStorage::addDemoMaterial();
    // Ids with the character drawn on each picture. 10001 to 10004 are the organisation's teachers
    // in DemoTeachers, so a built-in teacher added there needs an entry here too.
    const QList<QPair<QString, QString>> people{
        {DemoTeachers::kTeacherID, QStringLiteral("演")}, {DemoTeachers::kCoTeacherID, QStringLiteral("助")},
        {QStringLiteral("10003"), QStringLiteral("王")},  {QStringLiteral("10004"), QStringLiteral("李")},
        {QStringLiteral("20001"), QStringLiteral("明")},  {QStringLiteral("20002"), QStringLiteral("晴")},
        {QStringLiteral("20003"), QStringLiteral("L")},   {QStringLiteral("20004"), QStringLiteral("海")},
        {QStringLiteral("20005"), QStringLiteral("杰")}};
    for (qsizetype i = 0; i < people.size(); ++i) {
        // The path has to match the one DemoTeachers::avatar builds. The index gives each person a
        // different number for the drawing.
        DemoFiles::add(QStringLiteral("/avatar/%1.png").arg(people.at(i).first),
                       {DemoPictures::avatar(people.at(i).second, int(i)), "image/png"});
    }

    // Opened last, when the data and the other servers are in place.
    if (!service.listen(*port)) {
        std::fprintf(stderr, "orvalis-fake-service: cannot listen: %s\n", service.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&service, &FakeCourseService::clientConnected, &app, [] { say(QStringLiteral("client connected")); });
    // Only the command names: request texts may hold passwords or tokens.
    QObject::connect(&service, &FakeCourseService::requestReceived, &app,
                     [](const FakeCourseService::Request &r) { say(QStringLiteral("request %1").arg(r.command)); });
    // Everything above is ready: from this line on every command is answered.
    say(QStringLiteral("orvalis-fake-service listening on %1").arg(service.url()));
    for (const QString &line : DemoData::demoNotes())
        say(line);
    if (parser.isSet(secondTeacherOption))
        say(DemoSecondTeacher::note());
    // An empty address means that there is no RTMP server to tell of. The address of course 0
    // serves as a pattern: its "demo0" is replaced by "demo<roomID>" for the reader.
    if (!DemoLive::publishUrl(1).isEmpty())
        say(QStringLiteral("Demo courses publish to %1").arg(DemoLive::publishUrl(0).replace(QStringLiteral("demo0"),
                                                                                              QStringLiteral("demo<roomID>"))));
    // Printed with the ports in use, which matters when port 0 let the system choose them.
    say(QStringLiteral("Start the application with ORVALIS_SERVICE_URL=%1 ORVALIS_OBJECT_STORAGE_DOMAIN=%2")
            .arg(service.url(), DemoStorage::domainSuffix()));
    if (coversStored)
        say(QStringLiteral("Course covers stored at %1").arg(DemoAuthoring::storageUrl().toString()));
    else
        say(QStringLiteral("No cover storage: %1").arg(storageError));
    say(QStringLiteral("Demo files served at %1%2").arg(DemoFiles::url(QStringLiteral("/")).toString(),
                                                        parser.isSet(noRangesOption) ? QStringLiteral(" (whole files only)")
                                                                                     : QString()));

    // The demo replay's video is made in the background; the replays are listed once it is
    // there. The maker is declared after the folder so that it (and ffmpeg) ends first.
    QTemporaryDir videoFolder;
    QObject videoMaker;
    // Without the folder only the replay video is missing; everything else works on.
    if (!videoFolder.isValid()) {
        say(QStringLiteral("No demo replay video: no temporary folder"));
    } else {
        const QString path = videoFolder.filePath(QStringLiteral("demo-replay.mp4"));
        // Called from the event loop, after app.exec() below has begun, when ffmpeg ends. A
        // failure is reported and the service carries on without the replay.
        DemoVideo::make(path, &videoMaker, [path](const QString &error) {
            if (!error.isEmpty()) {
                say(QStringLiteral("No demo replay video: %1").arg(error));
                return;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("No demo replay video: cannot read it: %1").arg(file.errorString()));
                return;
            }
            // The whole clip is read into memory and handed to the file server. Its address exists
            // only from here on, which is why the replay is set afterwards.
            const QUrl video = DemoFiles::add(QStringLiteral("/replay/demo-replay.mp4"), {file.readAll(), "video/mp4"});
            DemoData::setReplayVideo(video, DemoVideo::kSeconds);
            say(QStringLiteral("Demo replay video served at %1").arg(video.toString()));
        });
    }
    // Returns after a stop signal. The locals then go in reverse order, the video maker with a
    // running ffmpeg first and the runtime folder last.
    return app.exec();
}
