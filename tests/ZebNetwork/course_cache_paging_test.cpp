// The course cache loading its lists page by page from FakeCourseService through the real
// connection manager and command catalogue; the signed-in user is supplied by the test.
#include "WebSocketTestKit.h"
#include "Course/ZNCourseManager.h"
#include "Common/ZNNotificationNames.h"

#include "PlistCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

using namespace WebSocketTestKit;

namespace {

struct Outcome {
    bool answered = false;
    bool ok = false;
    qint64 count = 0;
    bool onGui = false;
};

// A callback that records its one answer; `get()` waits for it.
class Waiter
{
public:
    ZNCourseManager::CoursesBlock block()
    {
        auto state = m_state;
        return [state](bool ok, qint64 count) {
            std::lock_guard lock(state->mutex);
            state->outcome.answered = true;
            state->outcome.ok = ok;
            state->outcome.count = count;
            state->outcome.onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++state->calls;
        };
    }
    Outcome get()
    {
        TestEnv::waitFor([this] { return answered(); });
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome;
    }
    bool answered() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome.answered;
    }
    int calls() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }

private:
    struct State {
        std::mutex mutex;
        Outcome outcome;
        int calls = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

QJsonObject course(qint64 id, quint64 status = 3, const QJsonObject &extra = {})
{
    QJsonObject c{{QStringLiteral("roomID"), id},
                  {QStringLiteral("title"), QStringLiteral("course %1").arg(id)},
                  {QStringLiteral("liveType"), 2},
                  {QStringLiteral("status"), qint64(status)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

QList<QJsonObject> descending(qint64 first, int count)
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list << course(first - i);
    return list;
}

QStringList idsOf(const QList<QJsonObject> &courses)
{
    QStringList ids;
    for (const QJsonObject &c : courses)
        ids << QString::number(c.value(QStringLiteral("roomID")).toInteger());
    return ids;
}

QStringList readIds(const QString &file)
{
    QStringList ids;
    for (const QVariant &v : PlistCodec::readFile(file).value_or(QVariant()).toList())
        ids << v.toString();
    return ids;
}

QJsonObject valuesOf(const FakeCourseService::Request &r) { return r.envelope.value(QStringLiteral("v")).toObject(); }

class CoursePaging : public ::testing::Test
{
protected:
    static inline FakeCourseService *service = nullptr;

    static void SetUpTestSuite()
    {
        service = new FakeCourseService;
        ASSERT_TRUE(service->listen()) << qPrintable(service->errorString());
        ASSERT_TRUE(connectTo(ZNWebSocketMgr::standard(), *service));
    }
    static void TearDownTestSuite()
    {
        ZNWebSocketMgr::standard().close();
        delete service;
        service = nullptr;
    }

    void SetUp() override
    {
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        // The real request time-out: a short one could end answered requests on a slow
        // machine. Tests of unanswered requests shorten it with shortRequestTimeOut().
        mgr.setTimings(fastTimings());
        if (!mgr.isOpen()) {
            mgr.reconnect();
            ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
        }
        service->clearScript();
        service->clearRecords();
        servePages();
    }

    void servePages()
    {
        // Pages of the recorded list and of the live lists, 1-based, "limit" courses each.
        service->setHandler(QStringLiteral("Course.Get.Items"), [this](const FakeCourseService::Request &r) {
            return page(recorded, valuesOf(r));
        });
        service->setHandler(QStringLiteral("Course.Get.Coming"), [this](const FakeCourseService::Request &r) {
            const QJsonObject v = valuesOf(r);
            return page(live[v.value(QStringLiteral("status")).toInt()], v);
        });
    }

    // Requests sent from now on end after 300 ms without an answer.
    static void shortRequestTimeOut()
    {
        ZNWebSocketMgr::Timings t = fastTimings();
        t.requestTimeoutMs = 300;
        ZNWebSocketMgr::standard().setTimings(t);
    }

    static std::optional<FakeCourseService::Answer> page(const QList<QJsonObject> &courses, const QJsonObject &v)
    {
        const int start = v.value(QStringLiteral("start")).toInt();
        const int limit = v.value(QStringLiteral("limit")).toInt();
        QJsonArray data;
        for (const QJsonObject &c : courses.mid((start - 1) * limit, limit))
            data.append(c);
        FakeCourseService::Answer a;
        a.data = data;
        return a;
    }

    ZNCourseServices services()
    {
        ZNCourseServices s = ZNCourseServices::standard();
        s.currentUser = [this] {
            std::lock_guard lock(userMutex);
            return user;
        };
        return s;
    }
    void setClassroom(const QString &classroom)
    {
        std::lock_guard lock(userMutex);
        user->classroom = classroom;
    }

    // Asks for a range of the recorded list and waits for the answer's count.
    static qint64 askRecorded(ZNCourseManager &cache, quint64 start, quint64 count, bool force = true)
    {
        Waiter w;
        cache.getCoursesWithStartIndex(start, count, force, w.block());
        return w.get().count;
    }

    QString root(const QString &classroom = QStringLiteral("12")) const
    {
        return TestEnv::dataDir() + QStringLiteral("/zeb_course/7/") + classroom;
    }

    std::mutex userMutex;
    std::optional<ZNCourseServices::User> user =
        ZNCourseServices::User{QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("Org")};
    QList<QJsonObject> recorded;
    std::map<int, QList<QJsonObject>> live;
};

} // namespace

TEST_F(CoursePaging, FirstPageOfALongListIsLoadedOnDemandAndAnsweredOnTheGuiThread)
{
    recorded = descending(1045, 45);
    ZNCourseManager cache(services());

    Waiter first;
    cache.getCoursesWithStartIndex(0, 30, true, first.block());
    const Outcome a = first.get();
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.count, 30);
    EXPECT_TRUE(a.onGui);
    EXPECT_EQ(cache.getRecordCourseCount(), 30);

    const auto sent = service->requests(QStringLiteral("Course.Get.Items"));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject v = valuesOf(sent.first());
    EXPECT_EQ(v.value(QStringLiteral("classroomID")).toString(), QStringLiteral("12"));
    EXPECT_EQ(v.value(QStringLiteral("liveType")).toInt(), 2);
    EXPECT_EQ(v.value(QStringLiteral("start")).toInt(), 1);
    EXPECT_EQ(v.value(QStringLiteral("limit")).toInt(), 30);
    EXPECT_EQ(v.value(QStringLiteral("draft")), QJsonValue(false));
    EXPECT_EQ(v.value(QStringLiteral("uID")).toInt(), 7);

    cache.waitForWorkers(); // the files are written on the cache's writer
    EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), idsOf(recorded.mid(0, 30)));
    for (const QString &id : idsOf(recorded.mid(0, 30)))
        EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/cloud/%1.plist").arg(id))) << qPrintable(id);
    EXPECT_EQ(cache.getRecordCourseWithIndex(29)->title, QStringLiteral("course 1016"));

    Waiter more;
    cache.getCoursesWithStartIndex(30, 30, true, more.block());
    const Outcome b = more.get();
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.count, 15);
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), idsOf(recorded));
    EXPECT_EQ(valuesOf(service->requests(QStringLiteral("Course.Get.Items")).last()).value(QStringLiteral("start")).toInt(), 2);
}

