// The course cache's files, drafts and live lists, with the signed-in user and the clock
// supplied by the test and no connection.
#include "Course/ZNCourseManager.h"

#include "Common/NotificationCenter.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "Common/ZNNotificationNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Env {
    std::optional<ZNCourseServices::User> user = ZNCourseServices::User{QStringLiteral("7"), QStringLiteral("12"), {}};
    qint64 now = 1700000000;
    bool open = false;
    // Answers every recorded-course page at once, with these courses.
    bool answerPages = false;
    QVariantList recordPage;

    ZNCourseServices services()
    {
        ZNCourseServices s = ZNCourseServices::standard();
        s.currentUser = [this] { return user; };
        s.isConnectionOpen = [this] { return open; };
        s.nowSeconds = [this] { return now; };
        s.getRecordPage = [this](const QString &, qint64, qint64, qint64, ZNCourseServices::Answer answer,
                                 ZNCourseServices::Timeout timeout) {
            if (!answerPages)
                return timeout();
            answer(true, {{QStringLiteral("v"), QVariantMap{{QStringLiteral("data"), recordPage}}}});
        };
        return s;
    }
};

QString root(const QString &uid = QStringLiteral("7"), const QString &classroom = QStringLiteral("12"))
{
    return TestEnv::dataDir() + QStringLiteral("/zeb_course/%1/%2").arg(uid, classroom);
}

QStringList readIds(const QString &file)
{
    QStringList ids;
    for (const QVariant &v : PlistCodec::readFile(file).value_or(QVariant()).toList())
        ids << v.toString();
    return ids;
}

QVariantMap readMap(const QString &file) { return PlistCodec::readFile(file).value_or(QVariant()).toMap(); }

ZebCourseModelPtr draft(qint64 roomID, quint64 publishStatus = 99)
{
    auto c = std::make_shared<ZebCourseModel>();
    c->zeb_local = true;
    c->liveType = 2;
    c->roomID = roomID;
    c->classroomID = 12;
    c->publishStatus = publishStatus;
    c->title = QStringLiteral("draft %1").arg(roomID);
    return c;
}

ZebCourseModelPtr live(qint64 roomID, quint64 status, qint64 startTime, qint64 startTimeEnable = 1)
{
    auto c = std::make_shared<ZebCourseModel>();
    c->liveType = 1;
    c->roomID = roomID;
    c->status = status;
    c->startTime = startTime;
    c->startTimeEnable = startTimeEnable;
    return c;
}

QStringList liveIds(ZNCourseManager &cache, quint64 status)
{
    QStringList ids;
    for (quint64 i = 0; i < cache.getLiveCourseCountWithStatus(status); ++i) {
        const auto c = cache.getLiveCourseWithIndex(i, status);
        ids << (c ? QString::number(c->roomID) : QStringLiteral("?"));
    }
    return ids;
}

// Every file below the test's temporary folder that lies outside its data root.
QStringList filesOutsideDataRoot()
{
    const QString data = QDir(TestEnv::dataDir()).canonicalPath();
    QStringList outside;
    QDirIterator it(QFileInfo(data).path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).canonicalFilePath();
        if (!path.startsWith(data + QLatin1Char('/')))
            outside << path;
    }
    return outside;
}

} // namespace

