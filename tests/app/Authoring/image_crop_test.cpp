// The crop rectangle of the cover crop views, the image they produce and the crop panel.
#include "../ScreenshotCheck.h"
#include "AuthoringTestKit.h"
#include "Authoring/FixedRatioCropGeometry.h"
#include "Authoring/FreeCropGeometry.h"
#include "TestEnv.h"
#include "Kit/ZebCursor.h"
#include "Authoring/ZebImageCropFreeScaleView.h"
#include "Authoring/ZebImageCropPanel.h"
#include "Authoring/ZebImageCropView.h"
#include "Kit/ZebImageHelpers.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using AuthoringTestKit::photoLikeImage;
using Kind = ZebWbExternalActionType;

namespace {

// Height divided by width, so 9/16 stands for a 16:9 rectangle: 160 wide goes with 160 x 0.5625 =
// 90 high. A scale of 0 or below means a free rectangle in the tests below.
constexpr qreal kRatio = 0.5625;

// The 0.05 tolerance lets expected values be written to two decimals, such as 177.78 for 100 /
// 0.5625. EXPECT rather than ASSERT keeps a table loop running after a failure, and the text in
// what tells which case it was.
void expectRect(const QRectF &actual, const QRectF &expected, const std::string &what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 0.05) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 0.05) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 0.05) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 0.05) << what;
}

// Builds a geometry with bounds and scale in place before the rectangle is set. Coordinates are
// y-up: the rectangle's origin is its bottom-left corner, so a positive y step moves an edge
// towards the top of the view.
FreeCropGeometry geometry(const QRectF &rect, qreal scale, QSizeF bounds = {400, 300})
{
    FreeCropGeometry g;
    g.setBounds(bounds);
    g.setScale(scale);
    g.setRect(rect);
    return g;
}

} // namespace

// The limiting side fills the given rectangle and the other is centred. At 400 x 300 the width
// limits: 400 x 0.5625 = 225, leaving (300 - 225) / 2 = 37.5 below. At 400 x 200 the height
// limits: 200 / 0.5625 = 355.56, leaving 22.22 at the left. A scale of 0 or below returns the
// input unchanged, origin included.
TEST(FreeCropGeometry, InitialRectIsTheLargestOfTheRatioCentred)
{
    const struct {
        QRectF rect;
        qreal scale;
        QRectF expected;
    } cases[] = {
        {{0, 0, 400, 300}, kRatio, {0, 37.5, 400, 225}},
        {{0, 0, 400, 200}, kRatio, {22.22, 0, 355.56, 200}},
        {{0, 0, 270, 270}, kRatio, {0, 59.0625, 270, 151.875}},
        {{0, 0, 480, 270}, kRatio, {0, 0, 480, 270}},
        {{10, 20, 400, 300}, 0, {10, 20, 400, 300}},
        {{10, 20, 400, 300}, -1, {10, 20, 400, 300}},
    };
    for (const auto &c : cases)
        expectRect(FreeCropGeometry::initialRect(c.rect, c.scale), c.expected,
                   QStringLiteral("%1x%2 s=%3").arg(c.rect.width()).arg(c.rect.height()).arg(c.scale).toStdString());
}

