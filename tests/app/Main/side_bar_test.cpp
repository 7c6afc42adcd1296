/*
 * Drives the classroom picker and the refresh button of the side bar against a fake course service
 * and checks the requests, the user's classroom, the toasts and the page shown. The fixture's
 * handlers share one Classrooms state: an accepted change moves its current classroom, and later
 * answers about lists, session and rooms follow it. Tests first wait with quiet() until the
 * start's requests have died down, then clear the records, so that what is recorded afterwards
 * comes from the step under test.
 */
#include "MainTestKit.h"

#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "Main/ZebMainMasterViewController.h"
#include "Kit/Buttons/ZebPopupListButton.h"
#include "Kit/ZebToastView.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

using namespace MainTestKit;

namespace {

// Two classrooms; the service's current one follows the accepted "Classroom.Post.Change"
// requests, and so does the user its session refreshes describe. The room information of
// each is the classroom itself, so that syncing with it changes nothing more.
struct Classrooms {
    // Matches the classroom the tests expect after the start, and stays "42" through a refused or
    // unanswered change.
    QString current = QStringLiteral("42");
    bool refuseChange = false;

    static QJsonObject classroom(const QString &id, bool current)
    {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("title"), id == QStringLiteral("42") ? QStringLiteral("星光课堂")
                                                                                 : QStringLiteral("月光课堂")},
                           {QStringLiteral("current"), current}};
    }
};

QString classroomOf(const FakeCourseService::Request &request)
{
    // The ID may arrive as a number or as text, and both come out as text: 43 and "43" compare
    // equal. A request without one gives an empty string.
    const QJsonValue id = request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("classroomID"));
    return id.isDouble() ? QString::number(id.toInteger()) : id.toString();
}

class SideBar : public MainTest
{
protected:
    void SetUp() override
    {
        // The handlers hold their own reference to the state, so it lives as long as they do, and
        // they read it when a request comes in rather than when they are registered.
        const auto state = classrooms;
        service.setHandler(QStringLiteral("Classroom.Get.Items"), [state](const FakeCourseService::Request &) {
            return std::optional(answerWith(QJsonArray{Classrooms::classroom(QStringLiteral("42"), state->current == "42"),
                                                       Classrooms::classroom(QStringLiteral("43"), state->current == "43")}));
        });
        service.setHandler(QStringLiteral("Classroom.Post.Change"), [state](const FakeCourseService::Request &request) {
            // The refusal returns before the state is touched, so the service still answers with
            // the old classroom afterwards. Its message is the one the failure toast has to
            // repeat.
            if (state->refuseChange)
                return std::optional(answerWith(QJsonObject(), 3, QStringLiteral("无权切换")));
            state->current = classroomOf(request);
            return std::optional(answerWith(QJsonObject()));
        });
        service.setHandler(QStringLiteral("User.Post.Session"), [state](const FakeCourseService::Request &) {
            return std::optional(answerWith(userJson(state->current)));
        });
        service.setHandler(QStringLiteral("Course.Room.Info"), [state](const FakeCourseService::Request &request) {
            const QString id = classroomOf(request);
            return std::optional(answerWith(Classrooms::classroom(id, id == state->current)));
        });
        MainTest::SetUp();
        master = content->masterViewController();
        ASSERT_TRUE(master);
        // pick() searches the items of the button, so a test can only start once both classrooms
        // have arrived there; before that a pick would select nothing.
        ASSERT_TRUE(TestEnv::waitFor([&] { return master->classroomButton()->classroomItems().size() == 2; }));
    }

    void TearDown() override
    {
        // The network status belongs to the shared manager. Restoring it here also covers a test
        // that stopped at a failed assertion while offline, and it comes before the base class
        // shuts down.
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        MainTest::TearDown();
    }

    // Picks a classroom in the picker as the user does.
    void pick(const QString &id)
    {
        for (const ZebClassroomInfo &c : master->classroomButton()->classroomItems()) {
            if (c.ID == id)
                master->classroomButton()->popupListDidSelect(c);
        }
    }