TEST(CourseCacheStorage, DraftsAreStoredPerUserAndClassroomWithoutTheStreamKey)
{
    Env env;
    ZNCourseManager cache(env.services());
    EXPECT_EQ(cache.localCourseFolder(), root() + QStringLiteral("/local"));

    auto a = draft(101);
    a->publishUrl = QStringLiteral("rtmp://host/live/secret-stream-key");
    auto b = draft(102);
    EXPECT_TRUE(cache.addLocalCourse(a));
    EXPECT_TRUE(cache.addLocalCourse(b));
    cache.waitForWorkers(); // the files are written on the cache's writer
    EXPECT_EQ(readIds(root() + QStringLiteral("/local/localCourse.plist")), QStringList({"102", "101"}));

    // Adding a listed draft again moves it to the front and reports that it was known.
    EXPECT_FALSE(cache.addLocalCourse(a));
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/local/localCourse.plist")), QStringList({"101", "102"}));

    const QVariantMap stored = readMap(root() + QStringLiteral("/local/101.plist"));
    EXPECT_EQ(stored.value(QStringLiteral("title")).toString(), QStringLiteral("draft 101"));
    EXPECT_EQ(stored.value(QStringLiteral("zeb_local")).toBool(), true);
    EXPECT_FALSE(stored.contains(QStringLiteral("publishUrl")));
    QFile raw(root() + QStringLiteral("/local/101.plist"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("secret-stream-key"));
    EXPECT_EQ(a->publishUrl, QStringLiteral("rtmp://host/live/secret-stream-key"));

    // Drafts that are not storable change nothing.
    auto unnumbered = draft(0);
    auto notLocal = draft(103);
    notLocal->zeb_local = false;
    EXPECT_FALSE(cache.addLocalCourse(unnumbered));
    EXPECT_FALSE(cache.addLocalCourse(notLocal));
    cache.saveLocalCourse(draft(104)); // not listed: not stored
    cache.waitForWorkers();
    EXPECT_EQ(cache.getLocalCourseCount(), 2);
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/local/104.plist")));

    // The cache keeps its own copy: editing the course handed in changes nothing until it
    // is saved. Saving keeps the place; the stored file follows the course.
    const ZebCourseModelPtr held = cache.getLocalCourseWithRoomID(102);
    b->title = QStringLiteral("renamed");
    EXPECT_EQ(cache.getLocalCourseWithRoomID(102)->title, QStringLiteral("draft 102"));
    cache.saveLocalCourse(b);
    EXPECT_EQ(cache.getLocalCourseWithRoomID(102)->title, QStringLiteral("renamed"));
    EXPECT_EQ(held->title, QStringLiteral("draft 102")); // a reader's snapshot stays whole
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/local/localCourse.plist")), QStringList({"101", "102"}));
    EXPECT_EQ(readMap(root() + QStringLiteral("/local/102.plist")).value(QStringLiteral("title")).toString(),
              QStringLiteral("renamed"));

    // A fresh cache of the same pair reads the drafts back from their files.
    ZNCourseManager again(env.services());
    ASSERT_EQ(again.getLocalCourseCount(), 2);
    EXPECT_EQ(again.getLocalCourseWithIndex(0)->roomID, 101);
    EXPECT_EQ(again.getLocalCourseWithRoomID(102)->title, QStringLiteral("renamed"));
    EXPECT_TRUE(again.getLocalCourseWithRoomID(101)->publishUrl.isEmpty());
    EXPECT_FALSE(again.getLocalCourseWithIndex(2));
}

TEST(CourseCacheStorage, ReloadFollowsTheUserAndDropsCoursesWhoseFileIsGone)
{
    Env env;
    // Indexes left by an earlier run: cloud id 2 and live id 21 lost their files.
    QDir().mkpath(root() + QStringLiteral("/cloud"));
    QDir().mkpath(root() + QStringLiteral("/live"));
    QDir().mkpath(root() + QStringLiteral("/local"));
    ASSERT_TRUE(PlistCodec::writeFile(root() + QStringLiteral("/cloud/cloudCourse.plist"), QVariantList{"3", "2", "1"}));
    ASSERT_TRUE(PlistCodec::writeFile(root() + QStringLiteral("/local/localCourse.plist"), QVariantList{"5", "6", "5"}));
    ASSERT_TRUE(PlistCodec::writeFile(root() + QStringLiteral("/live/liveCourses.plist"),
                                      QVariantList{QVariantList{}, QVariantList{"20", "21"}}));
    for (const char *f : {"/cloud/3.plist", "/cloud/1.plist", "/live/20.plist", "/local/5.plist"}) {
        ASSERT_TRUE(PlistCodec::writeFile(root() + QLatin1String(f),
                                          QVariantMap{{QStringLiteral("roomID"), QString::fromLatin1(f).section('/', 2).section('.', 0, 0).toLongLong()},
                                                      {QStringLiteral("liveType"), 1},
                                                      {QStringLiteral("status"), 1}}));
    }

    ZNCourseManager cache(env.services());
    EXPECT_EQ(cache.getRecordCourseCount(), 2);
    cache.waitForWorkers();
    EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), QStringList({"3", "1"}));
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(1), 1u);
    EXPECT_EQ(PlistCodec::readFile(root() + QStringLiteral("/live/liveCourses.plist"))->toList().at(1).toList(),
              QVariantList{"20"});
    // A local id without a file stays listed and yields nothing.
    EXPECT_EQ(cache.getLocalCourseCount(), 2);
    EXPECT_TRUE(cache.getLocalCourseWithIndex(0));
    EXPECT_FALSE(cache.getLocalCourseWithIndex(1));
    // A listed live course that has not been read is not in memory.
    EXPECT_FALSE(cache.getLiveCourseWithRoomID(20));
    EXPECT_TRUE(cache.getLiveCourseWithIndex(0, 1));
    EXPECT_TRUE(cache.getLiveCourseWithRoomID(20));

    // The same pair again changes nothing (the course read stays in memory).
    NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);
    EXPECT_TRUE(cache.getLiveCourseWithRoomID(20));

    // Another classroom: empty lists, its own folder; back again: the first classroom's lists.
    env.user->classroom = QStringLiteral("13");
    NotificationCenter::defaultCenter().post(ZNNotificationDidChangeUserInfo);
    EXPECT_EQ(cache.getRecordCourseCount(), 0);
    EXPECT_EQ(cache.getLocalCourseCount(), 0);
    EXPECT_EQ(cache.cloudCourseFolder(), root(QStringLiteral("7"), QStringLiteral("13")) + QStringLiteral("/cloud"));
    env.user->classroom = QStringLiteral("12");
    cache.reload();
    EXPECT_EQ(cache.getRecordCourseCount(), 2);

    // Signed out: the public cache.
    env.user.reset();
    cache.reload();
    EXPECT_EQ(cache.localCourseFolder(), TestEnv::dataDir() + QStringLiteral("/zeb_course/public/local"));
}