TEST_F(CoursePaging, ExactlyOneFullPageThenAnEmptyPageDropsNothing)
{
    recorded = descending(530, 30);
    ZNCourseManager cache(services());
    ASSERT_EQ(askRecorded(cache, 0, 30), 30);

    // Covered by the list: answered from the cache, nothing asked.
    EXPECT_EQ(askRecorded(cache, 0, 30, false), 30);
    EXPECT_EQ(service->requestCount(QStringLiteral("Course.Get.Items")), 1);

    Waiter next;
    cache.getCoursesWithStartIndex(30, 30, false, next.block());
    const Outcome o = next.get();
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(service->requestCount(QStringLiteral("Course.Get.Items")), 2);
    EXPECT_EQ(valuesOf(service->requests(QStringLiteral("Course.Get.Items")).last()).value(QStringLiteral("start")).toInt(), 2);
    EXPECT_EQ(cache.getRecordCourseCount(), 30);
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), idsOf(recorded));
}

TEST_F(CoursePaging, ReloadedPageRemovesVanishedCoursesAndInsertsNewOnesInOrder)
{
    recorded = {course(60), course(50), course(40), course(30), course(20), course(10)};
    ZNCourseManager cache(services());
    ASSERT_EQ(askRecorded(cache, 0, 30), 6);

    // 40 was deleted on the service; 55 and 25 are new; 45 is withdrawn (status 4); of the
    // two courses of status 5 only the one with publishStatus 3 is listed.
    recorded = {course(60, 3, {{QStringLiteral("title"), QStringLiteral("renamed")}}),
                course(55),
                course(50),
                course(45, 4),
                course(35, 5, {{QStringLiteral("publishStatus"), 3}}),
                course(33, 5, {{QStringLiteral("publishStatus"), 0}}),
                course(30),
                course(25),
                course(20),
                course(10)};
    EXPECT_EQ(askRecorded(cache, 0, 30), 8);

    const QStringList expected{"60", "55", "50", "35", "30", "25", "20", "10"};
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), expected);
    QStringList listed;
    for (quint64 i = 0; i < quint64(cache.getRecordCourseCount()); ++i)
        listed << QString::number(cache.getRecordCourseWithIndex(i)->roomID);
    EXPECT_EQ(listed, expected);
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/cloud/40.plist")));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/cloud/45.plist")));
    EXPECT_EQ(cache.getRecordCourseWithIndex(0)->title, QStringLiteral("renamed"));
    const auto gone = std::make_shared<ZebCourseModel>();
    gone->roomID = 40;
    EXPECT_FALSE(cache.containCourse(gone));
}

