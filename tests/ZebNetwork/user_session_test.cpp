/*
 * Follows a signed-in user through session refresh, classroom refresh, sign-out and restart, using
 * a scripted course service and an in-memory credential store. A test scripts the answers, calls
 * the user manager, waits until the requests have settled, and then looks at the user, the
 * notifications, the saved file and the store. The socket manager is one shared instance, so each
 * test closes and reconnects it. Signing in on an open connection sends a session refresh of its
 * own, which the tests must wait for or count.
 */
#include "MemoryCredentialStore.h"
#include "WebSocketTestKit.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// These tests read the file log, which the library writes to through the message handler.
static testing::Environment *const kLogRouting =
    testing::AddGlobalTestEnvironment(new WebSocketTestKit::FileLogRouting);

using namespace WebSocketTestKit;
using Answer = FakeCourseService::Answer;

namespace {

// A recognisable text, so that saved files and logs can be searched for it.
const QString kToken = QStringLiteral("tok-abc-123");
const QString kSession = QStringLiteral("User.Post.Session");
const QString kRoomInfo = QStringLiteral("Course.Room.Info");

// Without further arguments the answer carries an empty data object and no error text, so the code
// alone tells success from failure.
Answer answer(int ret, const QJsonValue &data = QJsonObject(), const QString &err = QString())
{
    Answer a;
    a.ret = ret;
    a.data = data;
    a.err = err;
    return a;
}

QJsonObject classroomJson()
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("42")}, {QStringLiteral("title"), QStringLiteral("Room")}};
}

// A new object on every call, so a test can change one without touching another. The classroom
// number and the classroom details both say 42, the state from which the classroom tests start.
std::shared_ptr<ZebUserInfoModel> signedInUser()
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = QStringLiteral("1001");
    user->token = kToken;
    user->nick = QStringLiteral("Teacher");
    user->classroom = QStringLiteral("42");
    user->classroominfo = ZebClassroomInfo::fromJson(classroomJson());
    return user;
}

// A missing file reads as empty, and a check that some text is absent would pass on it. Several
// tests therefore look for a known text in the same file first.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UserSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service has to be listening before the manager can connect to it.
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        mgr.close(); // a connection left by an earlier test must not count as open
        // The real request time-out: a short one could end answered requests on a slow machine.
        ASSERT_TRUE(connectTo(mgr, service));
    }
    void TearDown() override { ZNWebSocketMgr::standard().close(); }

    std::unique_ptr<ZNUserInfoMgr> makeHolder()
    {
        ZNUserInfoMgr::Options options;
        // Ten minutes, far longer than a test, so the periodic refresh adds no requests to the
        // counts.
        options.refreshIntervalMs = 600000; // only the immediate refresh of a start
        // Short enough for a test to wait for the classroom request that follows a restore.
        options.classroomRefreshDelayMs = 10;
        options.credentialStore = store;
        return std::make_unique<ZNUserInfoMgr>(options);
    }

    // A holder with a signed-in user. Signing in on an open connection refreshes the session at
    // once; that refresh gets the default (successful) answer, so a test scripts the ones after it.
    std::unique_ptr<ZNUserInfoMgr> signedInHolder()
    {
        // Replaces whatever an earlier case scripted, which could otherwise make the sign-in
        // itself fail.
        service.setAnswer(kSession, Answer());
        auto holder = makeHolder();
        holder->setUserInfo(signedInUser());
        EXPECT_TRUE(settled(kSession, 1)) << "signing in refreshes the session";
        // From here on the counts cover just what the test causes: settled(kSession, 1) means its
        // own first refresh.
        service.clearRecords();
        return holder;
    }

    // A holder that has restored the stored user (as the application's start does).
    std::unique_ptr<ZNUserInfoMgr> restoredHolder()
    {
        auto holder = makeHolder();
        bool restored = false;
        // Connected before the restore starts, so that its end cannot be missed.
        QObject::connect(holder.get(), &ZNUserInfoMgr::storedUserRestored, holder.get(), [&] { restored = true; });
        holder->restoreStoredUser();
        EXPECT_TRUE(TestEnv::waitFor([&] { return restored; }));
        return holder;
    }

    // Waits until `count` requests of `command` went out and every answer was handled.
    bool settled(const QString &command, int count)
    {
        // Both halves are needed. The service counts a request before the client has handled the
        // answer, so the count alone would be reached too early. The count must match exactly: one
        // request too many lets the wait run out instead of passing.
        return TestEnv::waitFor([&] {
            return service.requestCount(command) == count && ZNWebSocketMgr::standard().pendingRequestCount() == 0;
        });
    }

    FakeCourseService service;
    // Handed to every holder of a test, so a second holder finds the token the first one stored. A
    // test may put another store here before it makes its next holder.
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

} // namespace

