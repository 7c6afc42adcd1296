/*
 * Runs a scripted WebSocket peer: the constructor prepares encryption, listen() opens the port,
 * and accepted sockets are numbered and kept in m_clients until they disconnect. A text frame
 * enters through onText(), which either counts a ping or records a request, asks scriptedAnswer()
 * for the reply and passes it to sendAnswer(). The connection number stored in a request leads
 * back to its socket, so a test can also reply later through answer(). A disconnect edits
 * m_clients, so the methods that end connections walk a copy of it.
 */
#include "FakeCourseService.h"
#include "HeldLoopbackPort.h"

#include "TestPki.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <mutex>
#include <utility>

FakeCourseService::FakeCourseService(Security security, QObject *parent) : QObject(parent), m_security(security)
{
    const auto mode = security == Security::Tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode;
    m_server = new QWebSocketServer(QStringLiteral("FakeCourseService"), mode, this);
    if (security == Security::Tls) {
        const TestPki &pki = testPki();
        if (!pki.error.isEmpty()) {
            // A constructor cannot return failure, so the error waits here for listen(), which
            // refuses to start while one is set.
            m_error = pki.error;
        } else {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificateChain(pki.serverChain);
            config.setPrivateKey(pki.serverKey);
            config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
            m_server->setSslConfiguration(config);
        }
    }
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeCourseService::onNewConnection);
}

FakeCourseService::~FakeCourseService()
{
    // The disconnected handler from onNewConnection() edits m_clients. Unhooking it before abort()
    // keeps it from running on a service that is being destroyed. The sockets are children of this
    // object and are deleted with it.
    const auto clients = std::exchange(m_clients, {});
    for (const QPointer<QWebSocket> &s : clients) {
        if (s) {
            disconnect(s, nullptr, this, nullptr);
            s->abort();
        }
    }
    m_server->close();
    if (m_portHolder >= 0)
        ::close(m_portHolder);
}

bool FakeCourseService::listen(quint16 port)
{
    if (!m_error.isEmpty())
        return false;
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    // With port 0 the system picks the number, so it is read back here. The copy is still needed
    // after the server closes, because setRefuseConnections() reopens the same port.
    m_port = m_server->serverPort();
    return true;
}

quint16 FakeCourseService::port() const { return m_port; }

QString FakeCourseService::url() const
{
    if (m_security == Security::Tls)
        return QStringLiteral("wss://localhost:%1/").arg(m_port);
    return QStringLiteral("ws://127.0.0.1:%1/").arg(m_port);
}

QString FakeCourseService::errorString() const { return m_error; }

QSslConfiguration FakeCourseService::clientSslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // This replaces the default CA list instead of adding to it, so system CAs are not trusted
    // through this configuration.
    config.setCaCertificates(testPki().ca);
    return config;
}

// Discards whatever was queued for the command. The single entry is never used up, because
// scriptedAnswer() keeps the last one.
void FakeCourseService::setAnswer(const QString &command, const Answer &answer) { m_answers[command] = {answer}; }
// An empty list makes the command fall back to the default answer.
void FakeCourseService::setAnswers(const QString &command, const QList<Answer> &answers) { m_answers[command] = answers; }
void FakeCourseService::setHandler(const QString &command, Handler handler) { m_handlers[command] = std::move(handler); }
void FakeCourseService::setDefaultAnswer(const Answer &answer) { m_defaultAnswer = answer; }

// Resets the script alone: recorded requests, the ping count and open connections stay as they
// are.
void FakeCourseService::clearScript()
{
    m_answers.clear();
    m_handlers.clear();
    m_defaultAnswer = Answer();
}

QList<FakeCourseService::Request> FakeCourseService::requests() const { return m_requests; }

QList<FakeCourseService::Request> FakeCourseService::requests(const QString &command) const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.command == command)
            out << r;
    }
    return out;
}

int FakeCourseService::requestCount(const QString &command) const { return static_cast<int>(requests(command).size()); }
int FakeCourseService::pingCount() const { return m_pings; }

void FakeCourseService::clearRecords()
{
    m_requests.clear();
    m_pings = 0;
}

