/*
 * Checks how an image is fitted into a drawable, when a view paints it, how a resized view reports
 * its scale, and which captured frames reach a label. The views are shown and grabbed, so painting
 * is judged by real pixels. The capture test sets the thinning clock by hand but waits in real
 * time for the label to change.
 */
#include "Media/ZebMtkView.h"
#include "Media/ZebOpenGLView.h"
#include "Media/ZebScreenCapture.h"

#include "Media/CameraFrameConverter.h"
#include "TestEnv.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

TEST(PreviewViews, GravityTable)
{
    struct Case {
        VideoGravity gravity;
        QSizeF drawable, image;
        double sx, sy;
        QRectF drawn;
    };
    // Filling takes the larger of 640/1280 = 0.5 and 640/720 = 0.889, so the picture becomes about
    // 1137.8 wide and starts near x = -248.9, cut evenly at both sides.
    const double fill = 640.0 / 720.0;
    const Case cases[] = {
        {VideoGravity::resizeAspect, {640, 640}, {1280, 720}, 0.5, 0.5, {0, 140, 640, 360}},
        {VideoGravity::resizeAspectFill, {640, 640}, {1280, 720}, fill, fill, {-(1280 * fill - 640) / 2, 0, 1280 * fill, 640}},
        {VideoGravity::resize, {640, 640}, {1280, 720}, 0.5, fill, {0, 0, 640, 640}},
        {VideoGravity::resizeAspect, {300, 600}, {100, 100}, 3, 3, {0, 150, 300, 300}},
    };
    for (const Case &c : cases) {
        const GravityTransform t = GravityTransform::make(c.drawable, c.image, c.gravity);
        EXPECT_NEAR(t.sx, c.sx, 1e-9);
        EXPECT_NEAR(t.sy, c.sy, 1e-9);
        const QRectF r = ZebMtkView::drawRect(c.drawable, c.image, c.gravity);
        EXPECT_NEAR(r.x(), c.drawn.x(), 1e-6);
        EXPECT_NEAR(r.y(), c.drawn.y(), 1e-6);
        EXPECT_NEAR(r.width(), c.drawn.width(), 1e-6);
        EXPECT_NEAR(r.height(), c.drawn.height(), 1e-6);
    }
    // With aspect fitting the bands above and below stay empty: 140 pixels each.
    const GravityTransform t = GravityTransform::make({640, 640}, {1280, 720}, VideoGravity::resizeAspect);
    // The translation is in image units, before scaling: ty is 280 here, and 280 * 0.5 gives the
    // 140 pixels.
    EXPECT_NEAR(t.ty * t.sy, 140, 1e-9);
    EXPECT_NEAR(t.tx, 0, 1e-9);
}

TEST(PreviewViews, MtkViewDrawsOnlyWithAnImage)
{
    ZebMtkView view;
    view.resize(640, 640);
    view.show();
    view.grab();
    EXPECT_EQ(view.drawCount(), 0);
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::red);
    view.setDisplayImage(image);
    const QImage shown = view.grab().toImage();
    EXPECT_GT(view.drawCount(), 0);
    // The picture covers rows 140 to 500, so row 320 lies inside it and row 70 in the upper band.
    EXPECT_EQ(shown.pixelColor(320, 320), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(320, 70), QColor(Qt::black)) << "the band above the picture";
}

TEST(PreviewViews, OpenGLViewScaleAfterReshape)
{
    ZebOpenGLView view;
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(view.originalFrame().size(), QSizeF(800, 600));
    view.resize(400, 300);
    // The scale is the original size over the current one: 800/400 and 600/300, then 800/1600 and
    // 600/600.
    EXPECT_EQ(view.scale(), QSizeF(2, 2));
    view.resize(1600, 600);
    EXPECT_EQ(view.scale(), QSizeF(0.5, 1));
}

TEST(PreviewViews, ScreenCaptureShowsBgraAndArgbAtMost22Times)
{
    QLabel layer;
    ZebScreenCapture capture;
    capture.setLayer(&layer);
    double now = 0;
    capture.setThinningClock([&now] { return now; });
    CameraFrameConverter converter;
    QImage green(64, 48, QImage::Format_RGB32);
    green.fill(Qt::green);
    QImage blue = green.copy();
    blue.fill(Qt::blue);

    // A bi-planar YUV frame is never shown.
    capture.captureOutput(converter.fromImage(green, QVideoFrameFormat::Format_NV12));
    QTest::qWait(50);
    EXPECT_TRUE(layer.pixmap().isNull());

    // Two BGRA frames 30 ms apart: only the first shows; one exactly a gap later is dropped too.
    now = 1000;
    capture.captureOutput(converter.fromImage(green, QVideoFrameFormat::Format_BGRA8888));
    now = 1030;
    capture.captureOutput(converter.fromImage(blue, QVideoFrameFormat::Format_BGRA8888));
    // The gap is 1000/22.5, about 44.4 ms, and a frame needs more than that to pass; the later one
    // at 1100 has it.
    now = 1000 + 1000.0 / 22.5;
    capture.captureOutput(converter.fromImage(blue, QVideoFrameFormat::Format_BGRA8888));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !layer.pixmap().isNull(); }));
    // Gives a blue frame let through by mistake the time to replace the green one.
    QTest::qWait(50);
    EXPECT_EQ(layer.pixmap().toImage().pixelColor(5, 5), QColor(Qt::green));

    // An ARGB frame after the gap shows with its own colours.
    now = 1100;
    capture.captureOutput(converter.fromImage(blue, QVideoFrameFormat::Format_ARGB8888));
    ASSERT_TRUE(TestEnv::waitFor([&] { return layer.pixmap().toImage().pixelColor(5, 5) == QColor(Qt::blue); }));
}
