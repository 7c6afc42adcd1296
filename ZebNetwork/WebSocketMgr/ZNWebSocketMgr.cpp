#include "WebSocketMgr/ZNWebSocketMgr.h"

#include "JsonNumber.h"
#include "Common/NotificationCenter.h"
#include "Log/ZNLogging.h"
#include "Common/ZNNotificationNames.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kPing = QStringLiteral("PING");
const QString kPong = QStringLiteral("PONG");
const QString kSessionCommand = QStringLiteral("User.Post.Session");

// Heartbeats that may pass without a "PONG"; at the next one the connection counts as dead.
constexpr int kUnansweredBeatsAllowed = 2;

bool isExpiredSessionCode(qint64 ret) { return ret == 1000 || ret == 1001 || ret == 10031; }

// Commands sent to sign in (or before one is possible): no session refresh can come for
// them, so their refusal goes straight to the caller instead of being parked.
bool isSignInCommand(const QString &command)
{
    static const QStringList commands{kSessionCommand,
                                      QStringLiteral("User.Post.Login"),
                                      QStringLiteral("User.Post.Passport"),
                                      QStringLiteral("User.Post.Register"),
                                      QStringLiteral("User.Post.Pauth"),
                                      QStringLiteral("User.Get.Wxpclogin")};
    return commands.contains(command);
}

// The request identifier an answer echoes: a number, or a decimal text, cut to a whole
// number (exact beyond 2^53 when it arrives as a whole number or integer text).
std::optional<qint64> readIdentifier(const QJsonValue &value)
{
    if (const auto n = JsonNumber::toInt64(value))
        return n;
    if (value.isString()) {
        if (const auto d = JsonNumber::decimalTextDouble(value.toString()))
            return JsonNumber::truncatedInt64(*d);
    }
    return std::nullopt;
}

// The result code of a message: 0 when the message has no "v" or "v" has no "ret" (a
// success); otherwise a whole number or an integer text that fits in 64 bits. Anything
// else (2^63 or more, 1e300, 0.5, "abc", null, true, a "v" that is no object) is none: a
// code nobody can read is never taken for success.
std::optional<qint64> readResultCode(const QJsonObject &message)
{
    const auto v = message.constFind(QStringLiteral("v"));
    if (v == message.constEnd())
        return 0;
    if (!v->isObject())
        return std::nullopt;
    const QJsonObject value = v->toObject();
    const auto ret = value.constFind(QStringLiteral("ret"));
    if (ret == value.constEnd())
        return 0;
    if (ret->isString())
        return JsonNumber::integerText(ret->toString());
    return JsonNumber::wholeInt64(*ret);
}

int currentReachability()
{
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return ZNWebSocketMgr::StatusReachableViaWiFi;
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return ZNWebSocketMgr::StatusNotReachable;
    if (info->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
        return ZNWebSocketMgr::StatusReachableViaWWAN;
    return ZNWebSocketMgr::StatusReachableViaWiFi;
}

} // namespace

ZNWebSocketMgr &ZNWebSocketMgr::standard()
{
    // Lives for the whole run; never destroyed, so that late callers never meet a dead one.
    static ZNWebSocketMgr *shared = [] {
        auto *mgr = new ZNWebSocketMgr;
        if (QCoreApplication *app = QCoreApplication::instance())
            mgr->moveToThread(app->thread());
        return mgr;
    }();
    return *shared;
}

ZNWebSocketMgr::ZNWebSocketMgr(QObject *parent) : QObject(parent)
{
    m_clock.start();
}

ZNWebSocketMgr::~ZNWebSocketMgr()
{
    if (m_workerSink) {
        std::lock_guard lock(m_workerSink->mutex);
        m_workerSink->mgr = nullptr;
    }
    // A manager that goes answers nothing more: what its callables hold may be going with it.
    m_requestData.clear();
    detachSocket();
}

QString ZNWebSocketMgr::apiServerUrl() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_apiServerUrl;
}

void ZNWebSocketMgr::setApiServerUrl(const QString &url)
{
    std::lock_guard lock(m_settingsMutex);
    m_apiServerUrl = url;
}

QString ZNWebSocketMgr::globalUUID() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_globalUUID;
}

