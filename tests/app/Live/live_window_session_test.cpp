#include "../../ZebNetwork/WebSocketTestKit.h"
#include "Live/DisplaySleepInhibitor.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebWBLivePauseView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

// The live window with its real live session, as a course opens it: what the teacher sees of
// the session's windows and overlays.

namespace {

constexpr qint64 kRoom = 9301;
const QString kMe = QStringLiteral("10031");

class QuietInhibitor : public DisplaySleepInhibitor
{
public:
    QuietInhibitor() : DisplaySleepInhibitor(QDBusConnection(QStringLiteral("no-bus"))) {}
    void inhibit(const QString &) override { m_held = true; }
    void release() override { m_held = false; }
    bool isHeld() const override { return m_held; }

private:
    bool m_held = false;
};

class LiveWindowWithSession : public ::testing::Test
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
        service.setHandler(QStringLiteral("Course.Get.Info"), [](const FakeCourseService::Request &) {
            FakeCourseService::Answer a;
            a.data = QJsonObject{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("liveType"), 1},
                                 {QStringLiteral("liveStatus"), 0}};
            return std::optional<FakeCourseService::Answer>(a);
        });
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [](const FakeCourseService::Request &r) {
            FakeCourseService::Answer a;
            QJsonArray list;
            if (r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1)
                list.append(QJsonObject{{QStringLiteral("uID"), kMe}, {QStringLiteral("roomID"), kRoom},
                                        {QStringLiteral("role"), 5}, {QStringLiteral("online"), true}});
            a.data = list;
            return std::optional<FakeCourseService::Answer>(a);
        });
    }
    void TearDown() override
    {
        close();
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    void open()
    {
        course = std::make_shared<ZebCourseModel>();
        course->roomID = kRoom;
        course->liveType = 1;
        course->title = QStringLiteral("窗口课");
        window = new ZebCoursePublishWindow;
        screen = new ZebCoursePublishViewController;
        window->setCentralWidget(screen);
        window->resize(1280, 800);
        ZebCourseLiveObject::Dependencies deps;
        deps.now = [this] { return clock; };
        deps.timings.countdownTickMs = 10;
        deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
        deps.inhibitor = std::make_unique<QuietInhibitor>();
        session = ZebCourseLiveObject::create(screen, course, std::move(deps));
        window->show();
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->isViewLoaded() && session->teacherCtrl()->teachers().size() > 0; }));
    }

    void close()
    {
        if (session)
            session->removeFromMemory();
        if (window) {
            window->close();
            delete window;
        }
        session.reset();
        // Whatever the session queued before it went runs now and lets go of it.
        TestEnv::waitFor([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FakeCourseService service;
    double clock = 1766000000;
    ZebCourseModelPtr course;
    QPointer<ZebCoursePublishWindow> window;
    QPointer<ZebCoursePublishViewController> screen;
    std::shared_ptr<ZebCourseLiveObject> session;
};

} // namespace

TEST_F(LiveWindowWithSession, TheCountdownBadgeLiesAboveTheWhiteMask)
{
    open();
    ZebActionButton *live = screen->videoControlButton();
    QTest::mouseClick(live, Qt::LeftButton, {}, live->rect().center());
    ZebWBLivePauseView *overlay = screen->pauseView();
    ASSERT_TRUE(TestEnv::waitFor([&] { return overlay->isVisible() && overlay->countDownBgView()->isVisible(); }));
    // The session's view state asks for the countdown card under the white mask, and both show.
    EXPECT_EQ(screen->viewState().card, LiveViewState::Card::countdown);
    EXPECT_EQ(screen->viewState().countdown, QStringLiteral("3"));
    EXPECT_TRUE(screen->liveMaskView()->isVisible());
    EXPECT_EQ(screen->liveMaskView()->geometry(), overlay->geometry());
    QWidget *badge = overlay->countDownBgView();
    const QPoint centre = badge->mapTo(screen, badge->rect().center());
    // What lies on top at the badge's centre is the badge (or its text), not the mask.
    QWidget *top = screen->childAt(centre);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top == badge || badge->isAncestorOf(top)) << top->metaObject()->className();
}

TEST_F(LiveWindowWithSession, OpeningAndClosingCoursesLeavesNoWindowBehind)
{
    const QWidgetList before = QApplication::topLevelWidgets();
    for (int course = 0; course < 2; ++course) {
        SCOPED_TRACE(course);
        open();
        // The session opens the discussion window as the live window shows.
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->barrageWindow() && screen->barrageWindow()->isVisible(); }));
        EXPECT_EQ(ZebCourseBarrageManager::shared().delegate(), static_cast<BarrageDelegate *>(screen->barrageView()));
        close();
        EXPECT_EQ(ZebCourseBarrageManager::shared().delegate(), nullptr);
        QStringList left;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!before.contains(w))
                left << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        EXPECT_EQ(left.size(), 0) << left.join(QStringLiteral(", ")).toStdString();
    }
}
