/*
 * Runs nginx as a child process in a temporary folder and talks to it over loopback. start() and
 * restart() both go through startOnce(), which writes the configuration, launches nginx and polls
 * until both ports answer. The folder and the two port numbers outlive stop(), which is what lets
 * restart() resume under the same addresses and lets recordings be read afterwards. What happened
 * on the server is learned from its error log and its HTTP control port, not from the process
 * object.
 */
#include "RtmpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

const char nginxBinary[] = "/usr/sbin/nginx";

// An empty result means the module is absent; startOnce() then gives up before creating anything.
QString moduleFile()
{
    const QDir dir(QStringLiteral("/usr/lib/nginx/modules"));
    const QStringList found = dir.entryList({QStringLiteral("ngx_rtmp_module.so")}, QDir::Files);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

// Whether the server at `port` takes part in an RTMP handshake: its answer to our first
// message (S0 and S1, 1537 bytes). The kernel accepts connections as soon as the port
// listens, before nginx reads anything, so an open port alone does not mean it serves.
bool rtmpAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(200))
        return false;
    // S0 and S1 together are as long as C0 and C1, so hello.size() also serves below as the length
    // of a complete answer.
    QByteArray hello(1 + 1536, '\0');
    hello[0] = 3; // C0: the protocol version; C1: time and zeros, then any bytes
    for (qsizetype i = 9; i < hello.size(); ++i)
        hello[i] = char(i * 7);
    socket.write(hello);
    QByteArray answer;
    QDeadlineTimer deadline(500);
    while (answer.size() < hello.size() && !deadline.hasExpired()
           && socket.state() == QAbstractSocket::ConnectedState) {
        // Waiting is also what sends the queued hello, as no event loop runs here. The lower bound
        // of 1 ms covers a deadline that passes between the loop's check and this call.
        if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            answer += socket.readAll();
    }
    socket.abort();
    return answer.size() >= hello.size() && answer[0] == 3;
}

} // namespace

RtmpServer::RtmpServer() = default;

RtmpServer::~RtmpServer()
{
    // The process ends before the members go; m_prefix is declared before m_process and so is
    // destroyed after it, removing the folder last.
    stop();
}

quint16 RtmpServer::freePort()
{
    // The listener closes on return, which frees the port again but does not reserve it. 0 means
    // that none could be had.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Each attempt takes a new folder and new ports, and `error` keeps the reason of the last one.
// stop() between attempts ends a process that started but never answered.
bool RtmpServer::start(QString *error)
{
    // Another process may take a port between choosing and binding it; try a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (startOnce(error))
            return true;
        stop();
    }
    return false;
}

bool RtmpServer::restart(QString *error)
{
    stop();
    // Without a folder and port from an earlier start there is nothing to resume. Otherwise there
    // is a single attempt, since another try with new ports would break the addresses already
    // handed out.
    if (!m_prefix || !m_rtmpPort)
        return start(error);
    return startOnce(error, true);
}