// A page that fails every attempt is no answer of the service: the callers get the number
// of courses the cache still holds for their range, flagged as not fresh, and the lists keep
// those courses.
TEST_F(CoursePaging, ThreeFailedAttemptsAnswerWithTheCachedCoursesAsOld)
{
    struct Case {
        const char *name;
        bool live;
        bool timeOut; // no answer at all, instead of a refusal
    };
    const Case cases[] = {
        {"recorded, refused", false, false},
        {"recorded, no answer", false, true},
        {"live, refused", true, false},
        {"live, no answer", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recorded = descending(300, 30);
        live[2] = {};
        for (qint64 id = 400; id > 370; --id)
            live[2].append(course(id, 2));
        ZNCourseManager cache(services());
        const auto ask = [&](quint64 start, quint64 count) {
            Waiter w;
            if (c.live)
                cache.getLiveCoursesWithStartIndex(start, count, 2, true, w.block());
            else
                cache.getCoursesWithStartIndex(start, count, true, w.block());
            return w.get();
        };
        const Outcome fresh = ask(0, 30);
        EXPECT_TRUE(fresh.ok);
        ASSERT_EQ(fresh.count, 30);

        service->clearRecords();
        const QString command = c.live ? QStringLiteral("Course.Get.Coming") : QStringLiteral("Course.Get.Items");
        FakeCourseService::Answer failure;
        failure.ret = 5;
        failure.err = QStringLiteral("busy");
        failure.noAnswer = c.timeOut;
        if (c.timeOut)
            shortRequestTimeOut();
        service->setHandler(command, [failure](const FakeCourseService::Request &) { return std::optional(failure); });
        const Outcome old = ask(10, 5);
        EXPECT_TRUE(old.onGui);
        EXPECT_FALSE(old.ok);
        EXPECT_EQ(old.count, 5);
        EXPECT_EQ(service->requestCount(command), MaxRetryCount);
        EXPECT_EQ(c.live ? qint64(cache.getLiveCourseCountWithStatus(2)) : cache.getRecordCourseCount(), 30);

        // The next good answer is fresh again.
        servePages();
        ZNWebSocketMgr::standard().setTimings(fastTimings());
        const Outcome again = ask(0, 30);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(again.count, 30);
        cache.waitForWorkers();
    }
}

TEST_F(CoursePaging, RefusalsAndAPageThatCanNoLongerBeSentStillAnswer)
{
    ZNCourseManager cache(services());

    // Refused at once, on the caller's thread: a live status that is not loaded page by page,
    // no classroom, nobody signed in.
    for (const quint64 status : {0u, 4u, 5u}) {
        Waiter w;
        cache.getLiveCoursesWithStartIndex(0, 30, status, true, w.block());
        ASSERT_TRUE(w.answered()) << status;
        EXPECT_FALSE(w.get().ok);
        EXPECT_EQ(w.get().count, -1);
    }
    setClassroom(QStringLiteral("0"));
    Waiter noClassroom;
    cache.getCoursesWithStartIndex(0, 30, true, noClassroom.block());
    ASSERT_TRUE(noClassroom.answered());
    EXPECT_EQ(noClassroom.get().count, -1);
    setClassroom(QStringLiteral("12"));

    // A page on the wire whose connection closes: its retry cannot be sent, and the caller
    // gets what the cache holds, flagged as not fresh.
    shortRequestTimeOut();
    service->setHandler(QStringLiteral("Course.Get.Items"),
                        [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
    Waiter pending;
    cache.getCoursesWithStartIndex(0, 30, true, pending.block());
    ASSERT_TRUE(TestEnv::waitFor([] { return service->requestCount(QStringLiteral("Course.Get.Items")) == 1; }));
    ZNWebSocketMgr::standard().close();
    const Outcome o = pending.get();
    ASSERT_TRUE(o.answered);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.count, 0);

    // While closed, a new request is refused at once.
    Waiter closed;
    cache.getCoursesWithStartIndex(0, 30, true, closed.block());
    ASSERT_TRUE(closed.answered());
    EXPECT_EQ(closed.get().count, -1);
    TestEnv::waitPast(50);
    EXPECT_EQ(pending.calls(), 1);
}

TEST_F(CoursePaging, LiveCoursesMoveBetweenStatusListsWithTheService)
{
    live[1] = {course(101, 1), course(102, 1)};
    live[2] = {};
    ZNCourseManager cache(services());
    cache.setContainTest(true);

    Waiter coming;
    cache.getLiveCoursesWithStartIndex(0, 30, 1, true, coming.block());
    EXPECT_EQ(coming.get().count, 2);
    EXPECT_TRUE(coming.get().onGui);
    const QJsonObject v = valuesOf(service->requests(QStringLiteral("Course.Get.Coming")).first());
    EXPECT_EQ(v.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(v.value(QStringLiteral("classroomID")).toInt(), 12);
    EXPECT_EQ(v.value(QStringLiteral("uID")).toInt(), 7);
    EXPECT_EQ(v.value(QStringLiteral("test")).toInt(), 3);
    EXPECT_EQ(v.value(QStringLiteral("start")).toInt(), 1);
    EXPECT_EQ(v.value(QStringLiteral("limit")).toInt(), 30);

    // 101 started.
    live[1] = {course(102, 1)};
    live[2] = {course(101, 2)};
    Waiter living;
    cache.getLiveCoursesWithStartIndex(0, 30, 2, true, living.block());
    EXPECT_EQ(living.get().count, 1);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(2), 1u);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(1), 1u);
    EXPECT_EQ(cache.getLiveCourseWithIndex(0, 1)->roomID, 102);
    EXPECT_EQ(cache.getLiveCourseWithIndex(0, 2)->status, 2u);

    cache.waitForWorkers();
    const QVariantList lists = PlistCodec::readFile(root() + QStringLiteral("/live/liveCourses.plist"))->toList();
    ASSERT_EQ(lists.size(), 6);
    EXPECT_EQ(lists.at(1).toList(), QVariantList{"102"});
    EXPECT_EQ(lists.at(2).toList(), QVariantList{"101"});
}

TEST_F(CoursePaging, FirstPagesOfThreeStatusesAskedTogetherAreEachAskedOnce)
{
    live[1] = {course(101, 1), course(102, 1)};
    live[2] = {};
    for (qint64 id = 201; id <= 235; ++id)
        live[2].append(course(id, 2));
    live[3] = {course(301, 3)};
    ZNCourseManager cache(services());

    // As a page asks when it appears: the three requests are queued before any page is
    // answered, and the pages go out one at a time.
    Waiter running, ended, coming;
    cache.getLiveCoursesWithStartIndex(0, 30, 2, true, running.block());
    cache.getLiveCoursesWithStartIndex(0, 30, 3, true, ended.block());
    cache.getLiveCoursesWithStartIndex(0, 30, 1, true, coming.block());
    EXPECT_EQ(running.get().count, 30);
    EXPECT_EQ(ended.get().count, 1);
    EXPECT_EQ(coming.get().count, 2);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(1), 2u);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(2), 30u);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(3), 1u);

    QStringList asked;
    for (const auto &r : service->requests(QStringLiteral("Course.Get.Coming"))) {
        const QJsonObject v = valuesOf(r);
        asked << QStringLiteral("%1:%2").arg(v.value(QStringLiteral("status")).toInt()).arg(v.value(QStringLiteral("start")).toInt());
    }
    EXPECT_EQ(asked, (QStringList{"2:1", "3:1", "1:1"}));
}

