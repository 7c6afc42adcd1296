/*
 * Pins down how a camera picture is fitted over its view and when the fitted picture appears. The
 * frame calculation is checked with plain numbers, then a live widget is given images through
 * setImage and refresh. A refresh takes effect later, so the tests wait for the rendered image or
 * the visibility to change before reading anything else.
 */
#include "Media/ZebCameraImageView.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

TEST(ZebCameraImageView, RenderViewCoversTheViewCentred)
{
    struct Case {
        QSizeF image, view;
        QRectF expected;
    };
    const Case cases[] = {
        {{1280, 720}, {400, 300}, {-66.6667, 0, 533.3333, 300}},
        {{640, 480}, {320, 180}, {0, -30, 320, 240}},
        {{640, 480}, {320, 240}, {0, 0, 320, 240}},
        {{720, 1280}, {300, 300}, {0, -116.6667, 300, 533.3333}},
        // Nothing laid out yet, or no picture: the view's bounds.
        {{1280, 720}, {0, 0}, {0, 0, 50, 40}},
        {{0, 0}, {400, 300}, {0, 0, 50, 40}},
    };
    for (const Case &c : cases) {
        // The larger of the two ratios sets the scale. For 1280x720 in 400x300, 300/720 beats
        // 400/1280, giving 533.33x300, and half the 133.33 overflow puts x at -66.67. The 50x40
        // bounds match no case's view size, so a fallback result can't be mistaken for a computed
        // one.
        const QRectF r = ZebCameraImageView::renderViewFrame(c.image, c.view, QRectF(0, 0, 50, 40));
        EXPECT_NEAR(r.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(r.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
    }
}

TEST(ZebCameraImageView, RefreshShowsTheNewestPictureAndHidesWithoutOne)
{
    ZebCameraImageView view;
    view.resize(400, 300);
    view.show();
    QImage wide(1280, 720, QImage::Format_RGB32);
    wide.fill(Qt::red);
    view.setImage(wide);
    view.refresh();
    QImage newer = wide.copy();
    newer.fill(Qt::green);
    view.setImage(newer); // set before the queued refresh runs: that refresh shows this one
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.renderedImage().isNull(); }));
    EXPECT_EQ(view.renderedImage().pixel(0, 0), QColor(Qt::green).rgb());
    EXPECT_TRUE(view.renderView()->isVisible());
    EXPECT_EQ(view.imageSize(), QSize(1280, 720));
    const QRect frame = view.renderView()->geometry();
    EXPECT_LE(frame.left(), -66);
    // QRect::right() is left + width - 1, so a frame at -67 and 534 wide ends at 466.
    EXPECT_GE(frame.right(), 466);
    EXPECT_EQ(frame.height(), 300);
    // The overflow is clipped: the view shows the picture edge to edge.
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(Qt::green));
    EXPECT_EQ(QColor(shown.pixel(397, 297)), QColor(Qt::green));

    view.setImage(QImage());
    view.refresh();
    ASSERT_TRUE(TestEnv::waitFor([&] { return view.renderView()->isHidden(); }));
    view.setImage(wide);
    view.refresh();
    ASSERT_TRUE(TestEnv::waitFor([&] { return view.renderView()->isVisible(); }));
}

TEST(ZebCameraImageView, ResizingRelaysTheRenderView)
{
    ZebCameraImageView view;
    view.resize(320, 180);
    view.show();
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    view.setImage(picture);
    view.refresh();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.renderedImage().isNull(); }));
    EXPECT_EQ(view.renderView()->geometry(), QRect(0, -30, 320, 240));
    view.resize(320, 240);
    EXPECT_EQ(view.layoutSize(), QSize(320, 240));
    // Read without waiting, so the new frame has to be laid out during resize itself.
    EXPECT_EQ(view.renderView()->geometry(), QRect(0, 0, 320, 240));
}