// Some codes end the session at once, others are counted until three in a row. Each case plays a
// list of answers and checks after every single one whether the invalid notification has been
// sent.
TEST_F(UserSession, RejectedSessionsAreDeclaredInvalidByCodeOrAfterThreeFailuresInARow)
{
    struct Case {
        const char *name;
        QList<int> rets;
        int invalidAfter; // 1-based answer that declares the session invalid; 0: never
    };
    // The third list runs the count through 1, 2, 0, 1, 2, so it never reaches three and ends at
    // 2. The err text case does the same, its middle answer being a success in spite of the text.
    const QList<Case> cases = {
        {"code 2 at once", {2}, 1},
        {"code -999999 at once", {-999999}, 1},
        {"two failures then a success reset the count", {5, 5, 0, 5, 5}, 0},
        {"three failures in a row", {5, 5, 5}, 3},
        // Success is decided by "ret" alone, as for every other answer.
        {"an err text beside ret 0 is a success", {5, 5, -1, 5, 5}, 0},
        // -2: "ret" is the text "abc"; -3: "ret" is 0.5. Neither is 0.
        {"codes that cannot be read are failures", {-2, -3, -2}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        QList<Answer> answers;
        for (int ret : c.rets) {
            // The codes -1, -2 and -3 are markers of this table and are not sent: -1 becomes code
            // 0 with an error text, and the other two have their "ret" replaced just below.
            Answer a = ret == -1 ? answer(0, QJsonObject(), QStringLiteral("bad")) : answer(ret);
            if (ret == -2)
                a.more.insert(QStringLiteral("ret"), QStringLiteral("abc"));
            if (ret == -3)
                a.more.insert(QStringLiteral("ret"), 0.5);
            answers.append(a);
        }
        auto holder = signedInHolder();
        // Scripted after signing in, since the refresh sent by the sign-in would otherwise use up
        // the first answer.
        service.setAnswers(kSession, answers);
        NotificationRecorder seen({ZNNotificationUserInfoInvalidate});

        // Starting sends the first request at once; the loop asks for the later ones itself, as
        // the timer will not fire in time.
        holder->startRefreshSession();
        for (int i = 1; i <= c.rets.size(); ++i) {
            if (i > 1)
                holder->refresheSession();
            ASSERT_TRUE(settled(kSession, i));
            const bool invalid = c.invalidAfter != 0 && i >= c.invalidAfter;
            // Checked after each answer, so an announcement that comes too early fails as well as
            // a missing one. With {5, 5, 5} the expected counts are 0, 0, 1.
            EXPECT_EQ(seen.count(ZNNotificationUserInfoInvalidate), invalid ? 1 : 0) << "after answer " << i;
            if (invalid)
                break;
        }
        // An invalid session also ends the periodic refresh; a session still valid keeps its
        // failure count at 2.
        if (c.invalidAfter != 0)
            EXPECT_TRUE(TestEnv::waitFor([&] { return !holder->isRefreshingSession(); })) << "refresh timer stopped";
        else
            EXPECT_EQ(holder->errorCount(), 2);
    }
}

TEST_F(UserSession, SuccessfulRefreshMergesTheUserButKeepsTheStoredClassroom)
{
    // The answer renames the user and names classroom 99, while the stored user is in 42. The nick
    // must be taken over and the classroom details must not.
    const QJsonObject data{
        {QStringLiteral("nick"), QStringLiteral("Renamed")},
        {QStringLiteral("classroominfo"), QJsonObject{{QStringLiteral("id"), QStringLiteral("99")}}},
        {QStringLiteral("otherDeviceLogin"),
         QJsonObject{{QStringLiteral("isLogin"), false}, {QStringLiteral("liveStatus"), true}}}};
    // Nobody is logged in or live elsewhere, so the second answer must not repeat the other-device
    // notice. In the first answer "liveStatus" alone was enough to cause it.
    const QJsonObject quiet{
        {QStringLiteral("otherDeviceLogin"),
         QJsonObject{{QStringLiteral("isLogin"), false}, {QStringLiteral("liveStatus"), false}}}};
    auto holder = signedInHolder();
    service.setAnswers(kSession, {answer(0, data), answer(0, quiet)});
    NotificationRecorder seen({ZNNotificationDidChangeUserInfo, ZNNotificationOtherUserLoggedIn});

    holder->refresheSession();
    ASSERT_TRUE(settled(kSession, 1));
    const auto user = holder->userInfo();
    EXPECT_EQ(user->nick, QStringLiteral("Renamed"));
    ASSERT_TRUE(user->classroominfo.has_value());
    EXPECT_EQ(user->classroominfo->ID, QStringLiteral("42"));
    EXPECT_EQ(user->classroominfo->title, QStringLiteral("Room"));
    EXPECT_EQ(seen.count(ZNNotificationOtherUserLoggedIn), 1);
    EXPECT_EQ(seen.count(ZNNotificationDidChangeUserInfo), 0) << "the stored user itself was merged";
    const QByteArray file = readAll(holder->userInfoPlist());
    EXPECT_TRUE(file.contains("Renamed")) << "the merged user is saved";
    EXPECT_FALSE(file.contains(kToken.toUtf8()));

    holder->refresheSession();
    ASSERT_TRUE(settled(kSession, 2));
    EXPECT_EQ(seen.count(ZNNotificationOtherUserLoggedIn), 1);

    // The token does travel in the refresh request, although the file checked above must not hold
    // it.
    const QJsonObject sent = service.requests(kSession).first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("uID")), QJsonValue(QStringLiteral("1001")));
    EXPECT_EQ(sent.value(QStringLiteral("token")), QJsonValue(kToken));
}

