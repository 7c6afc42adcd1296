/*
 * Checks the shared cursor set: four cursors that carry their own picture, and the lookup that
 * picks a cursor for a handle kind. The first test pins down identity, hot spot and visible
 * pixels. The second takes the pictures of the two diagonal cursors as references and compares
 * what the lookup returns with them.
 */
#include "Kit/ZebCursor.h"

#include <QPixmap>

#include <gtest/gtest.h>

TEST(ZebCursor, EachCursorIsMadeOnceWithItsHotSpotAndPicture)
{
    ZebCursor &cursors = ZebCursor::shared();
    EXPECT_EQ(&cursors, &ZebCursor::shared());
    const struct {
        const char *name;
        // A pointer to a member function lets one loop run each getter. The getters return
        // references, which is what allows the address comparison below.
        const QCursor &(ZebCursor::*get)();
        QPoint hotSpot;
    } cases[] = {
        {"pencil", &ZebCursor::pencil, QPoint(0, 0)},
        {"eraser", &ZebCursor::eraser, QPoint(5, 5)},
        {"resizeNortheastSouthwest", &ZebCursor::resizeNortheastSouthwest, QPoint(5, 5)},
        {"resizeNorthwestSoutheast", &ZebCursor::resizeNorthwestSoutheast, QPoint(5, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QCursor &first = (cursors.*c.get)();
        EXPECT_EQ(&first, &(cursors.*c.get)()) << "the same cursor on every read";
        EXPECT_EQ(first.shape(), Qt::BitmapCursor);
        EXPECT_EQ(first.hotSpot(), c.hotSpot);
        const QPixmap picture = first.pixmap();
        // Ends the test on a null picture, since the pixel scan below needs a real image.
        ASSERT_FALSE(picture.isNull());
        // Something is drawn: not every pixel is transparent.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn);
    }
}

TEST(ZebCursor, EachResizeHandleKindHasItsCursorAndOtherKindsNone)
{
    using Kind = ZebWbExternalActionType;
    ZebCursor &cursors = ZebCursor::shared();
    // The lookup hands its cursor back by value, so addresses cannot be compared there; these
    // images allow a comparison by content.
    const QImage northeast = cursors.resizeNortheastSouthwest().pixmap().toImage();
    const QImage northwest = cursors.resizeNorthwestSoutheast().pixmap().toImage();
    const struct {
        Kind kind;
        Qt::CursorShape shape;
        const QImage *picture; // for the drawn cursors
    } cases[] = {
        {Kind::resize1, Qt::BitmapCursor, &northeast}, {Kind::resize3, Qt::BitmapCursor, &northeast},
        {Kind::resize2, Qt::BitmapCursor, &northwest}, {Kind::resize4, Qt::BitmapCursor, &northwest},
        {Kind::resize5, Qt::SizeHorCursor, nullptr},   {Kind::resize7, Qt::SizeHorCursor, nullptr},
        {Kind::resize6, Qt::SizeVerCursor, nullptr},   {Kind::resize8, Qt::SizeVerCursor, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(zebWbExternalActionTypeRaw(c.kind));
        const std::optional<QCursor> cursor = cursors.forResizeHandle(c.kind);
        ASSERT_TRUE(cursor.has_value());
        EXPECT_EQ(cursor->shape(), c.shape);
        // The horizontal and vertical handles use system shapes without a picture, so the shape
        // check above is enough for them.
        if (c.picture) {
            EXPECT_EQ(cursor->pixmap().toImage(), *c.picture);
        }
    }
    // A kind without a resize cursor must give an empty optional, not some fallback cursor.
    for (const Kind kind : {Kind::unkonwn, Kind::text, Kind::delete_, Kind::rotaion})
        EXPECT_FALSE(cursors.forResizeHandle(kind).has_value()) << zebWbExternalActionTypeRaw(kind);
}