// resize1 to resize4 are the top-right, bottom-right, bottom-left and top-left corners, and the
// opposite corner stays put. With a ratio, both parts of the step must point outwards or both
// inwards, otherwise the rectangle is left as it was. For {32, 40}, 32 across asks for 18 up and
// 40 up would ask for 71.1 across, so the step taken is 32 x 18.
TEST(FreeCropGeometry, CornerDragsResizeOnlyAlongTheirDiagonal)
{
    // 160 x 90 is exactly 16:9, so the expected sizes come from the drag and not from a correction
    // of the start rectangle.
    const QRectF start(100, 75, 160, 90);
    const struct {
        Kind kind;
        QPointF t;
        qreal scale;
        QRectF expected;
    } cases[] = {
        {Kind::resize1, {0, 20}, kRatio, start},             // straight up: the ratio makes it no step
        {Kind::resize1, {32, 18}, kRatio, {100, 75, 192, 108}},
        {Kind::resize1, {32, 40}, kRatio, {100, 75, 192, 108}}, // the smaller motion in the ratio wins
        {Kind::resize1, {-32, -18}, kRatio, {100, 75, 128, 72}},
        {Kind::resize1, {32, -18}, kRatio, start},
        {Kind::resize2, {32, 18}, kRatio, start},            // up and right on the bottom-right corner
        {Kind::resize2, {32, -18}, kRatio, {100, 57, 192, 108}},
        {Kind::resize3, {-32, -18}, kRatio, {68, 57, 192, 108}},
        {Kind::resize3, {32, -18}, kRatio, start},
        {Kind::resize4, {-32, 18}, kRatio, {68, 75, 192, 108}},
        {Kind::resize4, {-32, -18}, kRatio, start},
        {Kind::resize1, {0, 20}, 0, {100, 75, 160, 110}},    // a free rectangle follows the pointer
        {Kind::resize2, {10, 10}, 0, {100, 85, 170, 80}},
        {Kind::resize3, {-10, 5}, 0, {90, 80, 170, 85}},
        {Kind::unkonwn, {30, 30}, 0, start},
    };
    for (const auto &c : cases) {
        // A fresh geometry for each row keeps steps from adding up across cases.
        FreeCropGeometry g = geometry(start, c.scale);
        g.resize(c.kind, c.t);
        expectRect(g.rect(), c.expected,
                   QStringLiteral("kind %1 t=(%2,%3) s=%4")
                       .arg(int(c.kind))
                       .arg(c.t.x())
                       .arg(c.t.y())
                       .arg(c.scale)
                       .toStdString());
        // The ratio is held far tighter here than expectRect could show, since 0.05 of slack in
        // width or height would hide a small drift. Free rectangles skip the check because they
        // have no ratio to keep.
        EXPECT_TRUE(c.scale <= 0 || std::abs(g.rect().height() / g.rect().width() - c.scale) < 1e-9);
    }
}

TEST(FreeCropGeometry, ResizingStopsAtTheBordersAndKeepsTheFarEdges)
{
    // Past the left border: the left edge stops at 0, the right edge stays at 390.
    FreeCropGeometry left = geometry({10, 37.5, 380, 213.75}, kRatio);
    // The drag asks for x = 10 - 40 = -30. The width is cut to 390 and the height follows from it,
    // 390 x 0.5625 = 219.375, while y takes the whole step: 37.5 - 22.5 = 15.
    left.resize(Kind::resize3, {-40, -22.5});
    expectRect(left.rect(), {0, 15, 390, 219.375}, "bottom-left past the left border");

    // Past the top and right borders of a free rectangle.
    FreeCropGeometry corner = geometry({300, 200, 50, 50}, 0);
    // The axes are cut separately: 300 + 50 + 80 = 430 stops at 400 and 200 + 50 + 90 = 340 stops
    // at 300, so 100 is left on each.
    corner.resize(Kind::resize1, {80, 90});
    expectRect(corner.rect(), {300, 200, 100, 100}, "top-right past both borders");

    // A fixed-ratio rectangle pushed past the top keeps its ratio from its origin.
    FreeCropGeometry top = geometry({200, 200, 160, 90}, kRatio);
    // The top would reach 200 + 90 + 18 = 308, so the height is cut to 100 and the width is worked
    // out again from it: 100 / 0.5625 = 177.78, less than the 192 the drag asked for.
    top.resize(Kind::resize1, {32, 18});
    expectRect(top.rect(), {200, 200, 177.78, 100}, "top-right past the top border");
}

// A move that would cross a border is dropped for that axis, not shortened to fit. From x = 100
// with width 160, a step of 250 would put the right edge at 510 in a view 400 wide, so x stays at
// 100 while a y step in the same call still counts. A step of -76 from y = 75 would end at -1 and
// is refused too.
TEST(FreeCropGeometry, MovesOnlyFromInsideAndNeverPastABorder)
{
    const QRectF start(100, 75, 160, 90);
    const struct {
        QPointF location;
        QPointF t;
        QRectF expected;
    } cases[] = {
        {{150, 100}, {20, -10}, {120, 65, 160, 90}},
        {{50, 50}, {20, -10}, start},                   // pressed outside the rectangle
        {{150, 100}, {250, 0}, start},                  // would leave on the right: refused, not stuck
        {{150, 100}, {250, 10}, {100, 85, 160, 90}},    // the other direction still moves
        {{150, 100}, {-100, 0}, {0, 75, 160, 90}},      // exactly to the border is allowed
        {{150, 100}, {0, -76}, start},
    };
    for (const auto &c : cases) {
        FreeCropGeometry g = geometry(start, kRatio);
        g.move(c.location, c.t);
        expectRect(g.rect(), c.expected,
                   QStringLiteral("at (%1,%2) by (%3,%4)")
                       .arg(c.location.x())
                       .arg(c.location.y())
                       .arg(c.t.x())
                       .arg(c.t.y())
                       .toStdString());
    }
}

