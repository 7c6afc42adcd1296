#pragma once

#include "WebSocketMgr/ZNRequestItem.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <atomic>
#include <map>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
class QWebSocket;

// Delays of the automatic reconnects after a failed connection, in seconds.
inline constexpr double kAutoReconnectTimeout_First = 5.0;
inline constexpr double kAutoReconnectTimeout_Second = 15.0;
inline constexpr double kAutoReconnectTimeout_Loop = 30.0;

// The one WebSocket connection to the course service. It lives on the GUI thread: every
// socket callback, timer, notification and request callable runs there. It counts as open
// only after the service answered the first "PING" with "PONG", keeps the connection alive
// with a "PING" every 30 s, drops a connection that left two heartbeats in a row without
// "PONG" (one being set up counts from its start) and reconnects, as on any drop, on the
// schedule now / 5 s / 15 s / every 30 s, ends requests by a 10 s time-out or, sooner, when the
// connection they were sent on ends (nothing answers them after that), parks requests
// that met an expired session until the next successful "User.Post.Session" answer (at most
// 20 s; then they end by their time-out) and re-posts pushes as notifications.
class ZNWebSocketMgr : public QObject
{
    Q_OBJECT
public:
    // Durations the manager waits for; tests shorten them.
    struct Timings {
        int heartbeatMs = 30000;       // between two "PING"s once open; two unanswered end it
        int firstRetryMs = 5000;       // kAutoReconnectTimeout_First
        int secondRetryMs = 15000;     // kAutoReconnectTimeout_Second
        int loopRetryMs = 30000;       // kAutoReconnectTimeout_Loop
        int reconnectGuardMs = 1500;   // a reconnect within this time of the last one is deferred
        int requestTimeoutMs = 10000;  // a pending request without answer ends by its time-out
        int parkedRequestTimeoutMs = 20000; // a parked request no session refresh re-sent by then ends
        // A message larger than this closes the connection (then the usual reconnect): no
        // answer the application reads comes near it, and a bigger one only costs memory.
        qint64 maxMessageBytes = 4 * 1024 * 1024;
        // Messages from this size on are parsed on a worker thread, so that reading a large
        // answer never holds the interface; messages keep their order all the same.
        qint64 workerParseBytes = 128 * 1024;
    };

    // Reachability statuses.
    enum NetworkStatus : int { StatusUnknown = -1, StatusNotReachable = 0, StatusReachableViaWWAN = 1, StatusReachableViaWiFi = 2 };

    // The shared manager, created on first use on the application's thread.
    static ZNWebSocketMgr &standard();

    // A separate manager (tests); it lives on the calling thread.
    explicit ZNWebSocketMgr(QObject *parent = nullptr);
    ~ZNWebSocketMgr() override;

    // Set-up, once before the first connection. These may be read from any thread.
    QString apiServerUrl() const;
    void setApiServerUrl(const QString &url);
    QString globalUUID() const;
    void setGlobalUUID(const QString &uuid);
    QString appVersion() const;
    void setAppVersion(const QString &version);
    QString appBuildVersion() const;
    void setAppBuildVersion(const QString &build);
    // TLS settings of the connection (the default configuration unless set; tests add
    // their own CA here). Certificate errors always fail the connection.
    void setSslConfiguration(const QSslConfiguration &configuration);
    void setTimings(const Timings &timings);
    Timings timings() const;

    // Starts watching reachability; the first report opens the connection. Without a
    // reachability backend, or while it cannot tell, the network counts as reachable.
    void watchNetworkStatus();
    // The reachability callback: logs, stores and announces `status`, opens the connection
    // when reachable and closed, closes it when the network is gone.
    void networkStatusDidChange(int status);
    int networkStatus() const;

    // These may be asked from any thread; off the manager's thread, isOpen() answers from
    // the open flag alone (the socket belongs to the manager's thread).
    bool isNetworkEnable() const;
    bool isWifiNetwork() const;
    bool isOpen() const;
    bool isClosed() const; // manager's thread only
    bool firstConnect() const;
    unsigned retryTimes() const;

    // Drops the current connection and opens a new one. Within the reconnect guard of the
    // previous reconnect, the reconnect happens when the guard window ends instead.
    void reconnect();
    // Closes the connection without reconnecting; armed retry timers still fire.
    void close();
    void autoReconnect();
    void stopAutoReconnect();
    bool isAutoReconnecting() const;

    // Sends `text` when open; otherwise logs and drops it.
    void send(const QString &text);
    // Sends a protocol ping when open.
    void sendPing();