void FakeCourseService::push(const QString &kind, const QJsonValue &data, int ret)
{
    const QJsonObject message{{QStringLiteral("C"), kind},
                              {QStringLiteral("v"), QJsonObject{{QStringLiteral("ret"), ret}, {QStringLiteral("data"), data}}}};
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void FakeCourseService::sendText(const QString &text)
{
    for (const QPointer<QWebSocket> &s : std::as_const(m_clients)) {
        if (s)
            s->sendTextMessage(text);
    }
}

void FakeCourseService::sendBinary(const QByteArray &data)
{
    for (const QPointer<QWebSocket> &s : std::as_const(m_clients)) {
        if (s)
            s->sendBinaryMessage(data);
    }
}

void FakeCourseService::setAnswerPings(bool on) { m_answerPings = on; }

void FakeCourseService::setRefuseConnections(bool on)
{
    // Repeating a state must do nothing: a second "on" would overwrite the held descriptor, and a
    // second "off" would listen again on a running server.
    if (on == m_refusing)
        return;
    m_refusing = on;
    if (on) {
        // Only closing the port would free it: another test program listening on "any free
        // port" could be given it, and the client would then reach that program's server.
        m_server->close();
        m_portHolder = holdLoopbackPort(m_port);
        if (m_portHolder < 0)
            m_error = QStringLiteral("cannot keep port %1 while refusing").arg(m_port);
        return;
    }
    // The holder has to release the port before the server can bind it again.
    if (m_portHolder >= 0) {
        ::close(m_portHolder);
        m_portHolder = -1;
    }
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        m_error = m_server->errorString();
}

void FakeCourseService::dropConnections()
{
    // abort() can emit disconnected at once, and that handler removes the entry from m_clients, so
    // the loop needs its own copy.
    const auto clients = m_clients;
    for (const QPointer<QWebSocket> &s : clients) {
        if (s)
            s->abort();
    }
}

void FakeCourseService::closeConnections(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    const auto clients = m_clients;
    for (const QPointer<QWebSocket> &s : clients) {
        if (s)
            s->close(code, reason);
    }
}

int FakeCourseService::clientCount() const
{
    int n = 0;
    // A socket in its closing handshake is still in the map but is not counted.
    for (const QPointer<QWebSocket> &s : m_clients) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

int FakeCourseService::connectionCount() const { return m_connections; }

void FakeCourseService::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // Numbers are never reused, so a late answer() for a closed connection finds no socket
        // instead of reaching a newer client.
        const int connection = ++m_connections;
        m_clients.insert(connection, socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket, connection](const QString &text) { onText(socket, connection, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket, connection] {
            m_clients.remove(connection);
            // The socket is still emitting its own signal here, so deletion waits for the event
            // loop.
            socket->deleteLater();
        });
        emit clientConnected();
    }
}

void FakeCourseService::onText(QWebSocket *socket, int connection, const QString &text)
{
    // Pings are handled before any parsing and never appear in requests().
    if (text == QLatin1String("PING")) {
        ++m_pings;
        if (m_answerPings)
            socket->sendTextMessage(QStringLiteral("PONG"));
        return;
    }
    Request request;
    request.text = text;
    request.connection = connection;
    // Text that is not a JSON object gives an empty envelope and so an empty command; it is still
    // recorded and goes through the script like the rest.
    request.envelope = QJsonDocument::fromJson(text.toUtf8()).object();
    request.command = request.envelope.value(QStringLiteral("c")).toString();
    const QJsonValue s = request.envelope.value(QStringLiteral("s"));
    // Formatting as an integer keeps all digits: 12345678 becomes "12345678", where formatting the
    // double would give "1.23457e+07".
    request.identifier = s.isDouble() ? QString::number(s.toInteger()) : s.toString();
    m_requests << request;
    // Emitted before the script is consulted, so a directly connected slot can still set the
    // answer for this very request.
    emit requestReceived(request);
    if (const std::optional<Answer> a = scriptedAnswer(request))
        sendAnswer(socket, request, *a);
}

std::optional<FakeCourseService::Answer> FakeCourseService::scriptedAnswer(const Request &request)
{
    // The handler's result is final: std::nullopt means silence, not a fall back to queued
    // answers.
    if (const auto h = m_handlers.constFind(request.command); h != m_handlers.cend())
        return (*h)(request);
    // With A and B queued, the first request takes A, the second gets B, and B then stays for all
    // later ones.
    if (auto a = m_answers.find(request.command); a != m_answers.end() && !a->isEmpty())
        return a->size() > 1 ? a->takeFirst() : a->first();
    return m_defaultAnswer;
}

// Does nothing when the connection the request came from has ended.
void FakeCourseService::answer(const Request &request, const Answer &answer)
{
    if (QWebSocket *socket = socketOf(request.connection))
        sendAnswer(socket, request, answer);
}

QWebSocket *FakeCourseService::socketOf(int connection) const { return m_clients.value(connection); }

void FakeCourseService::sendAnswer(QWebSocket *socket, const Request &request, const Answer &answer)
{
    if (answer.noAnswer)
        return;
    QJsonObject v{{QStringLiteral("ret"), answer.ret}, {QStringLiteral("data"), answer.data}};
    if (!answer.err.isEmpty())
        v.insert(QStringLiteral("err"), answer.err);
    // Inserted last, so a key here named "ret", "data" or "err" replaces the value set above.
    for (auto it = answer.more.constBegin(); it != answer.more.constEnd(); ++it)
        v.insert(it.key(), it.value());
    QJsonObject message{{QStringLiteral("C"), request.command}, {QStringLiteral("v"), v}};
    if (answer.identifierAsNumber)
        message.insert(QStringLiteral("s"), request.identifier.toLongLong());
    else
        message.insert(QStringLiteral("s"), request.identifier);
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // Without a delay the frame is sent before this call returns. A delayed answer can be
    // overtaken by answers to later requests.
    if (answer.delayMs <= 0) {
        socket->sendTextMessage(text);
        return;
    }
    // The socket may be deleted during the delay, which clears this pointer. Using the service as
    // the timer's context drops the pending answer if the service goes first.
    QPointer<QWebSocket> target = socket;
    QTimer::singleShot(answer.delayMs, this, [target, text] {
        if (target)
            target->sendTextMessage(text);
    });
}
