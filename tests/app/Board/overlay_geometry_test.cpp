#include "Board/ZebWbExternalGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using Kind = ZebWbExternalActionType;
using Geo = ZebWbExternalGeometry;

namespace {

QPointF centreOf(const QRectF &r) { return r.center(); }

} // namespace

TEST(OverlayGeometry, CornerAndEdgeHandlesSitOnTheirPlaceOfTheObject)
{
    // An object well inside the working area (y up): nothing is pulled in.
    const QRectF object(100, 100, 200, 100);
    const QSizeF area(800, 450), small(20, 20);
    const struct {
        Kind kind;
        QPointF centre;
    } cases[] = {
        {Kind::resize1, {300, 200}}, {Kind::resize2, {300, 100}}, {Kind::resize3, {100, 100}},
        {Kind::resize4, {100, 200}}, {Kind::resize5, {300, 150}}, {Kind::resize6, {200, 100}},
        {Kind::resize7, {100, 150}}, {Kind::resize8, {200, 200}}, {Kind::rotaion, {200, 150}},
        {Kind::text, {300, 200}},    {Kind::delete_, {300, 200}},
    };
    for (const auto &c : cases) {
        const QRectF frame = Geo::handleFrame(c.kind, object, false, small, area);
        EXPECT_EQ(frame.size(), small) << int(c.kind);
        EXPECT_EQ(centreOf(frame), c.centre) << int(c.kind);
    }
}

TEST(OverlayGeometry, FinishAndDeleteHandlesTakeTheFirstCornerWithRoom)
{
    const QSizeF big(46, 46);
    // A working area of 600 x 450, as when the camera column takes the rest of an 800 wide stage.
    const QSizeF area = Geo::workingArea(QSizeF(800, 450), 800, true);
    ASSERT_EQ(area, QSizeF(600, 450));
    const struct {
        const char *what;
        Kind kind;
        QRectF object;
        QPointF expected; // the handle's origin, y up
    } cases[] = {
        {"room at the top right", Kind::text, {100, 100, 200, 100}, {300 - 23, 200 - 23}},
        // Reaching the column: the text is pulled in to 598 and its finish handle goes to the bottom left.
        {"text reaching the column", Kind::text, {400, 100, 300, 100}, {400 - 23, 100 - 23}},
        // No room below either: the top left corner.
        {"text at the bottom, reaching the column", Kind::text, {400, 10, 300, 100}, {400 - 23, 110 - 23}},
        // No room on the left either: inside the top right corner of the pulled-in text.
        {"text filling the width", Kind::text, {10, 10, 700, 420}, {598 - 46, 430 - 46}},
        // The delete handle may use the bottom right corner.
        {"delete with room below", Kind::delete_, {100, 300, 200, 140}, {300 - 23, 300 - 23}},
        // The finish handle of a text skips the bottom right corner.
        {"text with room below only", Kind::text, {100, 300, 200, 140}, {100 - 23, 300 - 23}},
    };
    for (const auto &c : cases) {
        const QRectF frame = Geo::handleFrame(c.kind, c.object, false, big, area);
        EXPECT_EQ(frame.topLeft(), c.expected) << c.what;
        // Never outside the working area, so never in the column.
        EXPECT_GE(frame.left(), 0) << c.what;
        EXPECT_LE(frame.right(), area.width()) << c.what;
        EXPECT_LE(frame.bottom(), area.height()) << c.what;
    }
}

TEST(OverlayGeometry, ResizeHandlesArePulledInsideButATextsCornerStaysOnIt)
{
    const QSizeF area(600, 450), small(20, 20), big(46, 46);
    const QRectF wide(500, 100, 200, 100); // past the right edge
    // An image corner at the right edge moves in by 2 points and half a handle, then is clamped.
    const QRectF corner = Geo::handleFrame(Kind::resize1, wide, false, small, area);
    EXPECT_EQ(corner.center(), QPointF(600 - 2 - 10, 200));
    // The resize handle of a text stays on the text's own corner, clamped to the area only.
    const QRectF textCorner = Geo::handleFrame(Kind::resize2, QRectF(100, 100, 200, 100), true, big, area);
    EXPECT_EQ(textCorner.center(), QPointF(300, 100));
    const QRectF clamped = Geo::handleFrame(Kind::resize2, wide, true, big, area);
    EXPECT_EQ(clamped.topLeft(), QPointF(600 - 46, 100 - 23));
    // Left and bottom edges past 0.
    const QRectF low = Geo::handleFrame(Kind::resize3, QRectF(-10, -5, 100, 100), false, small, area);
    EXPECT_EQ(low.topLeft(), QPointF(0, 0));
}