    // Sends a request and arms its time-out. Callable from any thread. When the connection
    // is not open, the item's time-out block runs queued on the GUI thread after this call
    // returns; a closed connection is reopened, one that is still being set up is left alone.
    // When the connection the request went out on ends (closed by either side, dropped, found
    // dead by the heartbeat, or given up for a new one) before its answer, the time-out block
    // runs then, queued, once the messages that connection delivered before its end are handled;
    // nothing ends the request again after that.
    void sendRequestItem(const ZNRequestItem &item);

    // Requests parked because their answer reported an expired session (GUI thread).
    int parkedRequestCount() const;
    // Ends every parked request through its time-out block (queued on the GUI thread) and
    // forgets them; they are never sent again. Callable from any thread.
    void endParkedRequests();
    // Requests sent and neither answered nor timed out (GUI thread).
    int pendingRequestCount() const;

private:
    void doSendRequestItem(const ZNRequestItem &item);
    void requestReconnect();
    bool startReconnect();
    void openSocket();
    void detachSocket();
    void stopTimer(QTimer *&timer);
    void armRetryTimer(QTimer *&timer, int ms, bool postFailedFirst);
    void armRequestTimeoutTimer();
    void checkRequestTimeouts();
    void queueTimeout(const ZNRequestItem &item);
    void endRequestsOfConnection(quint64 connection);
    void failRequestsOfConnection(quint64 connection);

    void socketDidOpen();
    void socketDidFail(const QString &error);
    void socketDidClose(int code, const QString &reason);
    void heartbeat();
    void connectionWentSilent();
    void socketDidReceiveMessage(const QString &text);
    struct Incoming;
    void handleIncoming(const Incoming &message);
    void drainIncoming();
    void socketDidReceivePong();
    // `ret` is none when the answer's result code could not be read: a failure.
    void matchAnswer(qint64 identifier, const QString &command, std::optional<qint64> ret, const QVariantMap &message);

    mutable std::mutex m_settingsMutex;
    QString m_apiServerUrl;
    QString m_globalUUID;
    QString m_appVersion;
    QString m_appBuildVersion;
    // Only when one was given: a default-made configuration loads the TLS backend, OpenSSL
    // and the system's certificates, which a plain start (before any connection) does not need.
    std::optional<QSslConfiguration> m_sslConfiguration;
    Timings m_timings;

    std::atomic<bool> m_firstConnect{true}; // read from other threads
    std::atomic<int> m_networkStatus{0};
    std::atomic<unsigned> m_retryTimes{0}; // read from other threads
    std::atomic<bool> m_connected{false}; // read from other threads by isOpen()
    std::optional<QElapsedTimer> m_reconnectDate;

    QTimer *m_firstAutoReconnectTimer = nullptr;
    QTimer *m_secondAutoReconnectTimer = nullptr;
    QTimer *m_loopAutoReconnectTimer = nullptr;
    QTimer *m_guardReconnectTimer = nullptr;
    QTimer *m_timer = nullptr; // the heartbeat, from a socket's start to its end
    int m_unansweredBeats = 0; // heartbeats since the last "PONG" (or since the socket started)
    QTimer *m_requestTimeoutTimer = nullptr;
    QPointer<QWebSocket> m_webSocket;
    bool m_socketOpened = false; // the current socket reached the open state
    quint64 m_connection = 0; // counts the sockets opened; the current one's number

    // The pending requests (GUI thread only). Each sending adds one deadline; a deadline
    // whose request was answered, or sent again with a later deadline, is skipped when due.
    struct Pending {
        ZNRequestItem item;
        qint64 deadline = 0; // ms on m_clock
        quint64 connection = 0; // the socket it went out on
    };
    QHash<qint64, Pending> m_requestData;
    std::multimap<qint64, qint64> m_deadlines; // deadline -> identifier
    QElapsedTimer m_clock;
    struct Parked {
        ZNRequestItem item;
        qint64 deadline = 0; // ms on m_clock
    };
    QList<Parked> m_sessionRequiredRequests; // in order of parking

    bool m_watchingNetwork = false;

    // Messages received and not handled yet, in order of arrival: a large one is parsed on a
    // worker, and every message after it waits for it (GUI thread only).
    std::deque<std::shared_ptr<Incoming>> m_incoming;
    // Lets a worker hand a parsed message back only while this manager lives.
    struct WorkerSink {
        std::mutex mutex;
        ZNWebSocketMgr *mgr = nullptr;
    };
    std::shared_ptr<WorkerSink> m_workerSink;
};
