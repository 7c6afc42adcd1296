// Round trips per second through ZNWebSocketMgr against the fake service, beside a bare
// QWebSocket client on the same service in the same run; then 10,000 requests pending at
// once, each ending by its time-out; then the interface thread's largest pause while large
// messages arrive.

#include "FakeCourseService.h"
#include "TestEnv.h"
#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr int kRoundTrips = 5000;

// One request is under way at a time: the answer to each sends the next from within its callback,
// while waitFor runs the event loop.
double managerRoundTrips(ZNWebSocketMgr &mgr)
{
    int done = 0;
    // Declared apart from its value because the lambda has to call itself by name.
    std::function<void()> next;
    next = [&] {
        mgr.sendRequestItem(ZNRequestItem::initWithCommand(
            QStringLiteral("Bench.Echo"), QVariantMap{{QStringLiteral("n"), done}},
            [&](const ZNRequestItem &, bool, const QVariantMap &) {
                if (++done < kRoundTrips)
                    next();
            },
            [&](const ZNRequestItem &) { done = kRoundTrips + 1; }));
    };
    QElapsedTimer clock;
    clock.start();
    next();
    TestEnv::waitFor([&] { return done >= kRoundTrips; }, 600000);
    if (done != kRoundTrips)
        std::fprintf(stderr, "manager: a request timed out\n");
    // The clock counts whole milliseconds, and at least 1 is used so that the division is defined.
    // 5000 trips in 2500 ms give 2000 per second.
    return kRoundTrips * 1000.0 / std::max<qint64>(clock.elapsed(), 1);
}

// The yardstick for managerRoundTrips: the same number of requests, also one after the other, with
// nothing but the socket between them and the service. Opening the connection comes before the
// clock starts and is not counted.
double bareRoundTrips(const QString &url)
{
    QWebSocket socket;
    socket.open(QUrl(url));
    TestEnv::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    int done = 0;
    auto sendNext = [&] {
        // Built and turned into JSON just as a request item is, so this cost is in the bare figure
        // too.
        const ZNRequestItem item =
            ZNRequestItem::initWithCommand(QStringLiteral("Bench.Echo"), QVariantMap{{QStringLiteral("n"), done}}, {}, {});
        socket.sendTextMessage(item.jsonString());
    };
    // Declared after everything the handler uses, so it goes first and takes the connection with
    // it before the socket is destroyed.
    QObject context;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &context, [&](const QString &) {
        if (++done < kRoundTrips)
            sendNext();
    });
    QElapsedTimer clock;
    clock.start();
    sendNext();
    TestEnv::waitFor([&] { return done >= kRoundTrips; }, 600000);
    return kRoundTrips * 1000.0 / std::max<qint64>(clock.elapsed(), 1);
}

// Sends `count` unanswered requests at once; returns (ms to send them all, ms from the
// deadline of the last one until every time-out has run).
std::pair<qint64, qint64> pendingAtOnce(ZNWebSocketMgr &mgr, int count, int timeoutMs)
{
    // Copied, changed in one place and set back, so the other timings stay as they were. It must
    // come before the requests are sent.
    ZNWebSocketMgr::Timings t = mgr.timings();
    t.requestTimeoutMs = timeoutMs;
    mgr.setTimings(t);
    int timedOut = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        mgr.sendRequestItem(ZNRequestItem::initWithCommand(QStringLiteral("Bench.Silent"), QVariantMap{}, {},
                                                           [&](const ZNRequestItem &) { ++timedOut; }));
    }
    const qint64 sendMs = clock.elapsed();
    if (!TestEnv::waitFor([&] { return timedOut == count; }, timeoutMs + 60000))
        std::fprintf(stderr, "only %d of %d requests ended\n", timedOut, count);
    // The last request goes out at about sendMs, so its deadline is sendMs + timeoutMs. With 40 ms
    // of sending, a 500 ms time-out and 560 ms on the clock, the second value is 20.
    return {sendMs, clock.elapsed() - sendMs - timeoutMs};
}

