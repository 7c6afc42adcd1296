#include "ShellTestKit.h"

#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"

#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <tuple>

using namespace ShellTestKit;

namespace {

class Launch : public ShellTest
{
};

TEST_F(Launch, AnotherEnvironmentClearsTheStoredUserAndShowsLogin)
{
    QSettings().setValue(QStringLiteral("environment"), QStringLiteral("debug"));
    ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
    showLogin(); // the login screen moves on to the main window by itself ...
    delegate->applicationDidFinishLaunching();
    // ... and the queued switch of the launch brings the login window back.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return delegate->windowController() == delegate->windowControllerOf(WCType::login) && login->window()->isVisible();
    }));
    EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_EQ(QSettings().value(QStringLiteral("environment")).toString(), QStringLiteral("release"));
}

TEST_F(Launch, FirstRunKeepsTheStoredUserAndGoesToTheMainWindow)
{
    ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
    showLogin();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    EXPECT_TRUE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_EQ(QSettings().value(QStringLiteral("environment")).toString(), QStringLiteral("release"));
    // The screen asked nothing of the service to get there.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), 0);
}

class Windows : public ShellTest
{
protected:
    static ZebCourseModelPtr course(qint64 roomID)
    {
        return ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), roomID},
                                                {QStringLiteral("title"), QStringLiteral("物理第%1课").arg(roomID)}});
    }
};

TEST_F(Windows, SwitchingKeepsOneCurrentWindowPerType)
{
    showLogin();
    ZebWindowController *loginController = delegate->windowController();
    EXPECT_EQ(loginController, login);
    // The type of the current window: nothing moves.
    EXPECT_TRUE(delegate->switchWindow(WCType::login));
    EXPECT_EQ(delegate->windowController(), loginController);
    EXPECT_TRUE(login->window()->isVisible());

    ASSERT_TRUE(delegate->switchWindow(WCType::main));
    ZebWindowController *mainController = delegate->windowControllerOf(WCType::main);
    ASSERT_TRUE(mainController);
    EXPECT_EQ(delegate->windowController(), mainController);
    EXPECT_TRUE(mainController->window()->isVisible());
    EXPECT_FALSE(login->window()->isVisible());
    EXPECT_EQ(mainController->window()->windowTitle(), QStringLiteral("首页"));

    // A live window without a course is not made; the cached one is dropped.
    ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, course(7)));
    QPointer<ZebWindowController> first = delegate->windowControllerOf(WCType::whiteboard);
    ASSERT_TRUE(first);
    EXPECT_TRUE(delegate->switchWindow(WCType::main));
    EXPECT_FALSE(delegate->switchWindow(WCType::whiteboard));
    EXPECT_EQ(delegate->windowControllerOf(WCType::whiteboard), nullptr);
    EXPECT_EQ(delegate->windowController(), mainController);
    EXPECT_TRUE(TestEnv::waitFor([&] { return first.isNull(); }));

    // Every course gets a new live window.
    ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, course(8)));
    auto *second = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->course()->roomID, 8);
    ASSERT_TRUE(delegate->switchWindow(WCType::main));
    ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, course(9)));
    auto *third = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->course()->roomID, 9);
    EXPECT_TRUE(third->window()->isVisible());
    EXPECT_FALSE(mainController->window()->isVisible());

    // Closing the live window goes back to the signed-in teacher's main window and drops the
    // live window.
    ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
    third->window()->close();
    EXPECT_EQ(delegate->windowController(), mainController);
    EXPECT_EQ(delegate->windowControllerOf(WCType::whiteboard), nullptr);
}

TEST(WindowsWithoutController, SwitchBeforeAnyWindowRegisteredDoesNothing)
{
    AppDelegate delegate;
    EXPECT_FALSE(delegate.switchWindow(WCType::main));
    EXPECT_EQ(delegate.windowControllerOf(WCType::main), nullptr);
}

