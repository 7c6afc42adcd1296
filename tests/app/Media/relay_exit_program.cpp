// A program that ends after its media relay has fetched from many hosts, as the application does
// when it quits after a long day of replays. The relay test runs it.
//
//   relay_exit_program HOSTS
//     fetches a short answer through the relay from HOSTS hosts (names of their own, over https,
//     all served on this machine), then quits. Prints "exit took N ms": from the end of the
//     event loop to the application object's end.
//
// Exit codes: 0 the program ended cleanly, with no warning and no thread of the relay left,
// 2 a fetch failed, 4 a thread of the relay outlived the application object, 5 Qt or the relay
// warned.
#include "RemoteTlsSource.h"
#include "Media/MediaRelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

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

// Fetches from `hosts` hosts through the relay, a few at a time, each in a session of its own;
// `done` is told how many failed.
class Fetches : public QObject
{
public:
    Fetches(const RemoteTlsSource &source, int hosts, std::function<void(int failed)> done)
        : m_source(source)
        , m_hosts(hosts)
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
        const QByteArray host = "h" + QByteArray::number(m_started++) + ".hosts.test";
        const MediaRelay::Route route = MediaRelay::open(QUrl::fromEncoded(m_source.url("/clip.ts", host)), nullptr, {});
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

    const RemoteTlsSource &m_source;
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
    qInstallMessageHandler(countWarnings);
    int code = 0;
    QElapsedTimer exit;
    {
        QCoreApplication app(argc, argv);
        RemoteTlsSource source;
        QString error;
        if (!source.listen(QHostAddress::LocalHost, QStringLiteral("DNS:*.hosts.test"), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        source.serve("/clip.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1880\r\n",
                     QByteArray(1880, '\x47'));
        // Every name of the hosts is this machine.
        MediaRelay::setNameLookup([](const QString &name) -> std::optional<QList<QHostAddress>> {
            if (name.endsWith(QLatin1String(".hosts.test")))
                return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
            return std::nullopt;
        });
        QElapsedTimer fetching;
        fetching.start();
        Fetches fetches(source, hosts, [&](int failed) {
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