bool RtmpServer::startOnce(QString *error, bool again)
{
    // Adds the end of nginx's log to the reason, so it must be called while m_prefix still points
    // at the folder of this attempt.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral("\n") + errorLog();
        return false;
    };
    const QString module = moduleFile();
    if (!QFile::exists(QString::fromLatin1(nginxBinary)) || module.isEmpty())
        return fail(QStringLiteral("nginx or its RTMP module is not installed (scripts/install-deps.sh)"));

    // Replacing m_prefix deletes the previous folder with its recordings and log; a restart keeps
    // both.
    if (!again)
        m_prefix = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvalis-rtmp-XXXXXX"));
    if (!m_prefix->isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString prefix = m_prefix->path();
    for (const char *sub : {"record", "logs", "tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"})
        QDir().mkpath(prefix + QLatin1Char('/') + QLatin1String(sub));

    if (!again) {
        m_rtmpPort = freePort();
        m_httpPort = freePort();
    }
    // The first port is free again when the second is chosen, so the system may hand out the same
    // number twice.
    if (!m_rtmpPort || !m_httpPort || m_rtmpPort == m_httpPort)
        return fail(QStringLiteral("no free loopback port"));

    // With no daemon and no master process, the child that m_process holds is the server itself,
    // so the signals of freeze() and thaw() reach the process that owns the sockets. record_unique
    // off keeps the file name that recordedFile() builds, and publishCount() depends on the path
    // and info level of the error log. The two-argument arg() fills %1 and %2, then the ports take
    // %3 and %4.
    const QString conf = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/logs/nginx.pid;
error_log %1/logs/error.log info;
load_module %2;
events { worker_connections 128; }
rtmp {
  server {
    listen 127.0.0.1:%3;
    chunk_size 4096;
    application live {
      live on;
      record all;
      record_path %1/record;
      record_unique off;
      record_append on;
    }
  }
}
http {
  access_log off;
  client_body_temp_path %1/tmp/body;
  proxy_temp_path %1/tmp/proxy;
  fastcgi_temp_path %1/tmp/fastcgi;
  uwsgi_temp_path %1/tmp/uwsgi;
  scgi_temp_path %1/tmp/scgi;
  server {
    listen 127.0.0.1:%4;
    location /control { rtmp_control all; }
  }
}
)")
                             .arg(prefix, module)
                             .arg(m_rtmpPort)
                             .arg(m_httpPort);
    QFile confFile(prefix + QStringLiteral("/nginx.conf"));
    if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write the nginx configuration"));
    // Flushes the buffered text to disk before nginx reads it.
    confFile.close();

    m_process.setProgram(QString::fromLatin1(nginxBinary));
    // -e makes nginx use this log even before it has read the configuration, so early complaints
    // show up in errorLog() too.
    m_process.setArguments({QStringLiteral("-p"), prefix, QStringLiteral("-e"), prefix + QStringLiteral("/logs/error.log"),
                            QStringLiteral("-c"), confFile.fileName()});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return fail(QStringLiteral("nginx did not start: ") + m_process.errorString());

    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("nginx exited: ") + QString::fromUtf8(m_process.readAll()));
        if (rtmpAnswers(m_rtmpPort) && portAnswers(m_httpPort))
            return true;
        QThread::msleep(20);
    }
    return fail(QStringLiteral("nginx did not answer on its ports"));
}

bool RtmpServer::freeze()
{
    // processId() is 0 when nothing runs, and kill() with 0 would signal the whole process group,
    // the test included.
    const qint64 pid = m_process.processId();
    return pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
}

bool RtmpServer::thaw()
{
    const qint64 pid = m_process.processId();
    return pid > 0 && ::kill(pid_t(pid), SIGCONT) == 0;
}

void RtmpServer::stop()
{
    // Asks politely first and kills after 5 seconds. Folder and ports stay as they are for
    // restart().
    if (m_process.state() != QProcess::NotRunning) {
        thaw(); // a frozen server would not act on the request to end
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString RtmpServer::publishUrl(const QString &name) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(m_rtmpPort).arg(name);
}

QString RtmpServer::recordDir() const
{
    return m_prefix ? m_prefix->path() + QStringLiteral("/record") : QString();
}

QString RtmpServer::recordedFile(const QString &name) const
{
    return recordDir() + QLatin1Char('/') + name + QStringLiteral(".flv");
}

int RtmpServer::dropPublisher(const QString &name) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_httpPort);
    if (!socket.waitForConnected(3000))
        return -1;
    // The name is percent-encoded so that characters such as & or a space stay inside the
    // parameter. With HTTP/1.0 the server closes after its answer, and that close ends the loop
    // below.
    const QByteArray request = "GET /control/drop/publisher?app=live&name=" + QUrl::toPercentEncoding(name)
                               + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write(request);
    QByteArray answer;
    QDeadlineTimer deadline(5000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
    }
    // Picks up bytes that came in together with the close.
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/") || split < 0)
        return -1;
    bool ok = false;
    // The body is the count as plain text, so "1" gives 1. A body that is no number, such as an
    // error page, counts as 0, while -1 is kept for a missing or incomplete HTTP answer.
    const int dropped = answer.mid(split + 4).trimmed().toInt(&ok);
    return ok ? dropped : 0;
}

QString RtmpServer::errorLog() const
{
    if (!m_prefix)
        return QString();
    QFile log(m_prefix->path() + QStringLiteral("/logs/error.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    // Only the last 4000 bytes, which keeps failure messages short.
    return QString::fromUtf8(log.readAll().right(4000));
}

// The closing quote is part of the pattern, so counting "a" does not count "ab". The log survives
// restart(), so earlier publishes still count, while a new start() begins at 0.
int RtmpServer::publishCount(const QString &name) const
{
    if (!m_prefix)
        return 0;
    QFile log(m_prefix->path() + QStringLiteral("/logs/error.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // The RTMP module logs each publish command it takes: publish: name='<name>' args='...'
    return int(log.readAll().count(QStringLiteral("publish: name='%1'").arg(name).toUtf8()));
}
