// Round trips per second through ZNWebSocketMgr against the fake service, beside a bare
// QWebSocket client on the same service in the same run; then 10,000 requests pending at
// once, each ending by its time-out.

#include "FakeCourseService.h"
#include "TestEnv.h"
#include "ZNWebSocketMgr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRoundTrips = 5000;

double managerRoundTrips(ZNWebSocketMgr &mgr)
{
    int done = 0;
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
    return kRoundTrips * 1000.0 / std::max<qint64>(clock.elapsed(), 1);
}

double bareRoundTrips(const QString &url)
{
    QWebSocket socket;
    socket.open(QUrl(url));
    TestEnv::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    int done = 0;
    auto sendNext = [&] {
        const ZNRequestItem item =
            ZNRequestItem::initWithCommand(QStringLiteral("Bench.Echo"), QVariantMap{{QStringLiteral("n"), done}}, {}, {});
        socket.sendTextMessage(item.jsonString());
    };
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
    return {sendMs, clock.elapsed() - sendMs - timeoutMs};
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::prepareProcess();
    QCoreApplication app(argc, argv);

    FakeCourseService service;
    if (!service.listen()) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(service.errorString()));
        return 1;
    }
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
        std::printf("  %6d requests: sent in %5lld ms (%.1f us each); all time-outs done %lld ms after the last deadline\n",
                    count, static_cast<long long>(sendMs), sendMs * 1000.0 / count, static_cast<long long>(drainMs));
    }
    return 0;
}
