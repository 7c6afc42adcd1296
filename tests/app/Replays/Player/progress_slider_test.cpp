// The player's slider: its own drawing geometry and its own mouse handling.
#include "Replays/Player/SliderEventDelegate.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the slider in two ways: its static geometry function is compared with rectangles worked
// out by hand, with no widget involved, and a shown slider is driven with mouse events. This
// recorder stands in as the slider's event delegate and logs each callback by name, in order,
// while values reported during hovering and dragging share one list. Tests clear the lists between
// phases, so each comparison covers one gesture.
struct Recorder : SliderEventDelegate {
    QStringList events;
    QList<double> values;
    void didChangeValueTo(double v) override
    {
        events << QStringLiteral("value");
        values << v;
    }
    void didStartDraging() override { events << QStringLiteral("start"); }
    void didStopDragging() override { events << QStringLiteral("stop"); }
    void didMoveInWithoutDragging() override { events << QStringLiteral("in"); }
    void didMoveOutWithoutDragging() override { events << QStringLiteral("out"); }
};

} // namespace

TEST(ProgressSliderGeometry, BarFillAndKnobFollowTheValue)
{
    struct Case {
        const char *name;
        Qt::Orientation orientation;
        QSizeF size;
        double value;
        double innerOffset;
        bool hovered;
        // The bar is inset 5 from each end plus innerOffset, and centred across the slider: 240
        // wide with offset 10 gives x 15 and width 240 - 2 * 15 = 210.
        QRectF bar;
        // Filled is the value's share of the bar, not of the widget: 25 of 100 on a 230 bar is
        // 57.5. A vertical fill keeps the bar's bottom edge at 105, so its top is 105 - 25 = 80.
        QRectF filled;
        // The knob is centred on the moving end of the fill: 5 + 57.5 - 18 / 2 = 53.5. Hovering
        // thickens the bar from 5 to 8 but leaves the knob where it was.
        QRectF knob;
        // Half the bar's thickness, so the ends are fully round: 5 gives 2.5, and 8 when hovered
        // gives 4.
        double radius;
    };
    const QSizeF knob(18, 18);
    const QList<Case> cases{
        {"horizontal, quarter", Qt::Horizontal, {240, 20}, 25, 0, false,
         {5, 7.5, 230, 5}, {5, 7.5, 57.5, 5}, {53.5, 1, 18, 18}, 2.5},
        {"horizontal, hovered", Qt::Horizontal, {240, 20}, 25, 0, true,
         {5, 6, 230, 8}, {5, 6, 57.5, 8}, {53.5, 1, 18, 18}, 4},
        {"horizontal, inner offset", Qt::Horizontal, {240, 20}, 100, 10, false,
         {15, 7.5, 210, 5}, {15, 7.5, 210, 5}, {216, 1, 18, 18}, 2.5},
        {"vertical, quarter fills from the bottom", Qt::Vertical, {20, 110}, 25, 0, false,
         {7.5, 5, 5, 100}, {7.5, 80, 5, 25}, {1, 71, 18, 18}, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = ZebProgressSlider::geometry(c.size, c.orientation, 0, 100, c.value, c.innerOffset,
                                                   c.hovered, knob);
        EXPECT_EQ(g.bar, c.bar);
        EXPECT_EQ(g.filled, c.filled);
        EXPECT_EQ(g.knob, c.knob);
        EXPECT_DOUBLE_EQ(g.radius, c.radius);
    }
    // An empty range draws an empty bar instead of dividing by zero.
    const auto empty = ZebProgressSlider::geometry({240, 20}, Qt::Horizontal, 0, 0, 0, 0, false, knob);
    EXPECT_DOUBLE_EQ(empty.filled.width(), 0);
}

TEST(ProgressSliderMouse, PressDragReleaseAndHover)
{
    ZebProgressSlider slider;
    Recorder recorder;
    slider.setEventDelegate(&recorder);
    slider.setMaximum(100);
    // Holds triggered back until the release; the delegate still hears each value during the drag.
    slider.setContinuous(false);
    slider.setKnobImage(QImage(18, 18, QImage::Format_ARGB32));
    slider.resize(200, 20);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QList<double> actions;
    QObject::connect(&slider, &ZebProgressSlider::triggered, [&](double v) { actions << v; });

    // Hovering reports the value under the pointer; the knob stays.
    QTest::mouseMove(&slider, QPoint(50, 10));
    // The value comes before the entry notice, and the exact list also rules out extra callbacks.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("value"), QStringLiteral("in")}));
    // Pointer positions map over the full widget width, without the drawn bar's inset: 50 / 200 *
    // 100 = 25. value(0) yields 0 for an empty list, so a missing report fails here instead of
    // crashing.
    EXPECT_DOUBLE_EQ(recorder.values.value(0), 25);
    EXPECT_DOUBLE_EQ(slider.value(), 0);

    // A drag: start once, a value per move, stop once; no hover reports meanwhile; the
    // action (not continuous) once, on release.
    recorder.events.clear();
    recorder.values.clear();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(slider.isHighlighted());
    // Built by hand so that the move states the left button as held; sendEvent delivers it before
    // returning.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 10), slider.mapToGlobal(QPointF(120, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &move);
    // x 260 lies past the 200 wide slider and would map to 130, which tests the clamp to 100.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(260, 10), slider.mapToGlobal(QPointF(260, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&slider, &beyond);
    EXPECT_DOUBLE_EQ(slider.value(), 100); // kept within the range
    EXPECT_TRUE(actions.isEmpty());
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_FALSE(slider.isHighlighted());
    // The press reports its value before the start, and the release reports its own before the
    // stop.
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("value"), QStringLiteral("start"), QStringLiteral("value"),
                                            QStringLiteral("value"), QStringLiteral("value"), QStringLiteral("stop")}));
    // Press at 20, moves to 120 and 260, release at 150: the release position counts too, so the
    // final value is 75 and not the last move's 100.
    EXPECT_EQ(recorder.values, (QList<double>{10, 60, 100, 75}));
    EXPECT_EQ(actions, QList<double>{75});
    EXPECT_DOUBLE_EQ(slider.value(), 75);

    // Leaving without a drag says so; the hover look ends.
    recorder.events.clear();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&slider, &leave);
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("out")});
    EXPECT_FALSE(slider.isMouseIn());
}

TEST(ProgressSliderMouse, WithoutDelegateNothingBreaks)
{
    ZebProgressSlider slider(Qt::Vertical);
    slider.setMaximum(1);
    slider.resize(20, 100);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 25));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10, 25));
    // The press is 25 from the top of a 100 high slider, so (100 - 25) / 100 of the maximum 1.
    EXPECT_DOUBLE_EQ(slider.value(), 0.75); // measured from the bottom
    // The standard look paints without images or colours.
    EXPECT_FALSE(slider.grab().isNull());
}