// A refresh asked while an earlier refresh's page is on the wire gets a page of its own: the
// earlier page may predate a course the service added since.
TEST_F(CoursePaging, AForcedAskWhileAPageIsOnTheWireGetsAPageOfItsOwn)
{
    live[1] = {course(101, 1), course(102, 1)};
    QList<FakeCourseService::Request> held;
    service->setHandler(QStringLiteral("Course.Get.Coming"), [&held](const FakeCourseService::Request &r) {
        held << r;
        return std::optional<FakeCourseService::Answer>();
    });
    ZNCourseManager cache(services());
    Waiter first, second;
    cache.getLiveCoursesWithStartIndex(0, 30, 1, true, first.block());
    ASSERT_TRUE(TestEnv::waitFor([&] { return held.size() == 1; }));
    cache.getLiveCoursesWithStartIndex(0, 30, 1, true, second.block());

    // The service answers the first page as it stood, then holds one course more.
    const FakeCourseService::Answer before = *page(live[1], valuesOf(held.first()));
    live[1].prepend(course(103, 1));
    servePages();
    service->answer(held.first(), before);
    EXPECT_EQ(first.get().count, 2);
    const Outcome fresh = second.get();
    EXPECT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.count, 3);
    EXPECT_EQ(service->requests(QStringLiteral("Course.Get.Coming")).size(), 2);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(1), 3u);
}