// Handles are given by their own bottom-left origins, in the order top-right, bottom-right,
// bottom-left, top-left. Each is centred on its corner, (260, 165) minus half of 20 giving (250,
// 155), and then pulled in so that it lies wholly inside the view. In the thin last case the top
// handles are pulled down to 280 while the bottom ones stay at 295 - 10 = 285, so their vertical
// order is reversed.
TEST(FreeCropGeometry, HandlesSitOnTheCornersInsideTheView)
{
    const struct {
        QRectF rect;
        std::array<QPointF, 4> origins;
    } cases[] = {
        {{100, 75, 160, 90}, {QPointF(250, 155), QPointF(250, 65), QPointF(90, 65), QPointF(90, 155)}},
        {{0, 0, 400, 300}, {QPointF(380, 280), QPointF(380, 0), QPointF(0, 0), QPointF(0, 280)}},
        // Inset at the left and top: the far edges stay, the rectangle's copy may turn over.
        {{5, 295, 100, 5}, {QPointF(95, 280), QPointF(95, 285), QPointF(0, 285), QPointF(0, 280)}},
    };
    for (const auto &c : cases) {
        // Scale 0 keeps the table's rectangles as they are, since two of the three are not 16:9.
        const auto origins = geometry(c.rect, 0).handleOrigins(20);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(origins[i].x(), c.origins[i].x(), 1e-9) << i;
            EXPECT_NEAR(origins[i].y(), c.origins[i].y(), 1e-9) << i;
        }
    }
}

// The source is the selection times the image-to-view factor, still y-up: y = 75 gives 75 x 4 =
// 300. With a ratio, a positive minWidth sets the output width, 736 x 0.5625 = 414 high; at 0 the
// output has the size of the source. In the last case the origin is raised from -40 to 0 with the
// width left at 400, while the height is cut from 1600 to 1200.
TEST(FreeCropGeometry, CropSelectsTheImagePartAtTheOutputSize)
{
    const struct {
        QRectF rect;
        qreal scale;
        qreal minWidth;
        QRectF source;
        QSize output;
    } cases[] = {
        // View 400 x 300 over an image 1600 x 1200: k = 4.
        {{0, 37.5, 400, 225}, kRatio, 736, {0, 150, 1600, 900}, {736, 414}},
        {{0, 0, 400, 300}, kRatio, 736, {0, 150, 1600, 900}, {736, 414}}, // centred to the ratio
        {{100, 75, 160, 90}, kRatio, 0, {400, 300, 640, 360}, {640, 360}},
        {{100, 75, -40, -30}, 0, 736, {240, 180, 160, 120}, {160, 120}}, // turned over; free ignores minWidth
        // Clamped at the left and top edges of the image.
        {{-10, 0, 100, 400}, 0, 0, {0, 0, 400, 1200}, {400, 1200}},
    };
    for (const auto &c : cases) {
        const auto crop = geometry(c.rect, c.scale).crop({1600, 1200}, c.minWidth);
        // The result is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(crop);
        expectRect(crop->source, c.source, "source");
        EXPECT_EQ(crop->output, c.output);
    }
    EXPECT_FALSE(geometry({10, 10, 0, 0}, kRatio).crop({1600, 1200}, 736)); // nothing selected
    // With empty bounds there is no factor from view to image, so no crop can be given even though
    // a rectangle is set.
    EXPECT_FALSE(geometry({10, 10, 50, 50}, 0, {0, 0}).crop({1600, 1200}, 0));
}