TEST_F(UserSession, ParkedRequestsEndOnInvalidationAndSignOutAndAreNeverSentAgain)
{
    // This code makes the client park the request instead of completing it, to wait for a working
    // session.
    service.setAnswer(QStringLiteral("Course.Get.Info"), answer(1001));
    auto holder = signedInHolder();
    // The first answer ends the session; the second belongs to the user who signs in at the end.
    service.setAnswers(kSession, {answer(2), answer(0)});
    int timeouts = 0, completions = 0;
    // Both callbacks are counted, since a parked request that is given up must end through the
    // time-out callback and not through completion.
    auto park = [&] {
        ZNAPIHelper::getCourseInfo(
            QStringLiteral("9"), [&](const ZNRequestItem &, bool, const QVariantMap &) { ++completions; },
            [&](const ZNRequestItem &) { ++timeouts; });
    };
    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();

    park();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.parkedRequestCount() == 1; }));
    holder->refresheSession(); // answered with 2: the session is invalid
    ASSERT_TRUE(TestEnv::waitFor([&] { return timeouts == 1; }));
    EXPECT_EQ(mgr.parkedRequestCount(), 0);

    park();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.parkedRequestCount() == 1; }));
    // Signing out is the second way to end a parked request, this time without any answer from the
    // service.
    holder->setUserInfo(nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return timeouts == 2; }));
    EXPECT_EQ(mgr.parkedRequestCount(), 0);

    // A later user's successful session sends none of them again.
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    holder->setUserInfo(signedInUser()); // refreshes the session at once
    // Two session requests in total: the refresh that was rejected and the one sent by the new
    // sign-in.
    ASSERT_TRUE(settled(kSession, 2));
    ASSERT_TRUE(flushed());
    // One sending for each call of park(); a third would mean that an ended request went out
    // again.
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 2);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(timeouts, 2);
}