TEST_F(CoursePaging, LivePageOfAClassroomLeftMeanwhileIsNotMerged)
{
    live[2] = {course(201, 2), course(202, 2)};
    QList<FakeCourseService::Request> held;
    service->setHandler(QStringLiteral("Course.Get.Coming"), [&held](const FakeCourseService::Request &r) {
        held << r;
        return std::optional<FakeCourseService::Answer>();
    });
    ZNCourseManager cache(services());
    Waiter inFlight;
    cache.getLiveCoursesWithStartIndex(0, 30, 2, true, inFlight.block());
    ASSERT_TRUE(TestEnv::waitFor([&] { return held.size() == 1; }));

    setClassroom(QStringLiteral("13"));
    NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);
    // The request of the old classroom is answered once, as not served.
    const Outcome dropped = inFlight.get();
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.count, -1);

    service->answer(held.first(), *page(live[2], valuesOf(held.first())));
    ASSERT_TRUE(WebSocketTestKit::flushed()); // the late answer has come
    cache.waitForWorkers();
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(2), 0u);
    EXPECT_FALSE(QFile::exists(root(QStringLiteral("13")) + QStringLiteral("/live/201.plist")));
    EXPECT_FALSE(QFile::exists(root(QStringLiteral("12")) + QStringLiteral("/live/201.plist")));

    // Later pages still load, for the new classroom.
    live[2] = {course(301, 2)};
    servePages();
    Waiter later;
    cache.getLiveCoursesWithStartIndex(0, 30, 2, true, later.block());
    EXPECT_EQ(later.get().count, 1);
    EXPECT_EQ(valuesOf(service->requests(QStringLiteral("Course.Get.Coming")).last()).value(QStringLiteral("classroomID")).toInt(), 13);
    cache.waitForWorkers();
    EXPECT_TRUE(QFile::exists(root(QStringLiteral("13")) + QStringLiteral("/live/301.plist")));
    EXPECT_EQ(inFlight.calls(), 1);
}