// The interface thread's largest pause while large messages arrive: a service on a thread of
// its own pushes `count` messages of `bytes` each (and then one over the size limit, which
// closes the connection); a 5 ms timer on this thread records the longest gap between ticks.
void largeMessageStall(int count, int bytes, bool onInterfaceThread)
{
    QThread serviceThread;
    QObject serviceContext; // lives on the service's thread: calls queued to it run there
    serviceContext.moveToThread(&serviceThread);
    serviceThread.start();
    FakeCourseService *service = nullptr;
    QString url;
    // Created on the service's thread so that its objects belong there. The blocking call makes
    // sure that `service` and `url` are set before they are used below.
    QMetaObject::invokeMethod(
        &serviceContext,
        [&] {
            service = new FakeCourseService;
            service->listen();
            url = service->url();
        },
        Qt::BlockingQueuedConnection);
    // A manager of its own, so the changed threshold and the closed connection do not touch the
    // shared one.
    ZNWebSocketMgr mgr;
    if (onInterfaceThread) {
        ZNWebSocketMgr::Timings t = mgr.timings();
        // No message reaches this size, which keeps the parsing on this thread for the comparison
        // run.
        t.workerParseBytes = std::numeric_limits<qint64>::max();
        mgr.setTimings(t);
    }
    mgr.setApiServerUrl(url);
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    if (!TestEnv::waitFor([&] { return mgr.isOpen(); }))
        std::fprintf(stderr, "large messages: the connection did not open\n");
    int received = 0;
    QObject owner;
    // Registered before the first push is queued, so that none goes uncounted.
    NotificationCenter::defaultCenter().addObserver(&owner, ZNNotificationPushZebMessage,
                                                    [&](const QVariantMap &) { ++received; });
    qint64 largestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, &owner, [&] {
        // restart() returns the time since the last tick. An undisturbed loop thus shows about 5
        // ms, not 0, and a pause shows as the whole gap between two ticks.
        largestGap = std::max(largestGap, sinceTick.restart());
    });
    ticker.start(5);
    const QString filler(bytes, QLatin1Char('a'));
    // The context lives on another thread, so this call is queued and returns at once, leaving
    // this thread free to receive. The references it captures stay valid because the blocking call
    // that deletes the service is queued behind it and holds this function until both have run.
    QMetaObject::invokeMethod(&serviceContext, [&] {
        for (int i = 0; i < count; ++i)
            service->push(QStringLiteral("Rooms.Push.Message"), QJsonArray{QJsonObject{{QStringLiteral("text"), filler}}});
        // Sent last, since it ends the connection: the pushes before it have to be counted first.
        service->sendText(QStringLiteral("{\"C\":\"Rooms.Push.Message\",\"v\":{\"data\":\"%1\"}}")
                              .arg(QString(10 * 1024 * 1024, QLatin1Char('x'))));
    });
    QElapsedTimer clock;
    clock.start();
    TestEnv::waitFor([&] { return received == count; }, 120000);
    const qint64 receiveMs = clock.elapsed();
    // The ticker is still running here, so a pause caused by the oversized message counts as well.
    TestEnv::waitFor([&] { return !mgr.isOpen(); }, 30000);
    ticker.stop();
    std::printf("large messages: %d of %d pushes of %d characters read in %lld ms; 10 MB message: connection %s\n",
                received, count, bytes, static_cast<long long>(receiveMs), mgr.isOpen() ? "still open" : "closed");
    std::printf("  largest pause of the interface thread meanwhile (%s): %lld ms\n",
                onInterfaceThread ? "parsed on the interface thread, for comparison" : "large ones parsed on a worker",
                static_cast<long long>(largestGap));
    // The observer writes to the local `received`, so it is removed before that goes out of scope.
    NotificationCenter::defaultCenter().removeObserver(&owner);
    mgr.close();
    // Deleted on the thread it lives on, and before quit(), after which that thread's event loop
    // would no longer run the call.
    QMetaObject::invokeMethod(&serviceContext, [&] { delete service; },
                              Qt::BlockingQueuedConnection);
    serviceThread.quit();
    // A QThread must not be destroyed while it is still running.
    serviceThread.wait();
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::prepareProcess();
    QCoreApplication app(argc, argv);

    // Lives on this thread, so client and service share one event loop, and both round-trip
    // figures include the service's own work.
    FakeCourseService service;
    if (!service.listen()) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    // Requests with this command get no reply, so in pendingAtOnce they can end only by their
    // time-out.
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    service.setAnswer(QStringLiteral("Bench.Silent"), silent);

    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    mgr.setApiServerUrl(service.url());
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    if (!TestEnv::waitFor([&] { return mgr.isOpen(); })) {
        std::fprintf(stderr, "the connection did not open\n");
        return 1;
    }

    const double viaManager = managerRoundTrips(mgr);
    const double bare = bareRoundTrips(service.url());
    std::printf("round trips per second (%d sequential requests, loopback, fake service in the same thread)\n", kRoundTrips);
    std::printf("  ZNWebSocketMgr:    %10.0f /s\n", viaManager);
    std::printf("  bare QWebSocket:   %10.0f /s\n", bare);
    std::printf("  ratio manager/bare: %9.2f\n", viaManager / bare);

    std::printf("requests pending at once, each ending by its time-out (500 ms)\n");
    for (const int count : {1000, 10000}) {
        const auto [sendMs, drainMs] = pendingAtOnce(mgr, count, 500);
        // Milliseconds over all requests turned into microseconds for one: 50 ms for 10,000
        // requests is 5.0 us each.
        std::printf("  %6d requests: sent in %5lld ms (%.1f us each); all time-outs done %lld ms after the last deadline\n",
                    count, static_cast<long long>(sendMs), sendMs * 1000.0 / count, static_cast<long long>(drainMs));
    }
    // Both runs push 20 messages of 1,572,864 characters; only the place of parsing differs, so
    // their largest pauses can be compared directly.
    largeMessageStall(20, 3 * 512 * 1024, false);
    largeMessageStall(20, 3 * 512 * 1024, true);
    return 0;
}