TEST_F(UserSession, StoredUserIsRestoredWithItsTokenFromTheCredentialStoreOnly)
{
    {
        // The first holder lives just in this block, like an earlier run of the application. What
        // the second one knows must come from the file and the store.
        auto holder = makeHolder();
        EXPECT_FALSE(holder->isLogined());
        holder->setUserInfo(signedInUser());
        const QByteArray file = readAll(holder->userInfoPlist());
        EXPECT_TRUE(file.contains("Teacher"));
        EXPECT_FALSE(file.contains(kToken.toUtf8())) << "the token never goes to the file";
        EXPECT_EQ(store->value(ZNUserInfoMgr::kTokenKey), kToken);
        // Waited for and then cleared, so that the first holder's refresh is not counted for the
        // second one.
        ASSERT_TRUE(settled(kSession, 1));
        service.clearRecords();
    }

    NotificationRecorder seen({ZNNotificationDidChangeUserInfo});
    auto holder = makeHolder();
    // Returns before the store has answered. Until then the holder is restoring and signed out,
    // and the announcement comes later, from the event loop.
    holder->restoreStoredUser();
    EXPECT_TRUE(holder->isRestoring());
    EXPECT_FALSE(holder->isLogined()) << "signed out until the credential store answers";
    EXPECT_EQ(seen.count(ZNNotificationDidChangeUserInfo), 0) << "nothing is announced within the call";
    ASSERT_TRUE(TestEnv::waitFor([&] { return !holder->isRestoring(); }));
    ASSERT_TRUE(holder->isLogined());
    EXPECT_EQ(holder->userInfo()->token, kToken);
    // The classroom details come from the file, the token from the store; the restored user is put
    // together from both.
    EXPECT_EQ(holder->userInfo()->classroominfo->title, QStringLiteral("Room"));
    EXPECT_EQ(seen.count(ZNNotificationDidChangeUserInfo), 1) << "restoring announces the user";
    EXPECT_TRUE(settled(kRoomInfo, 1)) << "the classroom is fetched shortly after start";

    // The credential store answers after the connection opened (as at a real start): the
    // restored user's session is refreshed at once and then kept alive.
    ASSERT_TRUE(settled(kSession, 1));
    EXPECT_TRUE(holder->isRefreshingSession());

    seen.clear();
    holder->setUserInfo(nullptr);
    EXPECT_EQ(seen.count(ZNNotificationDidChangeUserInfo), 1);
    EXPECT_FALSE(store->value(ZNUserInfoMgr::kTokenKey).has_value());
    // After signing out the file still exists and can be read, but holds an empty object.
    const auto emptied = ZNModelFile::read(holder->userInfoPlist());
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->isEmpty());
    holder->setUserInfo(nullptr);
    EXPECT_EQ(seen.count(ZNNotificationDidChangeUserInfo), 2) << "signing out twice still announces";

    // Another start after the sign-out finds no user to restore.
    EXPECT_FALSE(restoredHolder()->isLogined());
}

TEST_F(UserSession, UserSetWhileTheStoreIsAnsweringWinsOverTheStoredOne)
{
    // A holder that lives for this one statement; it leaves a stored user and token behind for the
    // next holder.
    makeHolder()->setUserInfo(signedInUser());
    auto holder = makeHolder();
    holder->restoreStoredUser();
    // Differs from the stored user in both identifier and token, so the checks show which of the
    // two won.
    auto other = signedInUser();
    other->uID = QStringLiteral("2002");
    other->token = QStringLiteral("tok-newer");
    holder->setUserInfo(other); // signed in by hand before the store answered
    ASSERT_TRUE(TestEnv::waitFor([&] { return !holder->isRestoring(); }));
    EXPECT_EQ(holder->userInfo()->uID, QStringLiteral("2002"));
    // The late answer must not write the older token back over the newer one either.
    EXPECT_EQ(store->value(ZNUserInfoMgr::kTokenKey), QStringLiteral("tok-newer"));
}

