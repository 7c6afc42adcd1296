#include "LiveWindowTestKit.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebWBLivePauseView.h"

#include <QApplication>
#include <QBuffer>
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

class LiveWindowWithSession : public LiveSessionWindowTest
{
protected:
    LiveWindowWithSession()
        : LiveSessionWindowTest(kRoom, kMe)
    {
        // The session's own delays, but for a countdown that ticks at once.
        timings = {};
        timings.countdownTickMs = 10;
        clock = 1766000000;
        teachers = {listedTeacher(kRoom, kMe, 5)};
    }

    void TearDown() override
    {
        close();
        LiveSessionWindowTest::TearDown();
    }

    void open() { openCourse(makeCourse(QStringLiteral("窗口课"))); }

    void close()
    {
        closeSession();
        // Whatever the session queued before it went runs now and lets go of it.
        LiveTestKit::queuedCallsRan();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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

// The share code on the intro card is asked for again after a failed fetch: a service that
// refuses once and then answers gives the card its code without the window being reopened.
TEST_F(LiveWindowWithSession, AShareCodeThatFailedOnceIsAskedAgainAndShows)
{
    QImage code(150, 150, QImage::Format_RGB32);
    code.fill(Qt::white);
    code.setPixel(5, 5, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(code.save(&buffer, "PNG"));
    int asked = 0;
    service.setHandler(QStringLiteral("Course.Get.Qr"), [&asked, png](const FakeCourseService::Request &) {
        ++asked;
        return std::optional(asked == 1 ? LiveTestKit::answer(QJsonValue(), 5)
                                        : LiveTestKit::answer(QString::fromLatin1(png.toBase64())));
    });
    open();
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->viewState().shareQRCode.has_value(); }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(screen->viewState().shareQRCode->size(), QSize(150, 150));
}