void ZNWebSocketMgr::setGlobalUUID(const QString &uuid)
{
    std::lock_guard lock(m_settingsMutex);
    m_globalUUID = uuid;
}

QString ZNWebSocketMgr::appVersion() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_appVersion;
}

void ZNWebSocketMgr::setAppVersion(const QString &version)
{
    std::lock_guard lock(m_settingsMutex);
    m_appVersion = version;
}

QString ZNWebSocketMgr::appBuildVersion() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_appBuildVersion;
}

void ZNWebSocketMgr::setAppBuildVersion(const QString &build)
{
    std::lock_guard lock(m_settingsMutex);
    m_appBuildVersion = build;
}

void ZNWebSocketMgr::setSslConfiguration(const QSslConfiguration &configuration)
{
    std::lock_guard lock(m_settingsMutex);
    m_sslConfiguration = configuration;
}

void ZNWebSocketMgr::setTimings(const Timings &timings)
{
    std::lock_guard lock(m_settingsMutex);
    m_timings = timings;
}

ZNWebSocketMgr::Timings ZNWebSocketMgr::timings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_timings;
}

// ---- reachability ----

void ZNWebSocketMgr::watchNetworkStatus()
{
    if (m_watchingNetwork)
        return;
    m_watchingNetwork = true;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this] { networkStatusDidChange(currentReachability()); });
        connect(info, &QNetworkInformation::transportMediumChanged, this, [this] {
            const int status = currentReachability();
            if (status != m_networkStatus)
                networkStatusDidChange(status);
        });
    } else {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("No network reachability backend; the network counts as reachable");
    }
    // The first report, as a monitor gives it when it starts.
    QMetaObject::invokeMethod(this, [this] { networkStatusDidChange(currentReachability()); }, Qt::QueuedConnection);
}

void ZNWebSocketMgr::networkStatusDidChange(int status)
{
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("Network status change: %1").arg(status);
    m_networkStatus = status;
    NotificationCenter::defaultCenter().post(ZNNotificationReachabilityStatusChange,
                                             {{WNNetworkNotificationKey_Status, status}});
    if (status == StatusReachableViaWWAN || status == StatusReachableViaWiFi) {
        if (isClosed())
            autoReconnect();
        return;
    }
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("Network is broken, close socket");
    stopAutoReconnect();
    close();
    NotificationCenter::defaultCenter().post(ZNNotificationDidAutoReconnectFailed);
}

int ZNWebSocketMgr::networkStatus() const { return m_networkStatus; }

bool ZNWebSocketMgr::isNetworkEnable() const
{
    const int status = m_networkStatus;
    return status == StatusReachableViaWWAN || status == StatusReachableViaWiFi;
}

bool ZNWebSocketMgr::isWifiNetwork() const { return m_networkStatus == StatusReachableViaWiFi; }

// ---- state ----

bool ZNWebSocketMgr::isOpen() const
{
    if (QThread::currentThread() != thread())
        return m_connected;
    return m_webSocket && m_webSocket->state() == QAbstractSocket::ConnectedState && m_connected;
}

bool ZNWebSocketMgr::isClosed() const
{
    return !m_webSocket || m_webSocket->state() == QAbstractSocket::UnconnectedState;
}

bool ZNWebSocketMgr::firstConnect() const { return m_firstConnect; }
unsigned ZNWebSocketMgr::retryTimes() const { return m_retryTimes; }
bool ZNWebSocketMgr::isAutoReconnecting() const { return m_retryTimes != 0; }

// ---- connecting ----

void ZNWebSocketMgr::reconnect() { requestReconnect(); }

void ZNWebSocketMgr::requestReconnect()
{
    if (startReconnect())
        return;
    // Refused by the guard: reconnect when the guard window ends, so that a failure or a
    // request arriving in the window never leaves the connection closed for good.
    if (m_guardReconnectTimer && m_guardReconnectTimer->isActive())
        return;
    if (!m_guardReconnectTimer) {
        m_guardReconnectTimer = new QTimer(this);
        m_guardReconnectTimer->setSingleShot(true);
        connect(m_guardReconnectTimer, &QTimer::timeout, this, [this] { requestReconnect(); });
    }
    const qint64 left = timings().reconnectGuardMs - m_reconnectDate->elapsed();
    m_guardReconnectTimer->start(static_cast<int>(std::max<qint64>(left, 0) + 1));
}