TEST_F(CoursePaging, UpdateCourseStoresTheRefreshedLiveCourseAsANewSnapshot)
{
    ZNCourseManager cache(services());
    auto c = std::make_shared<ZebCourseModel>();
    c->roomID = 301;
    c->liveType = 1;
    c->status = 1;
    c->title = QStringLiteral("old");
    cache.addLiveCourse(c);

    // Not a live course: answered at once, within the call, and nothing is asked.
    auto recordedCourse = std::make_shared<ZebCourseModel>();
    recordedCourse->roomID = 302;
    recordedCourse->liveType = 2;
    bool called = false;
    cache.updateCourse(recordedCourse, [&](const ZebCourseModelPtr &got) {
        called = true;
        EXPECT_FALSE(got);
    });
    EXPECT_TRUE(called);

    FakeCourseService::Answer info;
    info.data = QJsonObject{{QStringLiteral("title"), QStringLiteral("new")},
                            {QStringLiteral("liveStatus"), QStringLiteral("1")},
                            {QStringLiteral("publishUrl"), QStringLiteral("rtmp://h/live/stream-key-9")}};
    service->setAnswer(QStringLiteral("Course.Get.Info"), info);
    const ZebCourseModelPtr before = cache.getLiveCourseWithRoomID(301);
    ASSERT_TRUE(before);
    ZebCourseModelPtr got;
    bool done = false;
    cache.updateCourse(c, [&](const ZebCourseModelPtr &course) {
        got = course;
        done = true;
    });
    ASSERT_TRUE(TestEnv::waitFor([&] { return done; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->title, QStringLiteral("new"));
    EXPECT_EQ(got->liveStatus, 1u);
    // The course handed in, and a reader's snapshot taken before, stay as they were; the
    // cache holds the new course.
    EXPECT_EQ(c->title, QStringLiteral("old"));
    EXPECT_EQ(before->title, QStringLiteral("old"));
    EXPECT_EQ(cache.getLiveCourseWithRoomID(301)->title, QStringLiteral("new"));
    EXPECT_EQ(valuesOf(service->requests(QStringLiteral("Course.Get.Info")).last()).value(QStringLiteral("roomID")),
              QJsonValue(QStringLiteral("301")));
    cache.waitForWorkers();
    const QVariantMap stored = PlistCodec::readFile(root() + QStringLiteral("/live/301.plist"))->toMap();
    EXPECT_EQ(stored.value(QStringLiteral("title")).toString(), QStringLiteral("new"));
    EXPECT_FALSE(stored.contains(QStringLiteral("publishUrl")));

    // Success is "ret" 0, whatever "err" says beside it: an empty "err" updates the course.
    FakeCourseService::Answer emptyErr;
    emptyErr.data = QJsonObject{{QStringLiteral("title"), QStringLiteral("newer")}};
    emptyErr.more = QJsonObject{{QStringLiteral("err"), QString()}};
    service->setAnswer(QStringLiteral("Course.Get.Info"), emptyErr);
    done = false;
    cache.updateCourse(c, [&](const ZebCourseModelPtr &course) {
        got = course;
        done = true;
    });
    ASSERT_TRUE(TestEnv::waitFor([&] { return done; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(cache.getLiveCourseWithRoomID(301)->title, QStringLiteral("newer"));

    // A refusal, an answer about another room, or no answer at all gives nothing, and the
    // cached course stays as it is.
    FakeCourseService::Answer refused;
    refused.ret = 5;
    refused.err = QStringLiteral("no such course");
    refused.data = QJsonObject{{QStringLiteral("title"), QStringLiteral("ignored")}};
    FakeCourseService::Answer otherRoom;
    otherRoom.data = QJsonObject{{QStringLiteral("roomID"), 999999}, {QStringLiteral("title"), QStringLiteral("ignored")}};
    FakeCourseService::Answer otherRoomAsText;
    otherRoomAsText.data = QJsonObject{{QStringLiteral("roomID"), QStringLiteral("999999")}};
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    for (const auto &answer : {refused, otherRoom, otherRoomAsText, silent}) {
        service->setAnswer(QStringLiteral("Course.Get.Info"), answer);
        if (answer.noAnswer)
            shortRequestTimeOut();
        bool finished = false;
        cache.updateCourse(c, [&](const ZebCourseModelPtr &course) {
            EXPECT_FALSE(course);
            finished = true;
        });
        ASSERT_TRUE(TestEnv::waitFor([&] { return finished; }));
        EXPECT_EQ(cache.getLiveCourseWithRoomID(301)->title, QStringLiteral("newer"));
        EXPECT_EQ(cache.getLiveCourseWithRoomID(301)->roomID, 301);
    }
}

TEST_F(CoursePaging, RefreshCourseInfoCopiesTheVideoOfTheAskedRoom)
{
    struct Case {
        const char *name;
        bool published;
        qint64 cloudID;
        QJsonObject data;
        int ret;
        const char *err;
        bool answer;
        const char *askedID;
        bool ok;
        const char *error;
        const char *videoUrl;
        quint64 videoStatus;
    };
    const Case cases[] = {
        {"own room", true, 0, {{"videoUrl", "http://v/1.mp4"}, {"videoStatus", "1"}}, 0, "", true, "40", true, "", "http://v/1.mp4", 1},
        {"cloud room", true, 900, {{"videoUrl", "http://v/2.mp4"}, {"videoStatus", 2}}, 0, "", true, "900", true, "", "http://v/2.mp4", 2},
        {"empty url", false, 900, {{"videoUrl", ""}, {"videoStatus", 3}}, 0, "", true, "40", true, "", "old", 7},
        {"failed", false, 0, {}, 5, "", true, "40", false, "failed", "old", 7},
        {"failed with text", false, 0, {}, 5, "gone", true, "40", false, "gone", "old", 7},
        {"another room", false, 0, {{"roomID", 41}, {"videoUrl", "http://v/41.mp4"}}, 0, "", true, "40", false, "failed", "old", 7},
        {"timeout", false, 0, {}, 0, "", false, "40", false, "timeout", "old", 7},
    };
    for (const Case &c : cases) {
        service->clearRecords();
        FakeCourseService::Answer a;
        a.data = c.data;
        a.ret = c.ret;
        a.err = QString::fromUtf8(c.err);
        a.noAnswer = !c.answer;
        service->setAnswer(QStringLiteral("Course.Get.Info"), a);
        if (!c.answer)
            shortRequestTimeOut();

        auto model = std::make_shared<ZebCourseModel>();
        model->roomID = 40;
        model->zeb_local = true;
        model->publishStatus = c.published ? 1 : 99;
        model->zeb_cloudRoomID = c.cloudID;
        model->videoUrl = QStringLiteral("old");
        model->videoStatus = 7;
        bool done = false, ok = false;
        QString error;
        QVariantMap message;
        model->refreshCourseInfoWithCompleteBlock([&](bool o, const QString &e, const QVariantMap &m) {
            done = true;
            ok = o;
            error = e;
            message = m;
        });
        ASSERT_TRUE(TestEnv::waitFor([&] { return done; })) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.name;
        EXPECT_EQ(message.isEmpty(), !c.answer) << c.name;
        EXPECT_EQ(model->videoUrl, QString::fromUtf8(c.videoUrl)) << c.name;
        EXPECT_EQ(model->videoStatus, c.videoStatus) << c.name;
        EXPECT_EQ(valuesOf(service->requests(QStringLiteral("Course.Get.Info")).last()).value(QStringLiteral("roomID")),
                  QJsonValue(QString::fromUtf8(c.askedID)))
            << c.name;
    }
}