TEST(CourseCacheStorage, HostileIdsNeverBecomePathsOutsideTheDataRoot)
{
    Env env;
    const struct {
        const char *uid;
        const char *classroom;
    } users[] = {{"../x", "12"}, {"7", "a/b"}, {"", "12"}, {"7", ".."}, {"7", "12/../../.."}, {"-3", "12"}};
    qint64 nextID = 300;
    for (const auto &u : users) {
        env.user = ZNCourseServices::User{QString::fromLatin1(u.uid), QString::fromLatin1(u.classroom), {}};
        ZNCourseManager cache(env.services());
        EXPECT_EQ(cache.localCourseFolder(), TestEnv::dataDir() + QStringLiteral("/zeb_course/public/local"))
            << u.uid << " " << u.classroom;
        EXPECT_TRUE(cache.addLocalCourse(draft(nextID++)));
    }

    // Hostile entries in an index file are not taken as ids.
    env.user = ZNCourseServices::User{QStringLiteral("7"), QStringLiteral("12"), {}};
    QDir().mkpath(root() + QStringLiteral("/local"));
    ASSERT_TRUE(PlistCodec::writeFile(root() + QStringLiteral("/local/localCourse.plist"),
                                      QVariantList{"../x", "a/b", "", "../../../../escape", "0", "-4", "007", 8}));
    ZNCourseManager cache(env.services());
    EXPECT_EQ(cache.getLocalCourseCount(), 0);
    for (quint64 i = 0; i < 8; ++i)
        EXPECT_FALSE(cache.getLocalCourseWithIndex(i));
    EXPECT_FALSE(cache.getLocalCourseWithRoomID(-4));

    // A live course whose status is beyond the six lists is refused.
    cache.addLiveCourse(live(400, 9, 0));
    EXPECT_EQ(cache.getIndexOfLiveCourse(live(400, 9, 0)), -1);

    cache.waitForWorkers();
    EXPECT_EQ(filesOutsideDataRoot(), QStringList());
}