bool ZNWebSocketMgr::startReconnect()
{
    if (m_reconnectDate && m_reconnectDate->elapsed() < timings().reconnectGuardMs)
        return false;
    m_connected = false;
    stopTimer(m_timer);
    stopTimer(m_guardReconnectTimer);
    m_reconnectDate.emplace();
    m_reconnectDate->start();
    detachSocket();
    openSocket();
    return true;
}

void ZNWebSocketMgr::openSocket()
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    {
        std::lock_guard lock(m_settingsMutex);
        if (m_sslConfiguration)
            socket->setSslConfiguration(*m_sslConfiguration);
    }
    // Limits are checked as frames arrive, so an oversized message is refused before it is
    // buffered whole.
    const quint64 maxBytes = quint64(std::max<qint64>(timings().maxMessageBytes, 1024));
    socket->setMaxAllowedIncomingFrameSize(maxBytes);
    socket->setMaxAllowedIncomingMessageSize(maxBytes);
    m_webSocket = socket;
    m_socketOpened = false;
    ++m_connection;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_webSocket)
            socketDidOpen();
    });
    // A connection that never opened reports its end as a disconnection too: that is a failure.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != m_webSocket)
            return;
        if (m_socketOpened)
            socketDidClose(socket->closeCode(), socket->closeReason());
        else
            socketDidFail(socket->errorString());
    });
    // An error that ends a connection announced open is its close, as the observers of the
    // connection must hear (what it held is gone with it); one before that is a failed attempt.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        if (socket != m_webSocket)
            return;
        if (!m_connected) {
            socketDidFail(socket->errorString());
            return;
        }
        qCWarning(lcZNNetwork).noquote() << QStringLiteral(":( Websocket Failed With Error %1").arg(socket->errorString());
        socketDidClose(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QString());
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_webSocket)
            socketDidReceiveMessage(text);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == m_webSocket)
            socketDidReceivePong();
    });
    // Binary messages are not part of the protocol: nothing listens to them.
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("WebSocket opening");
    // The heartbeat watches the socket from here on: a connection that hangs while it is set
    // up (a handshake or a first "PONG" that never comes) is as dead as one that went quiet.
    m_unansweredBeats = 0;
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { heartbeat(); });
    }
    m_timer->start(timings().heartbeatMs);
    socket->open(QUrl(apiServerUrl()));
}

void ZNWebSocketMgr::heartbeat()
{
    // Only a "PONG" counts as an answer, not any message: pushes (a room's messages, say) keep
    // coming over a link whose other direction is dead, and requests sent over it would then
    // wait for ever. A "PONG" is the one message that proves our side reaches the service now.
    if (!m_webSocket) {
        stopTimer(m_timer);
        return;
    }
    if (m_unansweredBeats >= kUnansweredBeatsAllowed) {
        connectionWentSilent();
        return;
    }
    ++m_unansweredBeats;
    if (m_connected && m_webSocket->state() == QAbstractSocket::ConnectedState)
        m_webSocket->sendTextMessage(kPing);
}

void ZNWebSocketMgr::connectionWentSilent()
{
    qCWarning(lcZNNetwork).noquote()
        << QStringLiteral("no PONG for %1 heartbeats: connection dropped").arg(kUnansweredBeatsAllowed);
    // Ends as the network would have ended it, had it told: a connection announced open as a
    // dropped one, one that never got that far as a failed attempt (each with its usual
    // reconnect).
    if (m_connected)
        socketDidClose(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QString());
    else
        socketDidFail(QStringLiteral("the service did not answer"));
}

void ZNWebSocketMgr::detachSocket()
{
    QWebSocket *socket = m_webSocket;
    m_webSocket = nullptr;
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater();
    endRequestsOfConnection(m_connection);
}

void ZNWebSocketMgr::close()
{
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("WebSocket closing");
    m_connected = false;
    m_firstConnect = false;
    stopTimer(m_timer);
    detachSocket();
}

void ZNWebSocketMgr::autoReconnect()
{
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("auto reconnect, retry times: %1").arg(m_retryTimes.load());
    ++m_retryTimes;
    requestReconnect();
}