namespace {

// A crop view sized to a picture, as the panel makes it.
struct CropViewFixture {
    explicit CropViewFixture(const QImage &picture, QSize viewSize = {480, 270}, qreal scale = kRatio)
    {
        view.resize(viewSize);
        view.setImage(picture, QRectF(QPointF(0, 0), QSizeF(viewSize)), scale);
        view.setMinWidth(736);
    }
    ZebImageCropFreeScaleView view;
};

} // namespace

// Ties the view to the geometry tested above: the same handle order, now as child widgets in
// y-down positions. A drag on a handle resizes, a drag on the view itself moves, and imageRect()
// reports the outcome in y-up coordinates.
TEST(ZebImageCropFreeScaleView, HandlesFollowTheRectangleAndCarryTheCornerCursors)
{
    CropViewFixture f(photoLikeImage(1600, 900));
    ASSERT_EQ(f.view.cropViews().size(), 4);
    const Kind kinds[] = {Kind::resize1, Kind::resize2, Kind::resize3, Kind::resize4};
    // The whole view is selected: the handles are inset into its corners (y-down positions).
    const QPoint positions[] = {{460, 0}, {460, 250}, {0, 250}, {0, 0}};
    // The cursors are drawn from pixmaps, so they are compared by their pixels. Opposite corners
    // share a diagonal: even indexes take the northeast-southwest cursor and odd ones the
    // northwest-southeast.
    const QImage ne = ZebCursor::shared().resizeNortheastSouthwest().pixmap().toImage();
    const QImage nw = ZebCursor::shared().resizeNorthwestSoutheast().pixmap().toImage();
    for (int i = 0; i < 4; ++i) {
        ZebBorderView *handle = f.view.cropViews().at(i);
        EXPECT_EQ(handle->actionType(), kinds[i]);
        EXPECT_EQ(handle->pos(), positions[i]) << i;
        EXPECT_EQ(handle->size(), QSize(20, 20));
        EXPECT_EQ(handle->cursor().pixmap().toImage(), i % 2 == 0 ? ne : nw) << i;
        EXPECT_EQ(handle->cursor().hotSpot(), QPoint(5, 5));
    }

    // Dragging the top-left handle down and right (y-up: right and down) shrinks along the ratio;
    // the handle follows.
    ZebBorderView *topLeft = f.view.cropViews().at(3);
    // The pointer goes 32 right and 18 down, an exact 16:9 step, so 480 x 270 becomes 448 x 252
    // with the bottom-right corner fixed. The corner is then at (32, 18) on screen, and a handle
    // of 20 centred there sits at (22, 8).
    AuthoringTestKit::drag(topLeft, {{10, 10}, {42, 28}});
    expectRect(f.view.imageRect(), {32, 0, 448, 252}, "after the drag");
    EXPECT_EQ(topLeft->pos(), QPoint(22, 8));

    // Dragging inside moves the rectangle; a second image keeps the same four handles.
    AuthoringTestKit::drag(&f.view, {{200, 100}, {190, 100}});
    expectRect(f.view.imageRect(), {22, 0, 448, 252}, "after the move");
    // Comparing the list of pointers proves that the widgets are reused. The child count after it
    // would also catch handles that had been dropped from the list but left in the view.
    const auto before = f.view.cropViews();
    f.view.setImage(photoLikeImage(800, 450), QRectF(0, 0, 480, 270), kRatio);
    EXPECT_EQ(f.view.cropViews(), before);
    EXPECT_EQ(f.view.findChildren<ZebBorderView *>().size(), 4);
}

// A flat grey picture makes the dimming measurable: a pixel inside the selection must still read
// exactly 200, and one outside must fall below 150. The outside points lie left of the selection,
// above it and in the corner where both apply.
TEST(ZebImageCropFreeScaleView, WhatLiesOutsideTheCropIsDimmed)
{
    QImage grey(1600, 900, QImage::Format_RGB32);
    grey.fill(QColor(200, 200, 200));
    CropViewFixture f(grey);
    // A smaller selection: 32..480 across, 18..270 down (on screen).
    AuthoringTestKit::drag(f.view.cropViews().at(3), {{10, 10}, {42, 28}});
    expectRect(f.view.imageRect(), {32, 0, 448, 252}, "after the drag");
    const QImage shot = f.view.grab().toImage();
    const auto grey_ = [&shot](int x, int y) { return qGray(shot.pixel(x, y)); };
    for (const QPoint outside : {QPoint(10, 100), QPoint(240, 8), QPoint(12, 5)})
        EXPECT_LT(grey_(outside.x(), outside.y()), 150) << outside.x() << "," << outside.y();
    for (const QPoint inside : {QPoint(240, 150), QPoint(60, 40), QPoint(460, 250)})
        EXPECT_EQ(grey_(inside.x(), inside.y()), 200) << inside.x() << "," << inside.y();
}

