// A program that ends after its media relay has fetched from many hosts, as the application does
// when it quits after a long day of replays. The relay test runs it.
//
//   relay_exit_program HOSTS
//     fetches a short answer through the relay from HOSTS hosts (each a server of its own over
//     https on this machine, which keeps its connections open as servers do), then quits while
//     they still run. Prints "exit took N ms": from the end of the event loop to the application
//     object's end.
//
// Exit codes: 0 the program ended cleanly, with no warning and no thread of the relay left,
// 2 a fetch failed, 3 the process may not hold enough connections, 4 a thread of the relay
// outlived the application object, 5 Qt or the relay warned.
#include "HttpFixture.h"
#include "Media/MediaRelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

std::atomic<int> warnings{0};

void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++warnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The relay's thread, and the one its network access runs on.
QByteArrayList relayThreads()
{
    QByteArrayList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "media-relay" || name.startsWith("QNetworkAccess"))
            names.append(name);
    }
    return names;
}

// The hosts: they go only after the relay has ended (see main()).
std::vector<std::unique_ptr<HttpFixture>> &servers()
{
    static std::vector<std::unique_ptr<HttpFixture>> all;
    return all;
}

// Fetches from every host through the relay, a few at a time, each in a session of its own;
// `done` is told how many failed.
class Fetches : public QObject
{
public:
    explicit Fetches(std::function<void(int failed)> done)
        : m_hosts(int(servers().size()))
        , m_done(std::move(done))
    {
        for (int i = 0; i < 16; ++i)
            next();
    }

private:
    void next()
    {
        if (m_started == m_hosts) {
            if (m_running == 0 && m_done)
                std::exchange(m_done, {})(m_failed);
            return;
        }
        const MediaRelay::Route route =
            MediaRelay::open(servers()[size_t(m_started++)]->url(QStringLiteral("/clip.ts")), nullptr, {});
        if (!route.session) {
            std::fprintf(stderr, "no route: %s\n", qPrintable(route.error));
            ++m_failed;
            next();
            return;
        }
        ++m_running;
        auto *socket = new QTcpSocket(this);
        auto answer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::connected, socket, [socket, route] {
            socket->write("GET " + route.local.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                          + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] { *answer += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, answer, route] {
            *answer += socket->readAll();
            if (!answer->startsWith("HTTP/1.1 200 ")) {
                std::fprintf(stderr, "a fetch failed: %s\n", answer->left(40).constData());
                ++m_failed;
            }
            MediaRelay::close(route.session);
            socket->deleteLater();
            --m_running;
            next();
        });
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(route.local.port()));
    }

    const int m_hosts;
    std::function<void(int)> m_done;
    int m_started = 0;
    int m_running = 0;
    int m_failed = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 64;
    const int hosts = QByteArray(argv[1]).toInt();
    // Each host holds a listening socket and a connection at each end.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = rlim_t(hosts) * 3 + 256;
    if (files.rlim_cur < needed) {
        if (files.rlim_max < needed)
            return 3;
        files.rlim_cur = needed;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    qInstallMessageHandler(countWarnings);
    int code = 0;
    QElapsedTimer exit;
    {
        QCoreApplication app(argc, argv);
        QSslConfiguration::setDefaultConfiguration(HttpFixture::clientSslConfiguration());
        for (int i = 0; i < hosts; ++i) {
            servers().push_back(std::make_unique<HttpFixture>(HttpFixture::Security::Tls));
            if (!servers().back()->listen()) {
                std::fprintf(stderr, "%s\n", qPrintable(servers().back()->errorString()));
                return 2;
            }
            servers().back()->serve(QStringLiteral("/clip.ts"), HttpFixture::Response(200, QByteArray(1880, '\x47'), "video/mp2t"));
        }
        // The hosts still run when the relay ends, as remote servers do: they go after it (Qt
        // runs its post routines in the reverse order of their adding, and the relay adds its
        // own at its first use).
        qAddPostRoutine([] { servers().clear(); });
        QElapsedTimer fetching;
        fetching.start();
        Fetches fetches([&](int failed) {
            std::printf("%d hosts fetched in %lld ms, %d failed\n", hosts, static_cast<long long>(fetching.elapsed()),
                        failed);
            if (failed > 0)
                code = 2;
            QCoreApplication::quit();
        });
        app.exec();
        exit.start();
        // The application object goes at the end of this block, and the relay with it.
    }
    std::printf("exit took %lld ms\n", static_cast<long long>(exit.elapsed()));
    // Qt's threads are detached: a joined thread has done all its work, and the system then
    // ends it in its own time, which a busy machine may not have given it yet. One still there
    // after a second is left running.
    const QDeadlineTimer grace(1000);
    while (!relayThreads().isEmpty() && !grace.hasExpired())
        QThread::msleep(20);
    if (const QByteArrayList left = relayThreads(); !left.isEmpty()) {
        std::printf("left running: %s\n", left.join(", ").constData());
        code = code ? code : 4;
    }
    if (warnings > 0) {
        std::printf("%d warnings\n", warnings.load());
        code = code ? code : 5;
    }
    std::fflush(stdout);
    return code;
}