void ZNWebSocketMgr::stopAutoReconnect()
{
    m_retryTimes = 0;
    stopTimer(m_firstAutoReconnectTimer);
    stopTimer(m_secondAutoReconnectTimer);
    stopTimer(m_loopAutoReconnectTimer);
    stopTimer(m_guardReconnectTimer);
}

void ZNWebSocketMgr::stopTimer(QTimer *&timer)
{
    if (timer)
        timer->stop();
}

void ZNWebSocketMgr::armRetryTimer(QTimer *&timer, int ms, bool postFailedFirst)
{
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, postFailedFirst] {
            if (postFailedFirst)
                NotificationCenter::defaultCenter().post(ZNNotificationDidAutoReconnectFailed);
            autoReconnect();
        });
    }
    timer->start(ms);
}

// ---- socket callbacks ----

void ZNWebSocketMgr::socketDidOpen()
{
    m_socketOpened = true;
    m_firstConnect = false;
    stopAutoReconnect();
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("Websocket Connected");
    // The first "PING" leaves at once; its "PONG" makes the connection open.
    QPointer<QWebSocket> socket = m_webSocket;
    QMetaObject::invokeMethod(this, [this, socket] {
        if (socket && socket == m_webSocket)
            socket->sendTextMessage(kPing);
    }, Qt::QueuedConnection);
}

void ZNWebSocketMgr::socketDidFail(const QString &error)
{
    qCWarning(lcZNNetwork).noquote() << QStringLiteral(":( Websocket Failed With Error %1").arg(error);
    if (m_firstConnect)
        NotificationCenter::defaultCenter().post(ZNNotificationDidAutoReconnectFailed);
    m_firstConnect = false;
    m_connected = false;
    stopTimer(m_timer);
    detachSocket();
    if (!isNetworkEnable()) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("Network is broken, ignore auto reconnect operations");
        return;
    }
    const Timings t = timings();
    switch (m_retryTimes) {
    case 0:
        autoReconnect();
        break;
    case 1:
        stopTimer(m_firstAutoReconnectTimer);
        NotificationCenter::defaultCenter().post(ZNNotificationDidFailWithError, {{ZNNotificationKey_Msg, error}});
        armRetryTimer(m_firstAutoReconnectTimer, t.firstRetryMs, false);
        break;
    case 2:
        stopTimer(m_secondAutoReconnectTimer);
        armRetryTimer(m_secondAutoReconnectTimer, t.secondRetryMs, false);
        break;
    default:
        stopTimer(m_loopAutoReconnectTimer);
        armRetryTimer(m_loopAutoReconnectTimer, t.loopRetryMs, true);
        break;
    }
}