// Covers the rendered result: the output size for a full and a partial selection, transparency
// laid on white, and recompression when the encoded image is over its data length.
TEST(ZebImageCropFreeScaleView, CroppedCoverIsScaledOnWhiteAndWithinTheBudget)
{
    // Left half red, right half transparent.
    QImage picture(1600, 900, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the picture is handed to the view.
        QPainter p(&picture);
        p.fillRect(0, 0, 800, 900, Qt::red);
    }
    for (const bool whole : {true, false}) {
        CropViewFixture f(picture);
        if (!whole) // a smaller selection in the middle of the picture
            AuthoringTestKit::drag(f.view.cropViews().at(0), {{10, 10}, {-150, 100}});
        // Makes sure the drag took effect in the second pass; without it both passes could test
        // the full selection unnoticed.
        ASSERT_EQ(whole, f.view.imageRect() == QRectF(0, 0, 480, 270));
        const QImage out = f.view.croppedImage();
        ASSERT_EQ(out.size(), QSize(736, 414)) << whole;
        // The samples stand well clear of the colour border in both passes. For the full view it
        // falls at column 368. The drag of 160 left and 90 down leaves 320 x 180 from the
        // bottom-left corner, so the border at 240 falls at 240 / 320 x 736 = 552.
        const QColor left = out.pixelColor(20, 200), right = out.pixelColor(715, 200);
        EXPECT_GT(left.red(), 230) << whole;
        EXPECT_LT(left.green(), 30) << whole;
        EXPECT_GT(right.red(), 230) << whole; // the transparent half is white
        EXPECT_GT(right.green(), 230) << whole;
        EXPECT_GT(right.blue(), 230) << whole;
        const auto jpeg = encodeJpeg(out, 1.0f);
        ASSERT_TRUE(jpeg);
        EXPECT_LE(jpeg->size(), 512000);
    }

    // Noise that does not fit the budget at full quality comes back recompressed; with room
    // enough it comes back exactly as rendered.
    const QImage noise = photoLikeImage(1472, 828, 120);
    CropViewFixture tight(noise);
    tight.view.setImageDataLength(60000);
    CropViewFixture roomy(noise);
    roomy.view.setImageDataLength(100 * 1000 * 1000);
    const QImage exact = roomy.view.croppedImage();
    // Proves that the tight limit is really exceeded. If the exact image fitted into 60000 bytes,
    // the comparisons below would say nothing about recompression.
    ASSERT_GT(encodeJpeg(exact, 1.0f)->size(), 60000);
    const QImage limited = tight.view.croppedImage();
    EXPECT_EQ(limited.size(), QSize(736, 414));
    // QImage counts a different pixel format as unequal, so both are brought to one format first;
    // otherwise this could pass without a single pixel having changed.
    EXPECT_NE(limited.convertToFormat(QImage::Format_RGB32), exact.convertToFormat(QImage::Format_RGB32));
    // Recompression loses detail, which shows as a smaller file when both images are encoded again
    // at the same quality.
    EXPECT_LT(encodeJpeg(limited, 0.5f)->size(), encodeJpeg(exact, 0.5f)->size());
}

// The handles come with the first image, so a view that has a size but no picture has neither
// handles nor a crop.
TEST(ZebImageCropFreeScaleView, NoImageGivesNoCrop)
{
    ZebImageCropFreeScaleView view;
    view.resize(480, 270);
    EXPECT_TRUE(view.croppedImage().isNull());
    EXPECT_TRUE(view.cropViews().isEmpty());
}

