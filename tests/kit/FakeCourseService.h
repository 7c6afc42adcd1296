#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QWebSocketProtocol>

#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

// A stand-in for the course service on 127.0.0.1: a WebSocket server (plain, or TLS with a
// test CA made at run time) that answers "PING" with "PONG", answers commands from a script,
// records every request, sends pushes and can drop or refuse connections. All of it runs on
// the thread that created it.
class FakeCourseService : public QObject
{
    Q_OBJECT
public:
    enum class Security { Plain, Tls };

    // One received request.
    struct Request {
        QString command;      // "c"
        QString identifier;   // "s" as sent (decimal text)
        QJsonObject envelope; // the whole request object
        QString text;         // the frame as received
        int connection = 0;   // 1 for the first accepted connection, 2 for the next, ...
    };

    // How to answer one request.
    struct Answer {
        qint64 ret = 0;
        QJsonValue data = QJsonObject();
        QString err;                     // left out when empty
        int delayMs = 0;                 // answer after this long
        bool noAnswer = false;           // never answer
        bool identifierAsNumber = false; // send "s" back as a JSON number instead of text
        QJsonObject more;                // further keys of "v" beside "ret" and "data" ("total")
    };
    // Decides the answer to a request; std::nullopt sends none.
    using Handler = std::function<std::optional<Answer>(const Request &request)>;

    explicit FakeCourseService(Security security = Security::Plain, QObject *parent = nullptr);
    ~FakeCourseService() override;

    // Listens on 127.0.0.1 (port 0: any free port). False with errorString() on failure.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString url() const; // ws://127.0.0.1:N/ or wss://localhost:N/
    QString errorString() const;
    // A client configuration that trusts the test CA (and nothing is ever ignored).
    static QSslConfiguration clientSslConfiguration();

    // The script. A handler wins over answers; queued answers are used one per request, the
    // last one repeating. Commands without a script get the default answer (ret 0, data {}).
    void setAnswer(const QString &command, const Answer &answer);
    void setAnswers(const QString &command, const QList<Answer> &answers);
    void setHandler(const QString &command, Handler handler);
    void setDefaultAnswer(const Answer &answer);
    void clearScript();

    // Answers `request` now (for requests left unanswered by the script).
    void answer(const Request &request, const Answer &answer);

    QList<Request> requests() const;
    QList<Request> requests(const QString &command) const;
    int requestCount(const QString &command) const;
    int pingCount() const;
    void clearRecords();

    // Pushes {"C": kind, "v": {"ret": ret, "data": data}} to every client.
    void push(const QString &kind, const QJsonValue &data, int ret = 0);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);

    void setAnswerPings(bool on);
    // Refused connections meet a closed port until refusing stops. The port stays reserved
    // meanwhile, so that no other program is given it.
    void setRefuseConnections(bool on);
    // Ends every connection without a closing handshake.
    void dropConnections();
    // Ends every connection with a closing handshake.
    void closeConnections(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                          const QString &reason = QString());

    int clientCount() const;
    int connectionCount() const; // connections accepted so far

signals:
    void requestReceived(const FakeCourseService::Request &request);
    void clientConnected();

private:
    void onNewConnection();
    void onText(QWebSocket *socket, int connection, const QString &text);
    std::optional<Answer> scriptedAnswer(const Request &request);
    void sendAnswer(QWebSocket *socket, const Request &request, const Answer &answer);
    QWebSocket *socketOf(int connection) const;

    Security m_security;
    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_error;
    QHash<int, QPointer<QWebSocket>> m_clients;
    int m_connections = 0;
    bool m_answerPings = true;
    bool m_refusing = false;
    int m_portHolder = -1; // bound, never listening socket that keeps the port while refusing
    QHash<QString, QList<Answer>> m_answers;
    QHash<QString, Handler> m_handlers;
    Answer m_defaultAnswer;
    QList<Request> m_requests;
    int m_pings = 0;
};