void ZNWebSocketMgr::socketDidClose(int code, const QString &reason)
{
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("WebSocket closed");
    m_connected = false;
    m_firstConnect = false;
    stopTimer(m_timer);
    if (code == QWebSocketProtocol::CloseCodeTooMuchData)
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("a message larger than %1 bytes came: connection closed").arg(timings().maxMessageBytes);
    detachSocket();
    QVariantMap info{{QStringLiteral("code"), code}};
    if (!reason.isEmpty()) {
        info.insert(QStringLiteral("reason"), reason);
        info.insert(QStringLiteral("wasClean"), code != QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    }
    NotificationCenter::defaultCenter().post(ZNNotificationDidCloseWithCode, info);
    autoReconnect();
}

void ZNWebSocketMgr::socketDidReceivePong()
{
    NotificationCenter::defaultCenter().post(ZNNotificationDidReceivePong);
}

// One received message, parsed (on the GUI thread, or on a worker when it is large).
struct ZNWebSocketMgr::Incoming {
    QString text;           // kept only until parsed
    std::atomic<bool> ready{false}; // parsed (set last, by the thread that parsed)
    bool pong = false;
    bool readable = false;  // a JSON object
    QString parseError;
    QJsonObject object;
    QVariantMap map;        // the whole message, for the callables and notifications
    // Of an unreadable message: identifiers and the command it seems to answer, so that a
    // request whose answer cannot be read fails at once instead of waiting for its time-out.
    QList<qint64> guessedIdentifiers;
    QString guessedCommand;
    // Not a message: the end of the connection of this number, in its place among the messages
    // that connection delivered.
    std::optional<quint64> endedConnection;

    void parse()
    {
        const QString input = std::exchange(text, QString());
        if (input == kPong) {
            pong = true;
            ready.store(true, std::memory_order_release);
            return;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(input.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            parseError = error.errorString();
            guessAnswered(input);
        } else if (!doc.isObject()) {
            parseError = QStringLiteral("the message is not a JSON object");
        } else {
            readable = true;
            object = doc.object();
            map = object.toVariantMap();
        }
        ready.store(true, std::memory_order_release);
    }

    void guessAnswered(const QString &input)
    {
        static const QRegularExpression identifierKey(QStringLiteral("\"s\"\\s*:\\s*\"?(\\d{1,19})"));
        static const QRegularExpression commandKey(QStringLiteral("\"C\"\\s*:\\s*\"([^\"\\\\]{1,100})\""));
        auto it = identifierKey.globalMatch(input);
        while (it.hasNext() && guessedIdentifiers.size() < 8) {
            bool ok = false;
            const qint64 id = it.next().captured(1).toLongLong(&ok);
            if (ok)
                guessedIdentifiers.append(id);
        }
        guessedCommand = commandKey.match(input).captured(1);
    }
};

void ZNWebSocketMgr::socketDidReceiveMessage(const QString &text)
{
    auto message = std::make_shared<Incoming>();
    message->text = text;
    const Timings t = timings();
    if (text.size() * qint64(sizeof(QChar)) < t.workerParseBytes) {
        message->parse();
        if (m_incoming.empty()) {
            handleIncoming(*message);
            return;
        }
        m_incoming.push_back(message);
        return;
    }
    m_incoming.push_back(message);
    if (!m_workerSink) {
        m_workerSink = std::make_shared<WorkerSink>();
        m_workerSink->mgr = this;
    }
    QThreadPool::globalInstance()->start([message, sink = m_workerSink] {
        message->parse();
        std::lock_guard lock(sink->mutex);
        if (sink->mgr)
            QMetaObject::invokeMethod(sink->mgr, [mgr = sink->mgr] { mgr->drainIncoming(); }, Qt::QueuedConnection);
    });
}

void ZNWebSocketMgr::drainIncoming()
{
    // In order of arrival: a message parsed early waits for a large one before it.
    while (!m_incoming.empty() && m_incoming.front()->ready.load(std::memory_order_acquire)) {
        const std::shared_ptr<Incoming> message = m_incoming.front();
        m_incoming.pop_front();
        handleIncoming(*message);
    }
}

void ZNWebSocketMgr::handleIncoming(const Incoming &message)
{
    if (message.endedConnection) {
        failRequestsOfConnection(*message.endedConnection);
        return;
    }
    if (message.pong) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("Recieve PONG form server, connect server success");
        m_unansweredBeats = 0;
        if (!m_connected) {
            m_connected = true;
            // The next "PING" leaves one heartbeat after the connection opened.
            m_timer->start(timings().heartbeatMs);
            NotificationCenter::defaultCenter().post(ZNNotificationDidOpen);
        }
        return;
    }
    if (!message.readable) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("websocket parse json error! dic->%1").arg(message.parseError);
        // An answer that cannot be read (NaN, garbage) ends its request as a failure now,
        // as a refused one does; the caller shows its usual failure.
        for (const qint64 id : message.guessedIdentifiers) {
            if (m_requestData.contains(id)) {
                const QString command = m_requestData.value(id).item.command();
                if (!message.guessedCommand.isEmpty() && message.guessedCommand != command)
                    continue;
                qCWarning(lcZNNetwork).noquote() << QStringLiteral("unreadable answer to %1 %2: failed").arg(command).arg(id);
                matchAnswer(id, command, std::nullopt, QVariantMap{{QStringLiteral("C"), command},
                                                         {QStringLiteral("s"), QString::number(id)},
                                                         {QStringLiteral("v"), QVariantMap()}});
                break;
            }
        }
        return;
    }
    const QJsonObject &object = message.object;
    const std::optional<qint64> ret = readResultCode(object);
    const std::optional<qint64> identifier = readIdentifier(object.value(QStringLiteral("s")));
    const QString command = object.value(QStringLiteral("C")).toString();
    // Only the command and the code: the answer may carry data that must not be logged.
    const QString s = identifier ? QString::number(*identifier) : QStringLiteral("-");
    if (!ret)
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("请求异常 %1 s=%2 ret unreadable: failed").arg(command, s);
    else if (*ret != 0)
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("请求异常 %1 s=%2 ret=%3").arg(command, s).arg(*ret);

    if (command == QLatin1String("Rooms.Push.Message")) {
        NotificationCenter::defaultCenter().post(ZNNotificationPushZebMessage, message.map);
        return;
    }
    if (command == QLatin1String("User.OtherDevice.Login"))
        return;
    if (command == QLatin1String("User.OtherDevice.Logout")) {
        NotificationCenter::defaultCenter().post(ZNNotificationLogoutByOtherUser, message.map);
        return;
    }
    if (command == QLatin1String("System.Upload.Log")) {
        NotificationCenter::defaultCenter().post(ZNNotificationSystemUploadLog, message.map);
        return;
    }
    if (!identifier) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("### WebSocket Timeout ### %1").arg(command);
        return;
    }
    matchAnswer(*identifier, command, ret, message.map);
}