// Without a window size the content stays at 560 x 400; with one it follows the window and is
// marked fixed. For 1200 x 800 the image gets 1200 - 80 = 1120 across and 1120 x 0.5625 = 630
// down. For 1400 x 500 the height limits: 500 - 100 = 400 gives a width of 711.11, and the content
// narrows to 811.11. Small pictures are enlarged, 400 x 100 becoming 480 x 120.
TEST(ZebImageCropPanel, SizingRules)
{
    const struct {
        QSizeF image;
        std::optional<QSizeF> window;
        QSizeF content;
        bool fixed;
        qreal width;
        QRectF imageRect;
    } cases[] = {
        {{300, 300}, std::nullopt, {560, 400}, false, 270, {0, 0, 270, 270}},
        {{400, 100}, std::nullopt, {560, 400}, false, 480, {0, 0, 480, 120}},
        {{1920, 1080}, std::nullopt, {560, 400}, false, 480, {0, 0, 480, 270}},
        {{1000, 1000}, std::nullopt, {560, 400}, false, 300, {0, 0, 300, 300}},
        {{1920, 1080}, QSizeF(1200, 800), {1200, 800}, true, 1120, {0, 0, 1120, 630}},
        {{1920, 1080}, QSizeF(1400, 500), {811.11, 500}, true, 711.11, {0, 0, 711.11, 400}},
        {{1920, 1080}, QSizeF(300, 200), {560, 400}, true, 480, {0, 0, 480, 270}}, // raised to the minimum
    };
    for (const auto &c : cases) {
        const auto layout = ZebImageCropPanel::layoutFor(c.image, c.window);
        const std::string what = QStringLiteral("%1x%2").arg(c.image.width()).arg(c.image.height()).toStdString();
        EXPECT_NEAR(layout.contentSize.width(), c.content.width(), 0.01) << what;
        EXPECT_NEAR(layout.contentSize.height(), c.content.height(), 0.01) << what;
        EXPECT_EQ(layout.fixedContent, c.fixed) << what;
        EXPECT_NEAR(layout.widthConstant, c.width, 0.01) << what;
        expectRect(layout.imageRect, c.imageRect, what);
        // The crop view comes out exactly as large as the image rectangle.
        EXPECT_NEAR(layout.cropViewSize().width(), c.imageRect.width(), 0.01) << what;
        EXPECT_NEAR(layout.cropViewSize().height(), c.imageRect.height(), 0.01) << what;
    }
}

namespace {

// What the callback saw. panelVisible starts as true so that a callback that never ran fails the
// check for a closed panel instead of passing it.
struct Outcome {
    int calls = 0;
    int response = 0;
    QImage image;
    bool panelVisible = true;
};

} // namespace

// Runs the three ways out of the panel through real mouse and key events. Each must hide the
// panel, then answer once through the callback and once through the signal, and afterwards the
// panel must free itself.
TEST(ZebImageCropPanel, CancelEscapeAndConfirmCloseThenAnswerOnce)
{
    QMainWindow window;
    window.resize(1000, 700);
    window.show();
    enum class Action { cancel, escape, confirm };
    for (const Action action : {Action::cancel, Action::escape, Action::confirm}) {
        Outcome outcome;
        int signalled = 0;
        // Becomes null when the panel is deleted, which the wait at the end of the pass relies on.
        // The callback captures it by reference and so reads the value assigned after show() has
        // returned.
        QPointer<ZebImageCropPanel> panel;
        panel = ZebImageCropPanel::show(photoLikeImage(300, 300), &window, kRatio,
                                        [&](int response, const QImage &image) {
                                            ++outcome.calls;
                                            outcome.response = response;
                                            outcome.image = image;
                                            // Recorded inside the callback because the order
                                            // matters: looking after the click could not tell
                                            // whether the panel closed before or after it
                                            // answered.
                                            outcome.panelVisible = panel && panel->isVisible();
                                        });
        ASSERT_TRUE(panel);
        QObject::connect(panel, &ZebImageCropPanel::completed, [&](int, const QImage &) { ++signalled; });
        // Set between show() and open(), so the output width is in place before confirming can
        // produce an image; the 736 x 414 expected below depends on it.
        panel->bgView()->setMinWidth(736);
        panel->open();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->bgView()->size(), QSize(270, 270));
        expectRect(panel->bgView()->imageRect(), {0, 59.0625, 270, 151.875}, "initial");
        switch (action) {
        case Action::cancel:
            QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
            break;
        case Action::escape:
            QTest::keyClick(panel, Qt::Key_Escape);
            break;
        case Action::confirm:
            QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
            break;
        }
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(signalled, 1);
        EXPECT_FALSE(outcome.panelVisible); // closed before the answer
        if (action == Action::confirm) {
            EXPECT_EQ(outcome.response, ZebImageCropPanel::kContinue);
            EXPECT_EQ(outcome.image.size(), QSize(736, 414));
        } else {
            EXPECT_EQ(outcome.response, ZebImageCropPanel::kAbort);
            EXPECT_TRUE(outcome.image.isNull());
        }
        // Deletion needs the event loop, hence the wait. The connected lambdas also hold
        // references to this pass's locals, so the panel must be gone before those go out of
        // scope.
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel.isNull(); })); // it deletes itself
    }
    // A null picture gives no panel at all, so callers have to check the pointer before using it.
    EXPECT_EQ(ZebImageCropPanel::show(QImage(), &window, kRatio, {}), nullptr);
}

