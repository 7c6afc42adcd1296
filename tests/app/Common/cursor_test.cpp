/*
 * Checks the four cursors handed out by the shared ZebCursor: each getter must return the same
 * object twice, with a bitmap picture and the expected hot spot. A table of member function
 * pointers drives one loop, so another cursor needs only another row.
 */
#include "ZebCursor.h"

#include <QPixmap>

#include <gtest/gtest.h>

TEST(ZebCursor, EachCursorIsMadeOnceWithItsHotSpotAndPicture)
{
    ZebCursor &cursors = ZebCursor::shared();
    EXPECT_EQ(&cursors, &ZebCursor::shared());
    const struct {
        const char *name;
        // The getters return references, which lets the test compare addresses instead of equal
        // copies.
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
        // A null picture ends the whole test, so later rows of the table go unchecked.
        ASSERT_FALSE(picture.isNull());
        // Something is drawn: not every pixel is transparent.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        // Both conditions look at drawn, so the scan stops at the first pixel with some alpha.
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn);
    }
}
