/*
 * Drives the preview control of the live window through a real session, with a fake course service
 * and a player that never plays. With a connected live, preview opens a watch view over the board,
 * or a toast if the address is refused; with the live stopped it opens the list of replays. The
 * fixture installs process-wide hooks for the player and the replay list before the window opens,
 * and takes them away only after the window and session are gone.
 */
#include "LiveWindowTestKit.h"
#include "Replays/ReplayListPanel.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Shell/ZebCourseSheets.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebWBLivePauseView.h"
#include "Board/ZebWhiteBoardView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kRoom = 9101;
// The uID that SetUp signs in with; kOther is the second teacher on the list.
const QString kMe = QStringLiteral("10001");
const QString kOther = QStringLiteral("10002");

// Stands in for a real player: it keeps the address it is given, ignores play and pause, and
// reports that it is waiting, so no test depends on media or a network stream.
class IdlePlayer final : public LiveStreamPlayer
{
public:
    using LiveStreamPlayer::LiveStreamPlayer;
    void setVideoOutput(QWidget *) override {}
    void replaceSource(const QUrl &url) override { source = url; }
    void play() override {}
    void pause() override {}
    TimeControlStatus timeControlStatus() const override { return TimeControlStatus::waitingToPlayAtSpecifiedRate; }
    QUrl source;
};

// The live window with its session: the preview control opens the watch view or the replays.
class LiveWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = kMe;
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        // Has to be in place before a watch view is created, or that view would not get the idle
        // player.
        LiveStreamPlayer::setFactory([](QObject *parent) { return new IdlePlayer(parent); });
        ReplayListPanel::installOpener();
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [this](const FakeCourseService::Request &r) {
            FakeCourseService::Answer a;
            // The list is asked for in pieces. A start of 0 or 1 gets both teachers and a later
            // one gets an empty array, which marks the end of the list. A missing start reads as 0
            // and so gets the full list.
            a.data = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1
                         ? teachers
                         : QJsonArray();
            return std::optional<FakeCourseService::Answer>(a);
        });
    }

    void TearDown() override
    {
        // topLevelWidgets returns a list by value, so deleting a panel doesn't disturb the loop.
        // The panels go first because the live window is their parent.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ReplayListPanel *>(w))
                delete w;
        if (window) {
            // The session is taken down while its screen still exists, then the window is deleted,
            // and the fixture's share of the session is dropped last. Both checks cover a test
            // that stopped before open had made them.
            if (session)
                session->removeFromMemory();
            window->close();
            delete window;
        }
        session.reset();
        // Whatever the session queued before it went runs now.
        LiveTestKit::queuedCallsRan();
        // The hooks are cleared only after the queued calls have run, since those calls could
        // still reach them.
        ZebCourseSheets::openers().replayList = {};
        LiveStreamPlayer::setFactory({});
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    // Builds the window, screen and session for a course with the given stream address, and
    // returns once the view is loaded and the session holds both listed teachers. The address
    // decides whether preview can open the watch view.
    void open(const QString &hlsUrl)
    {
        course = std::make_shared<ZebCourseModel>();
        course->roomID = kRoom;
        course->liveType = 1;
        course->hlsUrl = hlsUrl;
        window = new ZebCoursePublishWindow;
        screen = new ZebCoursePublishViewController;
        window->setCentralWidget(screen);
        window->resize(1280, 800);
        ZebCourseLiveObject::Dependencies deps;
        deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
        deps.inhibitor = std::make_unique<RecordingInhibitor>(std::make_shared<InhibitorLog>());
        // The inhibitor is a unique_ptr, so the dependencies can only be moved in; deps is not to
        // be used after this.
        session = ZebCourseLiveObject::create(screen, course, std::move(deps));
        window->show();
        ASSERT_TRUE(TestEnv::waitFor(
            [&] { return screen->isViewLoaded() && session->teacherCtrl()->teachers().size() == teachers.size(); }));
    }

    // Null when nothing is open, and also when the living view is of another type.
    ZebLivingWatchView *watchView() const { return qobject_cast<ZebLivingWatchView *>(screen->livingView()); }

    // Finds the panel among the top-level widgets, because it is a window of its own even with the
    // live window as parent. A hidden panel counts as none.
    ReplayListPanel *replayPanel() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<ReplayListPanel *>(w); p && p->isVisible())
                return p;
        return nullptr;
    }

    bool toastShown(const QString &text) const
    {
        for (ZebToastView *toast : window->findChildren<ZebToastView *>())
            if (toast->textLabel() && toast->textLabel()->text() == text)
                return true;
        return false;
    }

    FakeCourseService service;
    QJsonArray teachers{listedTeacher(kRoom, kMe, 5, 0), listedTeacher(kRoom, kOther, 1, 2)};
    ZebCourseModelPtr course;
    // These clear themselves when Qt deletes the objects, so TearDown can tell whether there is
    // still a window to close.
    QPointer<ZebCoursePublishWindow> window;
    QPointer<ZebCoursePublishViewController> screen;
    std::shared_ptr<ZebCourseLiveObject> session;
};

} // namespace