    static QString userClassroom()
    {
        // Without a user this gives an empty string, so a comparison fails instead of
        // dereferencing null.
        const auto user = ZNUserInfoMgr::getInstance().userInfo();
        return user ? user->classroom : QString();
    }

    // Marker round trips until two in a row pass in which nothing but the markers reached the
    // service (an answer to what was sent before comes ahead of the marker's): what the start
    // (or the last step) set off is done, however long the chain of requests each answer sends
    // (the course lists go one after another).
    bool quiet()
    {
        // A round that adds exactly two requests held only the markers. Rounds adding 5, 2, 3, 2
        // and 2 requests take quietRounds through 0, 1, 0, 1 and 2, and only then does the loop
        // end. One quiet round is not enough, since an answer may still set off the next request
        // of a chain. After 100 rounds, or when a flush fails, it gives up with false, which
        // callers must assert.
        for (int quietRounds = 0, round = 0; quietRounds < 2; ++round) {
            const qsizetype before = service.requests().size();
            if (round == 100 || !flushed())
                return false;
            quietRounds = service.requests().size() - before == 2 ? quietRounds + 1 : 0;
        }
        return true;
    }

    QStringList commandsSent() const
    {
        QStringList names;
        for (const auto &r : service.requests())
            names << r.command;
        return names;
    }

    // Created anew for each fixture object, so a refusal or a switch in one test does not reach
    // the next.
    std::shared_ptr<Classrooms> classrooms = std::make_shared<Classrooms>();
    ZebMainMasterViewController *master = nullptr;
};

// Switches from 42 to 43 and checks the order of the requests: room information first, then the
// change, and the lists only after it, since they would otherwise be asked for while the service
// still holds the old classroom.
TEST_F(SideBar, SwitchTellsTheServiceThenEveryoneReloadsForTheNewClassroom)
{
    EXPECT_EQ(master->currentClassroomInfo()->ID, QStringLiteral("42"));
    EXPECT_TRUE(TestEnv::waitFor([&] { return master->classroomButton()->title() == QStringLiteral("星光课堂"); }));
    EXPECT_EQ(master->userNameLabel()->text(), QStringLiteral("王老师"));
    // What the start asked for is answered before the switch.
    ASSERT_TRUE(quiet());
    service.clearRecords();

    pick(QStringLiteral("43"));
    // Waits for a course request that names 43, not just for one of that command, so that a reload
    // for the old classroom does not end the wait.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        for (const auto &r : service.requests(QStringLiteral("Course.Get.Coming")))
            if (classroomOf(r) == QStringLiteral("43"))
                return true;
        return false;
    }));
    const QStringList sent = commandsSent();
    // indexOf gives the first occurrence, so even the earliest list request has to come after the
    // change. A command that was never sent gives -1, which fails the comparisons below as well.
    const qsizetype info = sent.indexOf(QStringLiteral("Course.Room.Info"));
    const qsizetype change = sent.indexOf(QStringLiteral("Classroom.Post.Change"));
    const qsizetype items = sent.indexOf(QStringLiteral("Classroom.Get.Items"));
    const qsizetype courses = sent.indexOf(QStringLiteral("Course.Get.Coming"));
    EXPECT_EQ(info, 0) << qPrintable(sent.join(','));
    EXPECT_EQ(change, 1) << qPrintable(sent.join(','));
    EXPECT_GT(items, change) << qPrintable(sent.join(','));
    EXPECT_GT(courses, change) << qPrintable(sent.join(','));
    EXPECT_EQ(classroomOf(service.requests(QStringLiteral("Classroom.Post.Change")).first()), QStringLiteral("43"));
    EXPECT_EQ(userClassroom(), QStringLiteral("43"));
    EXPECT_TRUE(TestEnv::waitFor([&] { return master->classroomButton()->title() == QStringLiteral("月光课堂"); }));
}

