// The cards the live session places against the live controls (an invitation to the stage,
// the offer to resume a paused live) as a teacher sees them in the live window.

#include "LiveWindowTestKit.h"

#include "Kit/ZebNotificationButton.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebNotificationView.h"
#include "Live/ZebWBLivePauseView.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The card sits inside the live window, over whatever the window shows at the time, and a
// click at its first button on the screen answers it; also when an overlay over the stage
// (the pause card, the countdown, the resuming banner) comes after the card.
TEST_F(LiveWindowTest, ACardAtTheLiveControlsShowsInsideTheWindowOverTheOverlays)
{
    struct Case {
        const char *name;
        std::function<void(LiveViewState &)> overlay;
    };
    const QList<Case> cases{
        {"nothing over the stage", [](LiveViewState &) {}},
        {"the pause card", [](LiveViewState &v) { v.card = LiveViewState::Card::pause; }},
        {"the countdown", [](LiveViewState &v) { v.card = LiveViewState::Card::countdown; }},
        {"the resuming banner", [](LiveViewState &v) { v.resuming = true; }},
    };
    ZebCoursePublishViewController *screen = makeScreen();
    window->resize(1366, 768);
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const LiveViewState before = screen->viewState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qint64> answers;
        auto info = std::make_shared<ZebNotificationInfo>(QStringLiteral("直播暂停"),
                                                          QStringLiteral("当前网络不稳定，已暂停了直播，是否继续直播？"), 0);
        info->bigMode = true;
        info->baseView = screen->videoControlBgView();
        info->actions = {QStringLiteral("继续直播"), QStringLiteral("取消")};
        info->handler = [&answers](qint64 index) { answers << index; };
        info->post();
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nitificationViews().size() == 1; }));
        ZebNotificationView *card = screen->nitificationViews().first();

        LiveViewState view = screen->viewState();
        c.overlay(view);
        screen->render(view);

        EXPECT_TRUE(card->isVisible());
        const QRect onWindow(card->mapTo(window.get(), QPoint(0, 0)), card->size());
        EXPECT_TRUE(window->rect().contains(onWindow))
            << onWindow.x() << "," << onWindow.y() << " " << onWindow.width() << "x" << onWindow.height();
        const QWidget *top = window->childAt(onWindow.center());
        EXPECT_TRUE(top == card || card->isAncestorOf(top)) << (top ? top->metaObject()->className() : "nothing");

        // A click where the first button shows on the screen.
        const auto buttons = card->buttonView()->findChildren<ZebNotificationButton *>();
        ASSERT_FALSE(buttons.isEmpty());
        ZebNotificationButton *first = buttons.first();
        for (ZebNotificationButton *b : buttons) {
            if (b->y() < first->y())
                first = b;
        }
        const QPoint at = first->mapTo(window.get(), first->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(TestEnv::waitFor([&] { return answers == QList<qint64>{0}; }));

        screen->render(before);
        screen->removeAllNotifications();
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nitificationViews().isEmpty(); }));
    }
}

} // namespace