TEST_F(LiveWatch, WatchingAnotherTeachersLiveFollowsTheLiveStatusUntilTheWindowGoes)
{
    open(QStringLiteral("https://media.example/live/9101.m3u8"));
    // Preview looks at the live status, so the live has to be started before the press; when
    // stopped, the same press leads to the replays.
    session->setLiveStatus(CourseLiveStatusCommand::start);
    session->clickControlButton(ZebCoursePublishButtonAction::preview);
    QPointer<ZebLivingWatchView> view = watchView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(replayPanel());
    EXPECT_EQ(view->snpView(), screen->whiteBoardView());
    EXPECT_EQ(view->nextStatus(), CourseLiveStatusCommand::start);
    auto *board = static_cast<QWidget *>(screen->whiteBoardView());
    // Half the board in each direction: a board of 800 by 450 gives a view of 400 by 225.
    EXPECT_EQ(view->size(), board->size() / 2);
    EXPECT_TRUE(view->isVisible());
    // Just below the pause overlay.
    const QObjectList siblings = view->parentWidget()->children();
    // Qt keeps sibling widgets in stacking order, the topmost last. A pause view with another
    // parent would give -1, which the left side can't equal, so this also proves that they share a
    // parent.
    EXPECT_EQ(siblings.indexOf(view) + 1, siblings.indexOf(screen->pauseView()));

    // A second press keeps the one view.
    session->clickControlButton(ZebCoursePublishButtonAction::preview);
    EXPECT_EQ(watchView(), view);

    session->setLiveStatus(CourseLiveStatusCommand::pause);
    EXPECT_EQ(view->nextStatus(), CourseLiveStatusCommand::pause);

    // The window going away closes it as its quit button does.
    session->viewWillDisappear();
    // The screen lets go of the view at once, but the object itself is deleted later, hence the
    // wait on the next line.
    EXPECT_FALSE(screen->livingView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }));
}

TEST_F(LiveWatch, WithoutAWatchableLiveThePreviewShowsTheReplaysOrSaysItFailed)
{
    // An address the watch view refuses: nothing stays open and the teacher is told.
    open(QStringLiteral("file:///tmp/9101.m3u8"));
    session->setLiveStatus(CourseLiveStatusCommand::start);
    session->clickControlButton(ZebCoursePublishButtonAction::preview);
    EXPECT_FALSE(screen->livingView());
    // Looks for the widget itself, as a refused view could stay behind as a child even though the
    // screen no longer names it.
    EXPECT_TRUE(screen->findChildren<ZebLivingWatchView *>().isEmpty());
    EXPECT_TRUE(TestEnv::waitFor([&] { return toastShown(QStringLiteral("打开直播界面失败")); }));
    // A refused address does not fall back to the replays.
    EXPECT_FALSE(replayPanel());

    // No connected live: the course's replays, as a sheet that Escape ends.
    session->setLiveStatus(CourseLiveStatusCommand::stop);
    session->clickControlButton(ZebCoursePublishButtonAction::preview);
    QPointer<ReplayListPanel> panel = replayPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->course(), course);
    EXPECT_EQ(panel->parentWidget(), window);
    EXPECT_FALSE(screen->livingView());
    QTest::keyClick(panel, Qt::Key_Escape);
    // Either outcome counts as ended: the panel deleted, or still there but hidden.
    EXPECT_TRUE(TestEnv::waitFor([&] { return !panel || !panel->isVisible(); }));
}