// The switch is applied locally before the service answers, so a failure has to undo it: the user,
// the picker and the course lists all return to 42. The refused case runs first because the
// unanswered one replaces the handler that knows how to refuse.
TEST_F(SideBar, AFailedSwitchIsToldAndEveryoneGoesBackToThePreviousClassroom)
{
    struct Case {
        const char *name;
        bool noAnswer;
        QString toast;
    };
    const QList<Case> cases{
        {"refused", false, QStringLiteral("切换讲堂失败：无权切换")},
        {"no answer", true, QStringLiteral("切换讲堂失败：") + TimeOutPrompt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(quiet());
        // A toast left from the previous case would be found at once by the search below and
        // compared with the wrong text.
        for (ZebToastView *old : master->window()->findChildren<ZebToastView *>())
            delete old;
        classrooms->refuseChange = true;
        if (c.noAnswer)
            service.setHandler(QStringLiteral("Classroom.Post.Change"),
                               [](const FakeCourseService::Request &) { return std::optional(noAnswer()); });
        service.clearRecords();
        // Set up before the pick and anew for each case, so it counts 42 to 43 and 43 to 42 and
        // nothing earlier.
        WebSocketTestKit::NotificationRecorder recorder({QString(ZNNotificationDidChangeUserInfo)});
        pick(QStringLiteral("43"));
        EXPECT_EQ(userClassroom(), QStringLiteral("43")); // taken at once
        ZebToastView *toast = nullptr;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            toast = master->window()->findChild<ZebToastView *>();
            return toast != nullptr;
        }));
        EXPECT_EQ(toast->textLabel()->text(), c.toast);
        EXPECT_FALSE(toast->success());
        ASSERT_TRUE(TestEnv::waitFor([&] { return userClassroom() == QStringLiteral("42"); }));
        // The lists that followed the switch follow the way back.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            // Looks at the last course request, because the switch itself may already have sent
            // some for 43.
            const auto coming = service.requests(QStringLiteral("Course.Get.Coming"));
            return !coming.isEmpty() && classroomOf(coming.last()) == QStringLiteral("42");
        }));
        // Lets late answers arrive before the final checks, so that a stray reload switching the
        // classroom again, or a third notification, would show.
        ASSERT_TRUE(quiet());
        EXPECT_EQ(userClassroom(), QStringLiteral("42"));
        EXPECT_EQ(master->currentClassroomInfo()->ID, QStringLiteral("42"));
        EXPECT_EQ(master->classroomButton()->title(), QStringLiteral("星光课堂"));
        EXPECT_EQ(recorder.count(ZNNotificationDidChangeUserInfo), 2) << "the switch and the way back";
    }
}

TEST_F(SideBar, WithoutNetworkNeitherSwitchNorRefreshStarts)
{
    // Starts away from the live page: offline the refresh must leave this page in place, and
    // online it must move to the live one. On the live page neither could be told apart.
    content->showDetail(content->userVC());
    ASSERT_TRUE(quiet());
    service.clearRecords();
    ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusNotReachable);
    pick(QStringLiteral("43"));
    master->refreshButton()->click();
    EXPECT_TRUE(TestEnv::waitFor([&] { return !master->window()->findChildren<ZebToastView *>().isEmpty(); }));
    // That nothing is sent cannot be waited for as an event, so a fixed time has to pass before
    // the empty record means something.
    TestEnv::waitPast(300); // what the clicks may have set off has had its turn
    EXPECT_TRUE(service.requests().isEmpty()) << qPrintable(commandsSent().join(','));
    EXPECT_FALSE(master->isRefreshSpinning());
    EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::userinfo);
    EXPECT_EQ(userClassroom(), QStringLiteral("42"));

    // With the network back, a refresh spins, reloads the classrooms and shows the live page
    // with its tab.
    ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    master->refreshButton()->click();
    // Checked right after the click, without running the event loop: the spinning starts with the
    // click itself and not with the first answer.
    EXPECT_TRUE(master->isRefreshSpinning());
    EXPECT_TRUE(TestEnv::waitFor([&] { return content->selectedIndex() == ZebMainViewController::SelectedIndex::live; }));
    EXPECT_TRUE(master->liveButton()->isChecked());
    EXPECT_FALSE(master->userButton()->isChecked());
    EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Classroom.Get.Items")) >= 1; }));
    EXPECT_TRUE(TestEnv::waitFor([&] { return !master->isRefreshSpinning(); }));
}

} // namespace
