// The live window's first open on a 1366 by 768 X screen with a window manager: the discussion
// window, which stays on top, opens as the window appears and lies beside it, not over it.
#include "LiveWindowTestKit.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QString text(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

} // namespace

TEST_F(LiveWindowTest, OnTheFirstOpenTheDiscussionWindowLiesBesideTheLiveWindow)
{
    QScreen *display = QGuiApplication::primaryScreen();
    ASSERT_TRUE(display);
    const QRect available = display->availableGeometry();
    ZebCoursePublishViewController *screen = makeFirstLiveScreen();
    window->show();

    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->barrageWindow() && screen->barrageWindow()->isVisible(); }));
    QWidget *discussion = screen->barrageWindow();
    const auto sideBySide = [&] {
        return available.contains(window->frameGeometry()) && available.contains(discussion->frameGeometry())
               && !window->frameGeometry().intersects(discussion->frameGeometry());
    };
    // The window manager frames both windows; then every placement asked for has been made.
    EXPECT_TRUE(TestEnv::waitFor([&] {
        return !window->windowHandle()->frameMargins().isNull() && !discussion->windowHandle()->frameMargins().isNull()
               && sideBySide();
    }));
    TestEnv::waitPast(500);
    EXPECT_TRUE(sideBySide()) << "screen " << text(available).toStdString() << ", live window "
                              << text(window->frameGeometry()).toStdString() << ", discussion "
                              << text(discussion->frameGeometry()).toStdString();
}