TEST_F(Windows, ForcedLogoutClosesSheetAndModalWindowAndShowsTheNoticeOnce)
{
    ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
    showLogin();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    QMainWindow *mainWindow = delegate->windowControllerOf(WCType::main)->window();

    // A live window of a course stays cached behind the main window.
    ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, course(77)));
    auto *live = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(live && live->screen());
    auto session = std::dynamic_pointer_cast<ZebCourseLiveObject>(live->screen()->delegate());
    ASSERT_TRUE(session);
    // The session's delay ends when the connection the sign-out reopens is up, so that the
    // stop goes out over it however long the reconnection takes.
    QObject reopened;
    const auto forget = qScopeGuard([&reopened] { NotificationCenter::defaultCenter().removeObserver(&reopened); });
    session->setTimer([&reopened](int, QObject *context, std::function<void()> work) {
        QPointer<QObject> target(context);
        NotificationCenter::defaultCenter().addObserver(&reopened, ZNNotificationDidOpen,
                                                        [&reopened, target, work](const QVariantMap &) {
            NotificationCenter::defaultCenter().removeObserver(&reopened, ZNNotificationDidOpen);
            QMetaObject::invokeMethod(&reopened, [target, work] { if (target) work(); }, Qt::QueuedConnection);
        });
    });
    ASSERT_TRUE(delegate->switchWindow(WCType::main));
    delegate->showPlayer(std::make_shared<ReplayInfo>());
    ASSERT_TRUE(delegate->playerWindowController());

    auto *sheet = new QDialog(mainWindow);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    QPointer<QDialog> modal = new QDialog;
    modal->setAttribute(Qt::WA_DeleteOnClose);
    modal->setWindowModality(Qt::ApplicationModal);
    modal->show();
    ASSERT_TRUE(sheet->isVisible() && modal->isVisible());

    // Hidden behind the main window, the live window's session has left its room already.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Live.Room.Post.Leave")) == 1; }));
    const int leftBefore = service.requestCount(QStringLiteral("Live.Room.Post.Leave"));
    service.push(QStringLiteral("User.OtherDevice.Logout"), QJsonObject());
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowController() == login; }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(modal.isNull() || !modal->isVisible());
    EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_FALSE(mainWindow->isVisible());
    EXPECT_EQ(delegate->playerWindowController(), nullptr);
    // The cached main and live windows stay for the next sign-in.
    EXPECT_TRUE(delegate->windowControllerOf(WCType::main));
    EXPECT_TRUE(delegate->windowControllerOf(WCType::whiteboard));

    // The live session of the open course left its room and stopped the live.
    // (The stop goes out over the connection that the sign-out reopened.)
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return service.requestCount(QStringLiteral("Live.Room.Post.Leave")) == leftBefore + 1
            && service.requestCount(QStringLiteral("Course.Play.Live")) == 1;
    }));
    const QJsonObject stop =
        service.requests(QStringLiteral("Course.Play.Live")).first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(stop.value(QStringLiteral("roomID")).toString(), QStringLiteral("77"));
    EXPECT_EQ(stop.value(QStringLiteral("command")).toInt(), 3);

    // The notice comes once, on the login window.
    ASSERT_TRUE(TestEnv::waitFor([] {
        return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible();
    }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("下线通知:"));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->parentWidget(), login->window());
    EXPECT_FALSE(delegate->forceLogout());
    dialogButton(QStringLiteral("确定"))->click();
    TestEnv::waitFor([] { return false; }, 50);

    // Showing the login window again later shows no notice.
    login->orderOut();
    login->makeKeyAndOrderFront();
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_TRUE(!AlertQueue::shared().currentAlert() || !AlertQueue::shared().currentAlert()->isVisible());
}

// The sign-in ends from outside while the live window, its discussion window open, waits for
// the stop the teacher asked for: no window of the course stays over the sign-in window, the
// window that closes when its stop is done leaves the sign-in window where it is (with the
// notice of the other device, where that was the cause), and none of it comes back with the
// next sign-in.
TEST_F(Windows, AForcedSignOutDuringALiveWindowsStopEndsOnTheSignInWindowAlone)
{
    struct Case {
        const char *name;
        bool otherDevice; // else the service forgot the session
    };
    const std::vector<Case> cases{{"signed in on another device", true}, {"session forgotten", false}};
    service.setAnswer(QStringLiteral("Course.Play.Live"), answerWith(QJsonObject()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
        showLogin();
        ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
        QMainWindow *mainWindow = delegate->windowControllerOf(WCType::main)->window();
        ASSERT_TRUE(delegate->switchWindow(WCType::whiteboard, course(78)));
        auto *live = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
        ASSERT_TRUE(live && live->screen());
        QPointer<QMainWindow> liveWindow = live->window();
        auto session = std::dynamic_pointer_cast<ZebCourseLiveObject>(live->screen()->delegate());
        ASSERT_TRUE(session);
        // The discussion window opens with the window of a course that goes live.
        ASSERT_TRUE(TestEnv::waitFor([&] { return live->screen()->barrageWindow() && live->screen()->barrageWindow()->isVisible(); }));
        QPointer<QWidget> discussion = live->screen()->barrageWindow();

        // The session's delays (the stop's among them) are held until the test lets them go.
        struct Held {
            bool released = false;
            std::vector<std::tuple<int, QPointer<QObject>, std::function<void()>>> delays;
        };
        auto held = std::make_shared<Held>();
        session->setTimer([held](int ms, QObject *context, std::function<void()> work) {
            if (held->released)
                QTimer::singleShot(ms, context, std::move(work));
            else
                held->delays.emplace_back(ms, context, std::move(work));
        });
        session->stopLiveStream(LiveSessionCore::StopReason::windowClosedByHost);
        liveWindow->close();
        ASSERT_TRUE(liveWindow->isVisible()) << "the window waits for its stop";

        const int stopsBefore = service.requestCount(QStringLiteral("Course.Play.Live"));
        if (c.otherDevice)
            service.push(QStringLiteral("User.OtherDevice.Logout"), QJsonObject());
        else
            NotificationCenter::defaultCenter().post(ZNNotificationUserInfoInvalidate);
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowController() == login; }));
        EXPECT_FALSE(liveWindow->isVisible());
        EXPECT_TRUE(discussion.isNull() || !discussion->isVisible()) << "the discussion window stays over the sign-in window";

        // The stop goes out; once it is taken the window closes, where it waited.
        held->released = true;
        for (auto &[ms, context, work] : held->delays) {
            if (context)
                QTimer::singleShot(ms, context.data(), std::move(work));
        }
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return service.requestCount(QStringLiteral("Course.Play.Live")) > stopsBefore
                   && !delegate->windowControllerOf(WCType::whiteboard);
        }));
        TestEnv::waitPast(0);
        EXPECT_EQ(delegate->windowController(), login);
        EXPECT_TRUE(login->window()->isVisible());
        EXPECT_FALSE(mainWindow->isVisible()) << "the main window of nobody signed in came up";
        const QMessageBox *notice = AlertQueue::shared().currentAlert();
        if (c.otherDevice) {
            ASSERT_TRUE(notice && notice->isVisible());
            EXPECT_EQ(notice->text(), QStringLiteral("下线通知:"));
            EXPECT_EQ(notice->parentWidget(), login->window());
            dialogButton(QStringLiteral("确定"))->click();
        } else {
            EXPECT_TRUE(!notice || !notice->isVisible());
        }

        // Signing in again brings the main window, and nothing of the course.
        ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
        ASSERT_TRUE(delegate->switchWindow(WCType::main));
        TestEnv::waitPast(0);
        EXPECT_TRUE(discussion.isNull() || !discussion->isVisible());
        EXPECT_TRUE(liveWindow.isNull() || !liveWindow->isVisible());
    }
}