TEST(CourseCacheStorage, NewDraftIdsAreFreeAndDeletingADraftRemovesItsFolder)
{
    Env env;
    env.now = 1'700'123'456;
    ZNCourseManager cache(env.services());
    auto first = cache.createLocalCourse();
    EXPECT_TRUE(first->zeb_local);
    EXPECT_EQ(first->publishStatus, 99u);
    EXPECT_EQ(first->liveType, 2u);
    EXPECT_EQ(first->addtime, 1'700'123'456);
    EXPECT_EQ(first->roomID, 123'456);
    // The same second gives the same id until the first draft is listed.
    EXPECT_EQ(cache.createLocalCourse()->roomID, first->roomID);
    first->classroomID = 12;
    ASSERT_TRUE(cache.addLocalCourse(first));
    auto second = cache.createLocalCourse();
    EXPECT_EQ(second->roomID, first->roomID + 1);

    // A second that is a whole million gives no usable id 0.
    env.now = 1'701'000'000;
    EXPECT_EQ(cache.createLocalCourse()->roomID, 1);

    // Deleting a draft removes its file, its index entry and its course folder.
    const QString folder = first->courseFolder();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/plist")));
    cache.deleteLocalCourse(first);
    cache.waitForWorkers();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/local/%1.plist").arg(first->roomID)));
    EXPECT_EQ(readIds(root() + QStringLiteral("/local/localCourse.plist")), QStringList());
    EXPECT_FALSE(cache.containCourse(first));
}

TEST(CourseCacheStorage, LiveCoursesTakeTheirPlaceByStartTime)
{
    Env env;
    ZNCourseManager cache(env.services());
    // Coming courses: soonest first, courses without a start time before all others.
    cache.addLiveCourse(live(1, 1, 100));
    cache.addLiveCourse(live(2, 1, 300));
    cache.addLiveCourse(live(3, 1, 200));
    cache.addLiveCourse(live(4, 1, 0, 0));
    cache.addLiveCourse(live(5, 1, 200)); // equal start: before the listed one
    EXPECT_EQ(liveIds(cache, 1), QStringList({"4", "1", "5", "3", "2"}));

    // Ended courses: latest first.
    cache.addLiveCourse(live(10, 3, 100));
    cache.addLiveCourse(live(11, 3, 300));
    cache.addLiveCourse(live(12, 3, 200));
    EXPECT_EQ(liveIds(cache, 3), QStringList({"11", "12", "10"}));

    // A recorded course is no live course.
    auto recorded = live(13, 1, 50);
    recorded->liveType = 2;
    cache.addLiveCourse(recorded);
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(1), 5u);

    // A course that starts moves to the list of its new status; a course of the third
    // kind counts as live.
    ASSERT_TRUE(cache.getLiveCourseWithRoomID(3));
    auto moving = cache.getLiveCourseWithRoomID(3)->copy();
    moving->status = 2;
    moving->liveType = 3;
    cache.refreshLiveCourse(moving); // status changed: refresh stores nothing
    EXPECT_EQ(liveIds(cache, 1), QStringList({"4", "1", "5", "3", "2"}));
    cache.waitForWorkers();
    EXPECT_EQ(readMap(root() + QStringLiteral("/live/3.plist")).value(QStringLiteral("status")).toInt(), 1);
    cache.addLiveCourse(moving);
    EXPECT_EQ(liveIds(cache, 1), QStringList({"4", "1", "5", "2"}));
    EXPECT_EQ(liveIds(cache, 2), QStringList({"3"}));
    cache.waitForWorkers();
    EXPECT_EQ(readMap(root() + QStringLiteral("/live/3.plist")).value(QStringLiteral("status")).toInt(), 2);

    // The order survives a new cache over the same files.
    ZNCourseManager again(env.services());
    EXPECT_EQ(liveIds(again, 1), QStringList({"4", "1", "5", "2"}));
    EXPECT_EQ(liveIds(again, 3), QStringList({"11", "12", "10"}));

    EXPECT_TRUE(again.deleteLiveCourse(live(5, 1, 200)));
    EXPECT_EQ(liveIds(again, 1), QStringList({"4", "1", "2"}));
    again.waitForWorkers();
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/live/5.plist")));
}

TEST(CourseCacheStorage, MemoryTrimDropsUnpublishedDraftsButKeepsThoseBeingPublished)
{
    for (const quint64 publishStatus : {99u, 1u}) {
        Env env;
        env.open = true;
        env.answerPages = true;
        ZNCourseManager cache(env.services());
        for (qint64 id = 1; id <= 61; ++id)
            cache.addLocalCourse(draft(id, publishStatus));

        // The trim runs with the next page check.
        std::atomic_bool answered = false;
        cache.getCoursesWithStartIndex(0, 30, true, [&](bool, qint64) { answered = true; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return bool(answered); }));
        cache.waitForWorkers();

        int inMemory = 0;
        for (qint64 id = 1; id <= 61; ++id)
            inMemory += cache.containCourse(draft(id)) ? 1 : 0;
        EXPECT_EQ(inMemory, publishStatus == 99 ? 60 : 61) << "publishStatus " << publishStatus;
        // The oldest use goes first.
        if (publishStatus == 99) {
            EXPECT_FALSE(cache.containCourse(draft(1)));
        }
        // Whatever left memory is still listed and read back from its file.
        EXPECT_EQ(cache.getLocalCourseWithRoomID(1)->title, QStringLiteral("draft 1"));
    }
}