TEST_F(UserSession, OldFileWithTokenIsMigratedAndNoStoreMeansNotKeptSignedIn)
{
    // Written before any holder exists, so the path is spelled out here instead of being asked
    // from one.
    const QString plist = QDir(TestEnv::dataDir()).filePath(QStringLiteral("userInfo/userInfo.plist"));
    QJsonObject old = signedInUser()->toJson();
    // A token other than the usual one, which ties the checks below to this file and not to a
    // sign-in.
    old.insert(QStringLiteral("token"), QStringLiteral("old-token-777"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(plist).path()));
    ASSERT_TRUE(ZNModelFile::write(plist, old));

    {
        auto holder = restoredHolder();
        ASSERT_TRUE(holder->isLogined());
        EXPECT_EQ(holder->userInfo()->token, QStringLiteral("old-token-777"));
        // Restoring moves the token: it ends up in the store, and the file is written again
        // without it while the rest of the user stays.
        EXPECT_EQ(store->value(ZNUserInfoMgr::kTokenKey), QStringLiteral("old-token-777"));
        const QByteArray file = readAll(plist);
        EXPECT_TRUE(file.contains("Teacher"));
        EXPECT_FALSE(file.contains("old-token-777")) << "the migrated file no longer holds the token";
    }

    auto unavailable = std::make_shared<MemoryCredentialStore>();
    unavailable->setAvailable(false);
    // makeHolder() passes on this member, so the holders made from here on get the store that is
    // unavailable.
    store = unavailable;
    auto holder = restoredHolder();
    EXPECT_FALSE(holder->isLogined()) << "without a credential store the session is not kept";
    holder->setUserInfo(signedInUser());
    EXPECT_FALSE(readAll(plist).contains(kToken.toUtf8())) << "and never falls back to the file";
}

// The request counts in this test run on without being cleared: 4 after the failed round, 5 after
// the unchanged answer, 7 after the changed one.
TEST_F(UserSession, ClassroomRefreshRetriesThreeTimesAndAnnouncesOnlyChanges)
{
    auto holder = makeHolder();
    holder->setUserInfo(signedInUser());
    NotificationRecorder seen({ZNNotificationDidChangeClassroom});

    // Set as the answer to every request, so the first try and all the retries fail.
    service.setAnswer(kRoomInfo, answer(5));
    holder->refreshClassroomInfo();
    ASSERT_TRUE(settled(kRoomInfo, 4));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kRoomInfo), 4) << "one try and three retries";
    EXPECT_EQ(service.requests(kRoomInfo).first().envelope.value(QStringLiteral("v")).toObject(),
              QJsonObject({{QStringLiteral("classroomID"), QStringLiteral("42")}}));

    service.setAnswer(kRoomInfo, answer(0, classroomJson()));
    holder->refreshClassroomInfo();
    ASSERT_TRUE(settled(kRoomInfo, 5));
    EXPECT_EQ(seen.count(ZNNotificationDidChangeClassroom), 0) << "same classroom";

    QJsonObject other = classroomJson();
    // Sent as a number, while the user is expected to hold the text "43".
    other.insert(QStringLiteral("id"), 43);
    other.insert(QStringLiteral("title"), QStringLiteral("Other"));
    // The first try fails and its retry succeeds, which adds two requests and gives exactly one
    // announcement.
    service.setAnswers(kRoomInfo, {answer(5), answer(0, other)});
    holder->refreshClassroomInfo();
    ASSERT_TRUE(settled(kRoomInfo, 7));
    EXPECT_EQ(seen.count(ZNNotificationDidChangeClassroom), 1);
    EXPECT_EQ(holder->userInfo()->classroom, QStringLiteral("43"));
    EXPECT_EQ(holder->userInfo()->classroominfo->title, QStringLiteral("Other"));
    const auto saved = ZNModelFile::read(holder->userInfoPlist());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->value(QStringLiteral("classroom")).toString(), QStringLiteral("43"))
        << "the new classroom is saved like any change of the user";
}

