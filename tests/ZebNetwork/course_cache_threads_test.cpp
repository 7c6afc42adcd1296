// The course cache shared between the GUI thread and workers: pages merge on the GUI thread
// while workers read, files are written on the cache's writer thread, and a classroom
// change reported by the service moves the cache to the new classroom.
#include "Course/ZNCourseManager.h"

#include "MemoryCredentialStore.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "WebSocketTestKit.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPage = 30;

QString root(const QString &classroom)
{
    return TestEnv::dataDir() + QStringLiteral("/zeb_course/7/") + classroom;
}

// One page of recorded courses whose every field carries the page's version, so that a
// course mixing two versions is seen at once.
QVariantMap pageAnswer(qint64 version)
{
    QVariantList data;
    for (qint64 i = 0; i < kPage; ++i) {
        const qint64 roomID = 1000 - i;
        data.append(QVariantMap{{QStringLiteral("roomID"), roomID},
                                {QStringLiteral("liveType"), 2},
                                {QStringLiteral("status"), 3},
                                {QStringLiteral("startTime"), version},
                                {QStringLiteral("title"), QStringLiteral("room %1 version %2").arg(roomID).arg(version)},
                                {QStringLiteral("intro"), QString(64, QLatin1Char(char('a' + version % 26)))}});
    }
    return {{QStringLiteral("v"), QVariantMap{{QStringLiteral("data"), data}}}};
}

bool isWhole(const ZebCourseModel &c)
{
    return c.title == QStringLiteral("room %1 version %2").arg(c.roomID).arg(c.startTime)
           && c.intro == QString(64, QLatin1Char(char('a' + c.startTime % 26)));
}

// A signed-in user in classroom 12, an open connection, and a service that answers every
// page of recorded courses at once with a new version of the same 30 courses.
ZNCourseServices pageServices(std::atomic<qint64> &version)
{
    ZNCourseServices s = ZNCourseServices::standard();
    s.currentUser = [] {
        return std::optional(ZNCourseServices::User{QStringLiteral("7"), QStringLiteral("12"), QString()});
    };
    s.isConnectionOpen = [] { return true; };
    s.getRecordPage = [&version](const QString &, qint64, qint64, qint64, ZNCourseServices::Answer answer,
                                 ZNCourseServices::Timeout) { answer(true, pageAnswer(++version)); };
    return s;
}

// Asks for the first page again and waits for the answer; true when it came on the GUI thread.
bool loadFirstPage(ZNCourseManager &cache)
{
    bool answered = false, onGui = false;
    cache.getCoursesWithStartIndex(0, kPage, true, [&](bool, qint64) {
        answered = true;
        onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(TestEnv::waitFor([&] { return answered; }));
    return answered && onGui;
}

} // namespace

TEST(CourseCacheThreads, WorkersReadWholeCoursesWhilePagesMergeOnTheGuiThread)
{
    std::atomic<qint64> version = 0;
    ZNCourseManager cache(pageServices(version));
    ASSERT_TRUE(loadFirstPage(cache));

    std::atomic_bool stop = false;
    std::atomic<int> reads = 0, broken = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                for (quint64 i = 0; i < kPage; ++i) {
                    const ZebCourseModelPtr course = cache.getRecordCourseWithIndex(i);
                    if (!course)
                        continue;
                    ++reads;
                    // The snapshot stays whole however long it is held.
                    if (!isWhole(*course) || (std::this_thread::yield(), !isWhole(*course)))
                        ++broken;
                }
            }
        });
    }
    for (int round = 0; round < 2000 && !broken; ++round)
        ASSERT_TRUE(loadFirstPage(cache)) << "round " << round;
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(broken, 0);
    EXPECT_GT(reads, 0);

    // The files hold the last merged page, whole.
    cache.waitForWorkers();
    EXPECT_FALSE(cache.hasPendingWrites());
    const QVariantMap stored =
        PlistCodec::readFile(root(QStringLiteral("12")) + QStringLiteral("/cloud/1000.plist")).value_or(QVariant()).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("startTime")).toLongLong(), version.load());
    EXPECT_EQ(stored.value(QStringLiteral("title")).toString(), QStringLiteral("room 1000 version %1").arg(version.load()));
}