// Checks the layout on a real window and leaves a picture for a person to look at. No callback is
// passed, since the answer plays no part here.
TEST(ZebImageCropPanel, ScreenshotOfAPhoto)
{
    QMainWindow window;
    window.resize(1100, 720);
    window.show();
    ZebImageCropPanel *panel = ZebImageCropPanel::show(photoLikeImage(1920, 1080), &window, kRatio, {});
    ASSERT_TRUE(panel);
    panel->bgView()->setMinWidth(736);
    panel->open();
    // The visibility checks and the saved image need a panel that has really been put on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // A smaller selection, as a user leaves it.
    AuthoringTestKit::drag(panel->bgView()->cropViews().at(0), {{10, 10}, {-200, 150}});
    AuthoringTestKit::drag(panel->bgView(), {{300, 200}, {380, 260}});
    EXPECT_GT(ScreenshotCheck::visibleShare(*panel, panel->bgView()), 0.9);
    EXPECT_GT(ScreenshotCheck::visibleShare(*panel, panel->confirmButton()), 0.05);
    // The crop view's rectangle in the panel's own coordinates; it must lie wholly within the
    // panel, or part of the picture could not be reached.
    const QRect view = QRect(panel->bgView()->mapTo(panel, QPoint(0, 0)), panel->bgView()->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), panel->size()).contains(view));
    ASSERT_TRUE(panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/image_crop_panel.png")));
    // The panel is cancelled and not deleted here, because it frees itself after closing.
    panel->onCancel();
}

// Markers are numbered bottom-left, bottom-right, top-left, top-right, in y-up coordinates. A 4:3
// picture fills the 320 wide view, giving 320 / 16 x 9 = 180. A 2:1 picture is wider than 16:9, so
// the height fills the view and the width is 240 x 16 / 9 = 426.67, which puts the left markers at
// x = -53.33.
TEST(FixedRatioCropGeometry, MarkersOfTheRatioCentredInTheView)
{
    const struct {
        QSizeF image;
        qreal w, h;
    } cases[] = {{{400, 300}, 320, 180}, {{400, 200}, 426.67, 240}};
    for (const auto &c : cases) {
        FixedRatioCropGeometry g;
        g.setup({320, 240}, c.image);
        ASSERT_TRUE(g.hasMarkers());
        const QPointF centres[] = {{160 - c.w / 2, 120 - c.h / 2},
                                   {160 + c.w / 2, 120 - c.h / 2},
                                   {160 - c.w / 2, 120 + c.h / 2},
                                   {160 + c.w / 2, 120 + c.h / 2}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(g.centre(i).x(), centres[i].x(), 0.01) << i;
            EXPECT_NEAR(g.centre(i).y(), centres[i].y(), 0.01) << i;
        }
    }
    FixedRatioCropGeometry none;
    // A default QSizeF is not a valid size, so there is no picture to place markers on.
    none.setup({320, 240}, QSizeF());
    EXPECT_FALSE(none.hasMarkers());
}