// A session or classroom answer asked for before the teacher switched classrooms describes
// the classroom left: it never takes the user back there, and the rest of it still counts.
TEST_F(UserSession, AnswersAskedBeforeAClassroomSwitchKeepTheNewClassroom)
{
    // Both refreshes go through the same steps, so the method to call is kept in the table as a
    // member pointer.
    const struct {
        const char *name;
        QString command;
        void (ZNUserInfoMgr::*ask)();
        QJsonObject data;
        QString nick; // the nick after the answer
    } cases[] = {
        {"session refresh", kSession, &ZNUserInfoMgr::refresheSession,
         QJsonObject{{QStringLiteral("classroom"), QStringLiteral("42")}, {QStringLiteral("nick"), QStringLiteral("Renamed")}},
         QStringLiteral("Renamed")},
        {"classroom refresh", kRoomInfo, &ZNUserInfoMgr::refreshClassroomInfo, classroomJson(), QStringLiteral("Teacher")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = signedInHolder();
        Answer held;
        // The service records the request but stays silent, which leaves it open until the test
        // answers it by hand.
        held.noAnswer = true;
        service.setAnswer(c.command, held);
        ((*holder).*c.ask)();
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(c.command) == 1; }));

        // The switch is made on a copy, as a newly chosen classroom would arrive, and not by
        // editing the user the holder already has.
        auto switched = std::make_shared<ZebUserInfoModel>(*holder->userInfo());
        switched->classroom = QStringLiteral("43");
        switched->classroominfo =
            ZebClassroomInfo::fromJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("43")}, {QStringLiteral("title"), QStringLiteral("Other")}});
        holder->setUserInfo(switched, false);
        // Answered after the switch with data that still describes classroom 42.
        service.answer(service.requests(c.command).first(), answer(0, c.data));
        ASSERT_TRUE(settled(c.command, 1));

        const auto user = holder->userInfo();
        EXPECT_EQ(user->classroom, QStringLiteral("43"));
        ASSERT_TRUE(user->classroominfo.has_value());
        EXPECT_EQ(user->classroominfo->ID, QStringLiteral("43"));
        // The session answer also renames the user, and that part must be taken over even though
        // its classroom is ignored. The classroom answer has no nick, so "Teacher" stays.
        EXPECT_EQ(user->nick, c.nick);
    }
}

TEST_F(UserSession, RefreshTimeOutIsNotAFailureAndLogsNoSecret)
{
    ZNWebSocketMgr::Timings timings = fastTimings();
    // Shortened for this test so that three time-outs take well under a second.
    timings.requestTimeoutMs = 200;
    ZNWebSocketMgr::standard().setTimings(timings);
    Answer silent;
    silent.noAnswer = true;
    // Signs in while the default answer is still in force; the silent one is set afterwards and
    // affects just the refreshes below.
    auto holder = signedInHolder();
    service.setAnswer(kSession, silent);
    NotificationRecorder seen({ZNNotificationUserInfoInvalidate});
    // Three in a row is the number that would end the session if time-outs counted as failures.
    for (int i = 1; i <= 3; ++i) {
        holder->refresheSession();
        ASSERT_TRUE(settled(kSession, i)); // ended by its time-out
    }
    EXPECT_EQ(holder->errorCount(), 0);
    EXPECT_EQ(seen.count(ZNNotificationUserInfoInvalidate), 0);

    // Log lines are written by a worker, so they have to be in the file before the search starts.
    ZNFileLog::standard().synchronizeFile();
    const QDir logs(ZNFileLog::standard().logDirPath());
    bool sawTimeout = false;
    // Searches every file in the folder, as the lines may be spread over more than one.
    for (const QString &name : logs.entryList(QDir::Files)) {
        const QByteArray content = readAll(logs.filePath(name));
        EXPECT_FALSE(content.contains(kToken.toUtf8())) << name.toStdString();
        sawTimeout = sawTimeout || content.contains("refresheSession timeout User.Post.Session");
    }
    // Finding the time-out line proves that the search read the log of these requests; without it,
    // an empty log would pass the token check too.
    EXPECT_TRUE(sawTimeout);
}
