#pragma once

// What the live model tests share: the fake service over the real shared connection, a
// signed-in user, scripted teacher lists and a way to know that nothing more was sent.

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "APIHelper/ZNAPIHelper.h"
#include "TestEnv.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace LiveTestKit {

// A teacher record as the service lists it.
inline QJsonObject teacher(qint64 uID, int role = 6, int actStatus = 0, bool online = false)
{
    return QJsonObject{{QStringLiteral("uID"), uID},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("actStatus"), actStatus},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("roomID"), 900},
                       {QStringLiteral("nick"), QStringLiteral("teacher %1").arg(uID)},
                       {QStringLiteral("phone"), QStringLiteral("138%1").arg(uID, 8, 10, QLatin1Char('0'))}};
}

// `count` co-teachers with ids from `firstID`.
inline QList<QJsonObject> teachers(int count, qint64 firstID = 100)
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list.append(teacher(firstID + i));
    return list;
}

// Waits until the calls queued on this thread's event loop so far have run, and the calls
// those queued in turn, `depth` levels deep (an alert posted is queued, then shown on a later
// call): queued calls run in the order they were queued.
inline bool queuedCallsRan(int depth = 3)
{
    for (int i = 0; i < depth; ++i) {
        QObject context;
        bool ran = false;
        QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
        if (!TestEnv::waitFor([&] { return ran; }))
            return false;
    }
    return true;
}

// Waits until every timer of this thread that falls due within `ms` from now has fired:
// timers fire in the order they fall due, and one started now falls due after them all (a
// coarse timer may fire a twentieth of its interval late).
inline bool timersDueWithin(int ms)
{
    QObject context;
    bool fired = false;
    QTimer::singleShot(ms + ms / 20 + 1, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    return TestEnv::waitFor([&] { return fired; });
}

inline FakeCourseService::Answer answer(const QJsonValue &data, int ret = 0)
{
    FakeCourseService::Answer a;
    a.ret = ret;
    a.data = data;
    return a;
}

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
    }
    void TearDown() override { ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings()); }

    static void signIn(const QString &uID, const QString &classroom = QString())
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = uID;
        user->classroom = classroom;
        // Known already, so the holder does not ask the service for it (and change the user).
        user->classroominfo = ZebClassroomInfo();
        ZNUserInfoMgr::getInstance().setUserInfo(user);
    }

    // Serves `all` page by page to "start"/"limit" requests of `command`; a page listed in
    // `failingPages` (counted from 1) is answered with ret 1.
    void servePages(const QString &command, const QList<QJsonObject> &all, QList<int> failingPages = {})
    {
        service.setHandler(command, [all, failingPages](const FakeCourseService::Request &r) {
            const QJsonObject v = r.envelope.value(QStringLiteral("v")).toObject();
            const int start = v.value(QStringLiteral("start")).toInt();
            const int limit = v.value(QStringLiteral("limit")).toInt();
            if (failingPages.contains(start))
                return std::optional(answer(QJsonValue(), 1));
            QJsonArray page;
            for (int i = (start - 1) * limit; i >= 0 && i < all.size() && i < start * limit; ++i)
                page.append(all.at(i));
            return std::optional(answer(page));
        });
    }

    // The values "v" of every request of `command`, in order.
    QList<QJsonObject> sent(const QString &command) const
    {
        QList<QJsonObject> out;
        for (const auto &r : service.requests(command))
            out.append(r.envelope.value(QStringLiteral("v")).toObject());
        return out;
    }

    // Two round trips of a marker request: every answer the client had received before the
    // first has been handled, and whatever that handling sent has reached the service.
    bool flushed() { return WebSocketTestKit::flushed(); }

    FakeCourseService service;
};

} // namespace LiveTestKit