TEST(OverlayGeometry, ResizeTable)
{
    const QRectF r(100, 100, 200, 100);
    const struct {
        const char *what;
        Kind kind;
        QPointF t; // dx right, dy down
        bool image;
        QRectF expected;
    } cases[] = {
        {"top right out", Kind::resize1, {10, -5}, true, {100, 100, 210, 105}},
        {"top right across its diagonal", Kind::resize1, {10, 5}, true, r},
        {"bottom right of an image out", Kind::resize2, {10, 5}, true, {100, 95, 210, 105}},
        {"bottom right of an image across", Kind::resize2, {10, -5}, true, r},
        {"bottom right of a text any way", Kind::resize2, {-10, -5}, false, {100, 105, 190, 95}},
        {"bottom left out", Kind::resize3, {-10, 5}, true, {90, 95, 210, 105}},
        {"bottom left across", Kind::resize3, {-10, -5}, true, r},
        {"top left out", Kind::resize4, {-10, -5}, true, {90, 100, 210, 105}},
        {"top left across", Kind::resize4, {-10, 5}, true, r},
        {"right edge", Kind::resize5, {3, 9}, true, {100, 100, 203, 100}},
        {"right edge by 1 point", Kind::resize5, {1, 9}, true, r},
        {"bottom edge", Kind::resize6, {9, 3}, true, {100, 97, 200, 103}},
        {"bottom edge by 1 point", Kind::resize6, {9, -1}, true, r},
        {"left edge", Kind::resize7, {-3, 0}, true, {97, 100, 203, 100}},
        {"top edge", Kind::resize8, {0, -3}, true, {100, 100, 200, 103}},
        {"finish handle", Kind::text, {10, 10}, false, r},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Geo::resized(c.kind, r, c.t, c.image), c.expected) << c.what;
}

TEST(OverlayGeometry, ACornerDragKeepsTheAspect)
{
    const struct {
        QPointF t;
        double scale;
        QPointF expected;
    } cases[] = {
        {{10, -2}, 2.0, {10, -5}},   // the wider movement leads
        {{3, -10}, 2.0, {20, -10}},  // the taller one leads
        {{0, -10}, 2.0, {20, -10}},  // no horizontal movement counts as to the right
        {{-8, 0}, 0.5, {-8, 16}},    // no vertical movement counts as downwards
    };
    for (const auto &c : cases)
        EXPECT_EQ(Geo::aspectLocked(c.t, c.scale), c.expected);
}

TEST(OverlayGeometry, DeletionMarksStayInsideTheDrawableArea)
{
    const QSizeF drawable = Geo::workingArea(QSizeF(800, 450), 801, true); // 600.75 rounded down
    ASSERT_EQ(drawable.width(), 600);
    EXPECT_EQ(Geo::deletionMark(QRectF(100, 100, 50, 50), drawable), QRectF(100, 100, 50, 50));
    EXPECT_EQ(Geo::deletionMark(QRectF(-10, 0, 50, 50), drawable), QRectF(2, 2, 38, 48));
    const QRectF intoColumn = Geo::deletionMark(QRectF(500, 400, 300, 100), drawable);
    EXPECT_EQ(intoColumn, QRectF(500, 400, 98, 48));
    EXPECT_LT(intoColumn.right(), 600);
}

TEST(OverlayGeometry, TheCameraColumnShortensRectanglesThatReachIt)
{
    EXPECT_EQ(Geo::shortenedAtCameraColumn(QRectF(500, 0, 200, 10), 800, true), QRectF(500, 0, 100, 10));
    EXPECT_EQ(Geo::shortenedAtCameraColumn(QRectF(500, 0, 200, 10), 800, false), QRectF(500, 0, 200, 10));
    EXPECT_EQ(Geo::shortenedAtCameraColumn(QRectF(100, 0, 200, 10), 800, true), QRectF(100, 0, 200, 10));
}

TEST(OverlayGeometry, RotationStepAngles)
{
    const QPointF c(40, 40);
    // A quarter turn around the centre, either way.
    EXPECT_NEAR(Geo::rotationChange(QPointF(0, 40), QPointF(-40, 40), c), M_PI / 2, 1e-9);
    // Below the centre and moving right: the other way.
    EXPECT_NEAR(Geo::rotationChange(QPointF(60, 20), QPointF(20, 0), c), -M_PI / 4, 1e-9);
    // Too close to the centre: no turn.
    EXPECT_EQ(Geo::rotationChange(QPointF(40.5, 40.5), QPointF(10, 10), c), 0);
}