// ---- requests ----

void ZNWebSocketMgr::sendRequestItem(const ZNRequestItem &item)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, item] { doSendRequestItem(item); }, Qt::QueuedConnection);
        return;
    }
    doSendRequestItem(item);
}

void ZNWebSocketMgr::queueTimeout(const ZNRequestItem &item)
{
    QMetaObject::invokeMethod(this, [item] {
        if (const auto block = item.timeoutBlock())
            block(item);
    }, Qt::QueuedConnection);
}

// Requests sent on a connection that ended have nobody left to answer them: they fail now
// rather than at their time-out, which would come only after the next connection opened (a
// command waiting for one of them would wait that long). Messages that connection delivered
// before it ended are handled first (a large one may still be read on a worker): an answer
// among them still counts.
void ZNWebSocketMgr::endRequestsOfConnection(quint64 connection)
{
    if (m_incoming.empty()) {
        failRequestsOfConnection(connection);
        return;
    }
    auto end = std::make_shared<Incoming>();
    end->endedConnection = connection;
    end->ready.store(true, std::memory_order_release);
    m_incoming.push_back(end);
}

void ZNWebSocketMgr::failRequestsOfConnection(quint64 connection)
{
    // Forgotten here, so that neither a late answer nor the time-out ends them again; their
    // deadlines stay queued and are skipped when due. The blocks run queued, never inside a
    // close or reconnect the caller is in the middle of, in the order the requests were made.
    QList<ZNRequestItem> ended;
    for (auto it = m_requestData.begin(); it != m_requestData.end();) {
        if (it->connection == connection) {
            ended.append(it->item);
            it = m_requestData.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(ended.begin(), ended.end(),
              [](const ZNRequestItem &a, const ZNRequestItem &b) { return a.timestamp() < b.timestamp(); });
    for (const ZNRequestItem &item : std::as_const(ended)) {
        qCWarning(lcZNNetwork).noquote()
            << QStringLiteral("#WebSocketWithBlock# CONNECTION ENDED %1 %2").arg(item.timestamp()).arg(item.command());
        queueTimeout(item);
    }
}

void ZNWebSocketMgr::doSendRequestItem(const ZNRequestItem &item)
{
    if (!isOpen()) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("WebSocket is closed, ignore sendRequestItem:%1").arg(item.command());
        // A connection still being set up is left to finish; only a closed one is reopened.
        if (isClosed())
            requestReconnect();
        queueTimeout(item);
        return;
    }
    if (item.jsonString().isEmpty()) {
        qCInfo(lcZNNetwork).noquote() << QStringLiteral("request %1 %2 has no text, not sent").arg(item.command()).arg(item.timestamp());
        queueTimeout(item);
        return;
    }
    const qint64 deadline = m_clock.elapsed() + timings().requestTimeoutMs;
    m_requestData.insert(item.timestamp(), Pending{item, deadline, m_connection});
    m_deadlines.emplace(deadline, item.timestamp());
    armRequestTimeoutTimer();
    send(item.jsonString());
}

void ZNWebSocketMgr::send(const QString &text)
{
    if (!isOpen()) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("send failed, websocket is not opening!");
        return;
    }
    m_webSocket->sendTextMessage(text);
}

