#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests: serves fixed responses by path or from a
// handler, answers any status, throttles or cuts off bodies, and records every request,
// with multipart form uploads taken apart. Serves plain http, or https with the test CA that
// the fake service uses (clients trust it through clientSslConfiguration()). Runs on the
// thread that created it.
class HttpFixture : public QObject
{
    Q_OBJECT
public:
    struct FormPart {
        QByteArray name;        // from Content-Disposition
        QByteArray fileName;    // from Content-Disposition, empty for plain fields
        QByteArray contentType; // empty when the part has none
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray data;
    };

    struct Request {
        QByteArray method;
        QString path;  // without the query
        QString query; // without "?"
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QList<FormPart> parts; // for multipart/form-data bodies
        int connection = 0;    // 1 for the first accepted connection, ...

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        Response() = default;
        Response(int status, QByteArray body = {}, QByteArray contentType = "application/octet-stream")
            : status(status), body(std::move(body)), contentType(std::move(contentType))
        {
        }

        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QList<QPair<QByteArray, QByteArray>> headers; // "Connection: close" ends the connection after it
        int delayMs = 0;              // before anything is sent
        int chunkBytes = 0;           // throttle: send the body in pieces of this size ...
        int chunkIntervalMs = 0;      // ... with this pause between them
        // Paces the pieces by the client instead of the clock: after a pause, the next piece
        // goes only once this says yes to the body bytes sent so far (asked on the fixture's
        // thread, again after each further pause, at least 1 ms, until it does).
        std::function<bool(qint64 sentBytes)> sendNextWhen;
        qint64 abortAfterBytes = -1;  // cut the connection after this many body bytes
        bool noResponse = false;      // never answer (the client's time-outs are tested)
        qint64 stallAfterBytes = -1;  // stop sending after this many body bytes, keeping the
                                      // connection open and silent (a stalled source)
        qint64 declaredLength = -1;   // the Content-Length sent instead of the body's size;
                                      // once the body is sent the connection stays open
        bool chunked = false;         // sent in chunked encoding (each piece a chunk), without a
                                      // length; cut off (abortAfterBytes), it lacks its last chunk
    };
    using Handler = std::function<Response(const Request &request)>;

    enum class Security { Plain, Tls };

    explicit HttpFixture(QObject *parent = nullptr);
    explicit HttpFixture(Security security, QObject *parent = nullptr);
    ~HttpFixture() override;

    // Listens on 127.0.0.1 (port 0: any free port). False with errorString() on failure.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const;
    // http://127.0.0.1:N/path, or https://localhost:N/path (the name the certificate holds).
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // A client configuration that trusts the test CA; nothing is ever ignored.
    static QSslConfiguration clientSslConfiguration();

    // A fixed response for a path (any method); paths not served go to the handler, and
    // without a handler get 404.
    void serve(const QString &path, const Response &response);
    void setHandler(Handler handler);

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    void clearRecords();

signals:
    void requestReceived(const HttpFixture::Request &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool parseOne(Connection &c, Request *out);
    void respond(QTcpSocket *socket, const Request &request);
    void sendBody(QTcpSocket *socket, const QByteArray &body, qint64 offset, const Response &response);
    void sendBodyLater(QTcpSocket *socket, const QByteArray &body, qint64 offset, const Response &response);

    Security m_security = Security::Plain;
    QTcpServer *m_server = nullptr;
    QString m_error;
    QHash<QTcpSocket *, Connection *> m_connections;
    int m_connectionCount = 0;
    QHash<QString, Response> m_served;
    Handler m_handler;
    QList<Request> m_requests;
};