TEST(FixedRatioCropGeometry, CornerDragsKeepTheRatioAndNeverTurnOver)
{
    using M = FixedRatioCropGeometry::Marker;
    FixedRatioCropGeometry g;
    g.setup({320, 240}, {640, 480}); // corners (0,30) .. (320,210)

    // The top-right marker dragged in: its height follows its width in 16:9.
    g.began({318, 208}, {}, {});
    ASSERT_EQ(g.control(), FixedRatioCropGeometry::Control::marker);
    // The pointer's x sets the width, 160, and the height follows as 90, so the top lands at 30 +
    // 90 = 120 and not at the pointer's 150. The two neighbouring markers each follow in one
    // coordinate and the opposite one stays.
    g.changed({160, 150}, {-158, -58}, {-158, -58});
    EXPECT_NEAR(g.centre(M::topRight).x(), 160, 1e-9);
    EXPECT_NEAR(g.centre(M::topRight).y(), 30 + 160.0 / 16 * 9, 1e-9);
    EXPECT_NEAR(g.centre(M::bottomRight).x(), 160, 1e-9);
    EXPECT_NEAR(g.centre(M::topLeft).y(), 30 + 90, 1e-9);
    EXPECT_EQ(g.centre(M::bottomLeft), QPointF(0, 30));

    // Past the bottom-left marker the rectangle collapses onto it.
    g.changed({-50, 10}, {-210, -140}, {-210, -140});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.centre(i), QPointF(0, 30)) << i;
    g.ended();
    EXPECT_EQ(g.control(), FixedRatioCropGeometry::Control::none);
}

// A step that would leave the view keeps the last accepted position; it is not cut to the border.
// The rectangle is 180 high, so its bottom could go up to 60, yet it stays at 50.
TEST(FixedRatioCropGeometry, WholeMovesThatLeaveTheViewAreUndone)
{
    FixedRatioCropGeometry g;
    g.setup({320, 240}, {640, 480}); // corners (0,30) .. (320,210)
    g.began({160, 120}, {0, 0}, {0, 0});
    ASSERT_EQ(g.control(), FixedRatioCropGeometry::Control::whole);
    g.changed({160, 140}, {0, 20}, {0, 20});
    EXPECT_EQ(g.centre(0), QPointF(0, 50));
    g.changed({160, 180}, {0, 40}, {0, 40}); // the top would pass 240
    EXPECT_EQ(g.centre(0), QPointF(0, 50));
    g.changed({150, 180}, {-10, 0}, {-10, 0}); // the left would pass 0
    EXPECT_EQ(g.centre(0), QPointF(0, 50));
    g.ended();

    // A press outside the rectangle takes nothing.
    g.began({160, 5}, {}, {});
    EXPECT_EQ(g.control(), FixedRatioCropGeometry::Control::none);
}

// The marker widgets are 8 x 8 and centred on the model's points, turned to y-down: 240 - 30 =
// 210, less 4, gives 206. A real size change builds them again from the picture and drops the
// moved selection.
TEST(ZebImageCropView, ResizingTheViewRebuildsTheMarkers)
{
    ZebImageCropView view;
    view.resize(320, 240);
    view.show();
    view.setImage(photoLikeImage(640, 480));
    ASSERT_EQ(view.locationViews().size(), 4);
    // y-down: the bottom-left marker's centre at (0, 210).
    EXPECT_EQ(view.locationViews().at(0)->geometry(), QRect(-4, 206, 8, 8));
    AuthoringTestKit::drag(&view, {{160, 120}, {160, 100}});
    EXPECT_EQ(view.locationViews().at(0)->geometry(), QRect(-4, 186, 8, 8));
    // The marker moved to 186 is the witness: a rebuild would have put it back at 206.
    view.resize(320, 240); // same size: nothing happens
    EXPECT_EQ(view.locationViews().at(0)->geometry(), QRect(-4, 186, 8, 8));
    view.resize(400, 240);
    ASSERT_EQ(view.locationViews().size(), 4);
    // Counts child widgets rather than list entries, so old markers left behind after the rebuild
    // would show up.
    EXPECT_EQ(view.findChildren<QWidget *>().size(), 4);
    // 4:3 picture in 400 x 240: 16:9 across the whole width, 225 high.
    EXPECT_NEAR(view.geometryModel().centre(0).y(), 7.5, 1e-9);
    EXPECT_NEAR(view.geometryModel().centre(3).x(), 400, 1e-9);
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(TestEnv::artifactsDir() + QStringLiteral("/image_crop_view.png")));
}