TEST_F(Windows, InvalidLoginReturnsToLoginWithoutNotice)
{
    ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
    showLogin();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    delegate->setForceLogout(true);
    delegate->handleLoginInfoInvalid();
    EXPECT_EQ(delegate->windowController(), login);
    EXPECT_FALSE(delegate->forceLogout());
    TestEnv::waitFor([] { return false; }, 100);
    EXPECT_TRUE(!AlertQueue::shared().currentAlert() || !AlertQueue::shared().currentAlert()->isVisible());
}

TEST_F(Windows, PlayerIsMadeOnceAndReusedForEveryItem)
{
    showLogin();
    auto replay = std::make_shared<ReplayInfo>(ReplayInfo::fromJson(
        QVariantMap{{QStringLiteral("replayUrl"), QStringLiteral("https://media.example/replay/5.m3u8")},
                    {QStringLiteral("roomID"), QStringLiteral("5")},
                    {QStringLiteral("title"), QStringLiteral("第五课回放")}}));
    ASSERT_TRUE(delegate->showPlayer(replay));
    ZebPlayerWindowController *player = delegate->playerWindowController();
    ASSERT_TRUE(player);
    auto *view = qobject_cast<ZebPlayerViewController *>(player->contentViewController());
    ASSERT_TRUE(view);
    EXPECT_TRUE(player->window()->isVisible());
    EXPECT_FALSE(view->editable());
    // A new player loads its item once it is on screen.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view->currentSource().isEmpty(); }));
    EXPECT_EQ(view->currentSource(), QUrl(QStringLiteral("https://media.example/replay/5.m3u8")));
    EXPECT_EQ(player->window()->windowTitle(), QStringLiteral("第五课回放"));

    // A downloaded replay plays from its file.
    auto downloaded = std::make_shared<ReplayInfo>(*replay);
    downloaded->title = QStringLiteral("第六/七课");
    downloaded->roomID = 6;
    ASSERT_TRUE(downloaded->localFilePath());
    EXPECT_TRUE(downloaded->localFilePath()->endsWith(QStringLiteral("/第六-七课-6.m3u8")));
    QFile file(*downloaded->localFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(delegate->showPlayer(downloaded));
    EXPECT_EQ(delegate->playerWindowController(), player);
    EXPECT_TRUE(TestEnv::waitFor([&] { return view->currentSource() == QUrl::fromLocalFile(*downloaded->localFilePath()); }));

    // The same window plays a recorded course next.
    auto recorded = ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), 9},
                                                      {QStringLiteral("title"), QStringLiteral("录播：化学")},
                                                      {QStringLiteral("videoUrl"), QStringLiteral("https://media.example/v/9.mp4")}});
    ASSERT_TRUE(delegate->showPlayer(recorded));
    EXPECT_EQ(delegate->playerWindowController(), player);
    EXPECT_EQ(view->info().course(), recorded);
    EXPECT_TRUE(TestEnv::waitFor([&] { return view->currentSource() == QUrl(QStringLiteral("https://media.example/v/9.mp4")); }));
    EXPECT_EQ(player->window()->windowTitle(), QStringLiteral("录播：化学"));

    // Reopen brings the visible player forward; it answers true either way.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
}

TEST_F(Windows, HelpOpensTheBackOfficeStartPage)
{
    QList<QUrl> opened;
    ZebWorkspace::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    delegate->showHelp();
    ZebWorkspace::setOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/backend/"));
    EXPECT_EQ(opened.first().fragment(), QStringLiteral("/"));
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
}

} // namespace