void ZNWebSocketMgr::sendPing()
{
    if (!isOpen()) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("sendPing failed, websocket is not opening!");
        return;
    }
    m_webSocket->ping();
}

void ZNWebSocketMgr::armRequestTimeoutTimer()
{
    if (!m_requestTimeoutTimer) {
        m_requestTimeoutTimer = new QTimer(this);
        m_requestTimeoutTimer->setSingleShot(true);
        m_requestTimeoutTimer->setTimerType(Qt::PreciseTimer);
        connect(m_requestTimeoutTimer, &QTimer::timeout, this, [this] { checkRequestTimeouts(); });
    }
    std::optional<qint64> next;
    if (!m_deadlines.empty())
        next = m_deadlines.begin()->first;
    for (const Parked &p : std::as_const(m_sessionRequiredRequests))
        next = std::min(next.value_or(p.deadline), p.deadline);
    if (!next) {
        m_requestTimeoutTimer->stop();
        return;
    }
    const qint64 wait = std::max<qint64>(*next - m_clock.elapsed(), 0);
    m_requestTimeoutTimer->start(static_cast<int>(std::min<qint64>(wait, 1 << 30)));
}

void ZNWebSocketMgr::checkRequestTimeouts()
{
    // One deadline per pending request, in order: each check touches only the due ones.
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= m_clock.elapsed()) {
        const auto [deadline, id] = *m_deadlines.begin();
        m_deadlines.erase(m_deadlines.begin());
        const auto it = m_requestData.constFind(id);
        if (it == m_requestData.cend() || it->deadline != deadline)
            continue;
        const ZNRequestItem item = it->item;
        m_requestData.erase(it);
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("#WebSocketWithBlock# TIMEOUT %1 %2").arg(id).arg(item.command());
        if (const auto block = item.timeoutBlock())
            block(item);
    }
    // Parked requests whose session refresh never came end the same way. They leave the
    // list before any block runs, since a block may send or park again.
    QList<ZNRequestItem> expired;
    const qint64 now = m_clock.elapsed();
    for (auto it = m_sessionRequiredRequests.begin(); it != m_sessionRequiredRequests.end();) {
        if (it->deadline <= now) {
            expired.append(it->item);
            it = m_sessionRequiredRequests.erase(it);
        } else {
            ++it;
        }
    }
    for (const ZNRequestItem &item : std::as_const(expired)) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("#WebSocketWithBlock# TIMEOUT (no session) %1 %2").arg(item.timestamp()).arg(item.command());
        if (const auto block = item.timeoutBlock())
            block(item);
    }
    armRequestTimeoutTimer();
}

void ZNWebSocketMgr::matchAnswer(qint64 identifier, const QString &command, std::optional<qint64> ret,
                                 const QVariantMap &message)
{
    const auto found = m_requestData.constFind(identifier);
    if (found == m_requestData.cend()) {
        qCWarning(lcZNNetwork).noquote() << QStringLiteral("### WebSocket Timeout ### %1").arg(command);
        return;
    }
    const ZNRequestItem item = found->item;
    // Forgotten before calling out, so that a callable that sends again is not undone.
    // Its deadline stays queued and is skipped when due.
    m_requestData.erase(found);

    if (command == kSessionCommand && ret == 0) {
        const QList<Parked> parked = std::exchange(m_sessionRequiredRequests, {});
        for (const Parked &p : parked)
            doSendRequestItem(p.item);
    }
    if (ret && isExpiredSessionCode(*ret) && !isSignInCommand(command)) {
        m_sessionRequiredRequests.append(Parked{item, m_clock.elapsed() + timings().parkedRequestTimeoutMs});
        armRequestTimeoutTimer();
        return;
    }
    if (const auto block = item.completeBlock())
        block(item, ret == 0, message);
}

int ZNWebSocketMgr::parkedRequestCount() const { return static_cast<int>(m_sessionRequiredRequests.size()); }

void ZNWebSocketMgr::endParkedRequests()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { endParkedRequests(); }, Qt::QueuedConnection);
        return;
    }
    const QList<Parked> parked = std::exchange(m_sessionRequiredRequests, {});
    for (const Parked &p : parked)
        queueTimeout(p.item);
}

int ZNWebSocketMgr::pendingRequestCount() const { return static_cast<int>(m_requestData.size()); }