TEST(CourseCacheThreads, PageMergesReturnBeforeASlowDiskHasWrittenTheirFiles)
{
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    std::atomic<int> waiting = 0;
    auto openGate = [&] {
        std::lock_guard lock(gateMutex);
        open = true;
        gateOpened.notify_all();
    };

    std::atomic<qint64> version = 0;
    ZNCourseServices services = pageServices(version);
    services.writeFile = [&](const QString &path, const QVariant &value, QString *error) {
        ++waiting;
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
        return PlistCodec::writeFile(path, value, error);
    };
    // Made after the cache, so it goes first and opens the gate before the cache waits for
    // its writer, whatever the test's outcome.
    struct OpenAtEnd {
        std::function<void()> fn;
        ~OpenAtEnd() { fn(); }
    };
    ZNCourseManager cache(services);
    OpenAtEnd openAtEnd{openGate};

    ASSERT_TRUE(loadFirstPage(cache)) << "the merge answered on the GUI thread while the disk is stuck";
    const QString cloud = root(QStringLiteral("12")) + QStringLiteral("/cloud");
    ASSERT_TRUE(TestEnv::waitFor([&] { return waiting > 0; }));
    EXPECT_TRUE(cache.hasPendingWrites());
    EXPECT_FALSE(QFile::exists(cloud + QStringLiteral("/1000.plist")));
    EXPECT_FALSE(QFile::exists(cloud + QStringLiteral("/cloudCourse.plist")));
    // Readers see the merged page while its files are still on their way.
    EXPECT_EQ(cache.getRecordCourseCount(), kPage);
    const ZebCourseModelPtr first = cache.getRecordCourseWithIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, QStringLiteral("room 1000 version 1"));

    // A second merge while the disk is still stuck returns as well.
    ASSERT_TRUE(loadFirstPage(cache));
    EXPECT_EQ(cache.getRecordCourseWithIndex(0)->title, QStringLiteral("room 1000 version 2"));

    // The files appear once the disk moves again, with the newest content.
    openGate();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cache.hasPendingWrites(); }));
    EXPECT_EQ(PlistCodec::readFile(cloud + QStringLiteral("/1000.plist")).value_or(QVariant()).toMap().value(
                  QStringLiteral("title")),
              QStringLiteral("room 1000 version 2"));
    EXPECT_EQ(PlistCodec::readFile(cloud + QStringLiteral("/cloudCourse.plist")).value_or(QVariant()).toList().size(),
              kPage);
}

TEST(CourseCacheThreads, ClassroomChangeFromTheServiceMovesTheCacheToTheNewClassroom)
{
    using namespace WebSocketTestKit;
    FakeCourseService service;
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    ASSERT_TRUE(connectTo(connection, service));

    ZNUserInfoMgr::Options options;
    options.refreshIntervalMs = 600000;
    options.credentialStore = std::make_shared<MemoryCredentialStore>();
    ZNUserInfoMgr users(options);
    ZNUserInfoMgr::setInstance(&users);
    struct Uninstall {
        ~Uninstall()
        {
            ZNUserInfoMgr::setInstance(nullptr);
            ZNWebSocketMgr::standard().close();
        }
    } uninstall;

    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = QStringLiteral("7");
    user->token = QStringLiteral("tok-7");
    user->classroom = QStringLiteral("12");
    user->classroominfo = ZebClassroomInfo::fromJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("12")}});
    users.setUserInfo(user);

    ZNCourseManager cache; // the standard services: the shared user holder and connection
    EXPECT_EQ(cache.cloudCourseFolder(), root(QStringLiteral("12")) + QStringLiteral("/cloud"));

    FakeCourseService::Answer room;
    room.data = QJsonObject{{QStringLiteral("id"), QStringLiteral("13")}, {QStringLiteral("title"), QStringLiteral("New")}};
    service.setAnswer(QStringLiteral("Course.Room.Info"), room);
    FakeCourseService::Answer page;
    page.data = QJsonArray{QJsonObject{{QStringLiteral("roomID"), 501}, {QStringLiteral("liveType"), 2},
                                       {QStringLiteral("status"), 3}, {QStringLiteral("title"), QStringLiteral("new room")}}};
    service.setAnswer(QStringLiteral("Course.Get.Items"), page);

    users.refreshClassroomInfo();
    ASSERT_TRUE(TestEnv::waitFor(
        [&] { return cache.cloudCourseFolder() == root(QStringLiteral("13")) + QStringLiteral("/cloud"); }));

    ASSERT_TRUE(loadFirstPage(cache));
    const auto asked = service.requests(QStringLiteral("Course.Get.Items"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("classroomID")),
              QJsonValue(QStringLiteral("13")));
    cache.waitForWorkers();
    EXPECT_TRUE(QFile::exists(root(QStringLiteral("13")) + QStringLiteral("/cloud/501.plist")));
    EXPECT_FALSE(QFile::exists(root(QStringLiteral("12")) + QStringLiteral("/cloud/501.plist")));

    const QVariantMap saved = PlistCodec::readFile(users.userInfoPlist()).value_or(QVariant()).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("classroom")).toString(), QStringLiteral("13"));
}
