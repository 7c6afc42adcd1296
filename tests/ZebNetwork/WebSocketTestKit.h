#pragma once

// Helpers for tests that talk to FakeCourseService through ZNWebSocketMgr.

#include "APIHelper/ZNAPIHelper.h"
#include "FakeCourseService.h"
#include "Common/NotificationCenter.h"
#include "TestEnv.h"
#include "Log/ZNFileLog.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace WebSocketTestKit {

// Timings short enough for tests; the order of the reconnect delays is kept.
inline ZNWebSocketMgr::Timings fastTimings()
{
    ZNWebSocketMgr::Timings t;
    t.heartbeatMs = 60000;
    t.firstRetryMs = 20;
    t.secondRetryMs = 40;
    t.loopRetryMs = 60;
    t.reconnectGuardMs = 10;
    t.requestTimeoutMs = 10000; // the real value; tests of the time-out shorten it
    return t;
}

// Points `mgr` at `service` (trusting the test CA for wss) and reports a reachable network,
// which starts connecting.
inline void startConnecting(ZNWebSocketMgr &mgr, FakeCourseService &service,
                            const ZNWebSocketMgr::Timings &timings = fastTimings())
{
    mgr.setTimings(timings);
    mgr.setApiServerUrl(service.url());
    if (service.url().startsWith(QLatin1String("wss:")))
        mgr.setSslConfiguration(FakeCourseService::clientSslConfiguration());
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
}

// Points `mgr` at the service listening at `url` (a stand-in program, say), then waits until
// the connection is open.
inline bool connectToUrl(ZNWebSocketMgr &mgr, const QString &url,
                         const ZNWebSocketMgr::Timings &timings = fastTimings())
{
    mgr.setTimings(timings);
    mgr.setApiServerUrl(url);
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    return TestEnv::waitFor([&] { return mgr.isOpen(); });
}

// startConnecting, then waits until the connection is open.
inline bool connectTo(ZNWebSocketMgr &mgr, FakeCourseService &service,
                      const ZNWebSocketMgr::Timings &timings = fastTimings())
{
    startConnecting(mgr, service, timings);
    return TestEnv::waitFor([&] { return mgr.isOpen(); });
}

// Two round trips of a marker request on the shared connection: every answer that came
// before has been handled, and whatever that handling (or a turn of the event loop before it)
// sent has been answered and handled too. A test that shows that nothing more was asked or
// changed after an answer or a click shows it after this, not after a fixed time.
inline bool flushed()
{
    for (int i = 0; i < 2; ++i) {
        auto answered = std::make_shared<bool>(false);
        ZNAPIHelper::requestWithCommand(
            QStringLiteral("Test.Marker"), {},
            [answered](const ZNRequestItem &, bool, const QVariantMap &) { *answered = true; }, {});
        if (!TestEnv::waitFor([&] { return *answered; }))
            return false;
    }
    return true;
}

// Records the notifications of the given names from the default centre while it lives.
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QStringList &names)
    {
        for (const QString &name : names) {
            NotificationCenter::defaultCenter().addObserver(&m_owner, name, [this, name](const QVariantMap &info) {
                m_posts.append({name, info});
            });
        }
    }
    ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(&m_owner); }

    int count(const QString &name) const
    {
        int n = 0;
        for (const auto &p : m_posts)
            n += p.first == name ? 1 : 0;
        return n;
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &p : m_posts)
            out << p.first;
        return out;
    }
    QVariantMap last(const QString &name) const
    {
        for (auto it = m_posts.crbegin(); it != m_posts.crend(); ++it) {
            if (it->first == name)
                return it->second;
        }
        return {};
    }
    void clear() { m_posts.clear(); }

private:
    QObject m_owner;
    QList<std::pair<QString, QVariantMap>> m_posts;
};

// Routes log lines into the shared file log for the whole test program, as the application
// does at start-up; programs that read the log register it with
// testing::AddGlobalTestEnvironment.
class FileLogRouting : public testing::Environment
{
public:
    void SetUp() override { ZNFileLog::installMessageHandler(ZNFileLog::standard()); }
    void TearDown() override { ZNFileLog::removeMessageHandler(); }
};

} // namespace WebSocketTestKit
