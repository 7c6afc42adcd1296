/*
 * These tests show the live window's pause view in its two modes and check what is visible, what
 * is painted behind it and how the clock text is formatted. The view is switched back and forth
 * within one window, so anything left over from the previous mode would show up. The background is
 * judged by rendering the view into a transparent image and reading one pixel.
 */
#include "TestEnv.h"
#include "Live/ZebWBLivePauseView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The colour drawn at the view's centre, where no child covers the background.
QColor backgroundAt(ZebWBLivePauseView &view, QPoint p)
{
    QImage picture(view.size(), QImage::Format_ARGB32);
    // A new QImage has undefined contents; starting from transparent makes the alpha read back the
    // view's own.
    picture.fill(Qt::transparent);
    view.render(&picture);
    return picture.pixelColor(p);
}

} // namespace

TEST(LivePauseView, TheTwoModesSwitchTheGroupsAndTheDarkBackground)
{
    QWidget window;
    window.resize(640, 360);
    auto *view = new ZebWBLivePauseView(&window);
    view->setGeometry(0, 0, 640, 360);
    window.show();
    const QPoint corner(20, 20); // inside the rounded panel, away from every child

    struct Step {
        bool countDown;
        QString text;
    };
    // Each mode comes twice, so both directions of the switch are covered, including a return to
    // the count-down.
    const Step steps[] = {{true, QStringLiteral("3")}, {false, QStringLiteral("直播暂停中...")},
                          {true, QStringLiteral("...")}, {false, QStringLiteral("直播暂停中...")}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text.toStdString() + (step.countDown ? " count-down" : " pause"));
        view->hide(); // both modes show the view even when its owner hid it
        if (step.countDown) {
            view->showCountDown();
            view->countDownLabel()->setText(step.text);
        } else {
            view->showPause();
            view->pauseLabel()->setText(step.text);
            // 3725 s is 1 × 3600 + 2 × 60 + 5, hence 01:02:05 below.
            view->timeLabel()->setText(ZebWBLivePauseView::timeText(3725));
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return view->isVisible(); }));
        EXPECT_EQ(view->countDownBgView()->isVisible(), step.countDown);
        EXPECT_EQ(view->pauseBgView()->isVisible(), !step.countDown);
        const QColor background = backgroundAt(*view, corner);
        if (step.countDown) {
            EXPECT_EQ(background.alpha(), 0);
        } else {
            // The pause panel is a nearly black, partly see-through layer (alpha 176 of 255),
            // while the count-down paints nothing at this point.
            EXPECT_EQ(background.alpha(), 0xB0);
            EXPECT_LT(background.red() + background.green() + background.blue(), 30);
            EXPECT_EQ(view->timeLabel()->text(), QStringLiteral("01:02:05"));
        }
        EXPECT_EQ((step.countDown ? view->countDownLabel() : view->pauseLabel())->text(), step.text);
        EXPECT_EQ((step.countDown ? view->countDownLabel() : view->pauseLabel())->textFormat(), Qt::PlainText);
    }
}

TEST(LivePauseView, TheClockTextKeepsTwoDigitsPerField)
{
    // The values sit on either side of the minute and hour carries; a negative time is shown as
    // zero.
    const std::pair<qint64, const char *> cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {60, "00:01:00"}, {3599, "00:59:59"}, {36000, "10:00:00"}, {-5, "00:00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ZebWBLivePauseView::timeText(seconds), QString::fromLatin1(text)) << seconds;
}
