#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real RTMP server for tests: nginx with its RTMP module, run as the current user with a
// private prefix, on free loopback ports. The application "live" records every published
// stream to <recordDir>/<name>.flv (a later publish of the same name is appended to it), and
// an HTTP control port can drop publishers.
class RtmpServer
{
public:
    RtmpServer();
    ~RtmpServer();
    RtmpServer(const RtmpServer &) = delete;
    RtmpServer &operator=(const RtmpServer &) = delete;

    // Starts nginx and waits until it answers an RTMP handshake and its control port accepts
    // connections; false with the reason.
    bool start(QString *error = nullptr);
    void stop();
    // Starts a stopped server again on the same ports and folder: publishing addresses stay
    // valid and recordings go on.
    bool restart(QString *error = nullptr);

    quint16 rtmpPort() const { return m_rtmpPort; }
    // "rtmp://127.0.0.1:<port>/live/<name>", a course's publishing address.
    QString publishUrl(const QString &name) const;
    QString recordDir() const;
    QString recordedFile(const QString &name) const;

    // Asks the server to drop the publisher of `name`; the number of dropped publishers,
    // or -1 when the control port did not answer.
    int dropPublisher(const QString &name) const;

    // Stops (SIGSTOP) and continues (SIGCONT) the server process: while frozen it keeps its
    // sockets open and reads nothing, like a server that hangs or a link that went silent.
    bool freeze();
    bool thaw();

    // The server's error log, for failure messages.
    QString errorLog() const;
    // How many times a publisher began publishing `name` so far, as the server logged it (a
    // record of every publish, however briefly it lasted).
    int publishCount(const QString &name) const;

    // A loopback port nobody listens on at the moment of the call.
    static quint16 freePort();

private:
    bool startOnce(QString *error, bool again = false);

    std::unique_ptr<QTemporaryDir> m_prefix;
    QProcess m_process;
    quint16 m_rtmpPort = 0;
    quint16 m_httpPort = 0;
};