TEST(CourseCacheStorage, PushOfAPublishedDraftDeletesItOnlyWithCodeZero)
{
    Env env;
    ZNCourseManager cache(env.services());
    auto publishing = draft(501, 1);
    publishing->zeb_cloudRoomID = 9001;
    ASSERT_TRUE(cache.addLocalCourse(publishing));
    ASSERT_TRUE(QDir().mkpath(publishing->courseFolder()));

    auto push = [](qint64 roomID, const QVariant &code) {
        QVariantMap data{{QStringLiteral("roomID"), QString::number(roomID)}};
        if (code.isValid())
            data.insert(QStringLiteral("code"), code);
        const QVariantMap element{{QStringLiteral("type"), 40}, {QStringLiteral("data"), data}};
        NotificationCenter::defaultCenter().post(
            ZNNotificationPushZebMessage,
            {{QStringLiteral("C"), QStringLiteral("Rooms.Push.Message")},
             {QStringLiteral("v"), QVariantMap{{QStringLiteral("data"), QVariantList{element}}}}});
    };

    push(9001, 1);
    push(501, 0); // the draft's own id is not its cloud id
    EXPECT_EQ(cache.getLocalCourseCount(), 1);
    cache.waitForWorkers();
    EXPECT_TRUE(QFileInfo::exists(publishing->courseFolder()));

    push(9001, QVariant()); // no code counts as 0
    EXPECT_EQ(cache.getLocalCourseCount(), 0);
    cache.waitForWorkers();
    EXPECT_FALSE(QFileInfo::exists(publishing->courseFolder()));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/local/501.plist")));
}

TEST(CourseCacheStorage, AServiceRecordHoldingNulIsStoredWithTheCharacterReplaced)
{
    // A property list cannot hold U+0000; refusing the file would lose the whole course.
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    const QString kept = QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b");
    const struct {
        const char *what;
        QVariantMap fields;
        const char *changedKey; // whose text comes back with U+FFFD
    } cases[] = {
        {"title", {{QStringLiteral("title"), nul}}, "title"},
        {"teacher's introduction", {{QStringLiteral("teacherIntro"), nul}, {QStringLiteral("title"), QStringLiteral("t")}},
         "teacherIntro"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        env.open = true;
        env.answerPages = true;
        QVariantMap record{{QStringLiteral("roomID"), 51}, {QStringLiteral("liveType"), 2},
                           {QStringLiteral("status"), 3},  {QStringLiteral("teacher"), QStringLiteral("王老师")},
                           {QStringLiteral("coverUrl"), QStringLiteral("https://cdn.orvalis.example/c.jpg")}};
        record.insert(c.fields);
        env.recordPage = {record, QVariantMap{{QStringLiteral("roomID"), 50}, {QStringLiteral("liveType"), 2},
                                              {QStringLiteral("status"), 3}, {QStringLiteral("title"), QStringLiteral("plain")}}};
        {
            ZNCourseManager cache(env.services());
            std::atomic_bool answered = false;
            cache.getCoursesWithStartIndex(0, 30, true, [&](bool, qint64) { answered = true; });
            ASSERT_TRUE(TestEnv::waitFor([&] { return bool(answered); }));
            cache.waitForWorkers();
        }

        const QVariantMap stored = readMap(root() + QStringLiteral("/cloud/51.plist"));
        ASSERT_FALSE(stored.isEmpty()) << "the course's file was not written";
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            const QVariant expected = it.key() == QLatin1String(c.changedKey) ? QVariant(kept) : it.value();
            EXPECT_EQ(stored.value(it.key()).toString(), expected.toString()) << qPrintable(it.key());
        }
        EXPECT_EQ(readIds(root() + QStringLiteral("/cloud/cloudCourse.plist")), QStringList({"51", "50"}));

        // A fresh cache reads the course back from its file.
        ZNCourseManager again(env.services());
        ASSERT_EQ(again.getRecordCourseCount(), 2);
        const ZebCourseModelPtr course = again.getRecordCourseWithIndex(0);
        ASSERT_TRUE(course);
        EXPECT_EQ(course->roomID, 51);
        EXPECT_EQ(course->teacher, QStringLiteral("王老师"));
        EXPECT_EQ(QString(course->title + course->teacherIntro).count(QChar(0xFFFD)), 1);
        QDir(root()).removeRecursively();
    }
}

