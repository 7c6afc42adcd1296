/*
 * Checks helpers that scale, turn, compress and grab images, using synthetic pictures whose
 * colours show which source pixels ended up where. The JPEG test passes in an encoder that records
 * each quality it is asked for and returns a chosen number of bytes, so the order of the search
 * can be compared exactly. A noisy picture then goes through the default encoder, and a plain red
 * widget checks the grab.
 */
#include "Kit/ZebImageHelpers.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Paints a red band over the first rows and a blue one over the last rows of a green picture, so
// the colours at the edges of a crop tell where it was cut.
QImage bands(int w, int h, int top, int bottom)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter p(&image);
    p.fillRect(0, 0, w, top, Qt::red);
    p.fillRect(0, h - bottom, w, bottom, Qt::blue);
    return image;
}

} // namespace

TEST(ImageHelpers, AspectFitCropsTheCentredPartAndFillsTheTarget)
{
    // 640 × 480 into 320 × 180 uses rows 60 to 419: the red and blue bands fall away.
    const QImage source = bands(640, 480, 60, 60);
    // The width needs a factor of 2 and the height about 2.67; the smaller one fills the target,
    // so 180 × 2 = 360 rows are used and (480 - 360) / 2 = 60 fall away at each end. Without
    // interpolation no colours are blended, which the exact comparison needs.
    const auto out = resizedAspectFit(source, QSize(320, 180), true, ZebImageInterpolation::None);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), QSize(320, 180));
    for (int y = 0; y < 180; ++y) {
        // The bands run across the full width, so a sample of the columns is enough.
        for (int x = 0; x < 320; x += 7)
            ASSERT_EQ(out->pixelColor(x, y), QColor(Qt::green)) << x << "," << y;
    }
    // One row more of red at the top would show: the cut is exactly 60 rows on each side.
    const auto tighter = resizedAspectFit(bands(640, 480, 62, 58), QSize(320, 180), true, ZebImageInterpolation::None);
    ASSERT_TRUE(tighter.has_value());
    // Red now covers rows 0 to 61, so source row 60, the first one used, is red. Blue starts at
    // row 422, past the last used row 419, so the bottom stays green.
    EXPECT_EQ(tighter->pixelColor(10, 0), QColor(Qt::red));
    EXPECT_EQ(tighter->pixelColor(10, 179), QColor(Qt::green));

    // Not enlarging anywhere and not allowed to shrink: no image.
    EXPECT_FALSE(resizedAspectFit(source, QSize(320, 180), false, ZebImageInterpolation::High).has_value());
    // Filling 1280 × 720 needs a factor of 2 for the width, so this is an enlargement and the
    // false flag does not block it.
    EXPECT_TRUE(resizedAspectFit(source, QSize(1280, 720), false, ZebImageInterpolation::High).has_value());
}

TEST(ImageHelpers, RotationTurnsClockwiseAndSwapsTheSides)
{
    QImage source(100, 50, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::white);
    QPainter p(&source);
    p.fillRect(0, 0, 10, 10, Qt::blue);  // top-left corner
    p.fillRect(0, 10, 10, 40, Qt::red);  // rest of the left edge
    // Ends the painting before the picture is handed on to be turned.
    p.end();

    const QImage turned = rotatedByDegrees(source, 90);
    ASSERT_EQ(turned.size(), QSize(50, 100));
    // Clockwise: the left edge becomes the top edge, the top-left corner the top-right one.
    EXPECT_EQ(turned.pixelColor(45, 5), QColor(Qt::blue));
    // Source pixel (x, y) lands at (49 - y, x): this one comes from (5, 29) in the red edge, the
    // blue one above from (5, 4).
    EXPECT_EQ(turned.pixelColor(20, 5), QColor(Qt::red));
    EXPECT_EQ(turned.pixelColor(20, 50), QColor(Qt::white));
    // Anticlockwise, (x, y) lands at (y, 99 - x), so the blue corner moves to the bottom left.
    EXPECT_EQ(rotatedByDegrees(source, -90).pixelColor(5, 95), QColor(Qt::blue));
}

TEST(ImageHelpers, JpegLimitSearchesTheQualityByHalving)
{
    QImage source(64, 48, QImage::Format_RGB32);
    source.fill(QColor(40, 90, 200));

    // A real JPEG, padded to the size the case wants (decoders ignore bytes after the end).
    const auto fakeEncoder = [](std::function<qint64(float)> sizeFor, std::vector<float> *qualities) {
        // Takes sizeFor by value, because the maker's parameter is gone when the encoder runs. The
        // recorded qualities go through a pointer to the loop's vector, which outlives the call.
        return [sizeFor, qualities](const QImage &image, float quality) -> std::optional<QByteArray> {
            qualities->push_back(quality);
            QByteArray data = *encodeJpeg(image, 0.8f);
            const qint64 want = sizeFor(quality);
            // A negative size stands for a failed encoding; the quality has been recorded by then,
            // so failed rounds count too.
            if (want < 0)
                return std::nullopt;
            // Padding only adds bytes: a wanted size below the real length leaves the JPEG as it
            // is.
            data.append(QByteArray(std::max<qint64>(0, want - data.size()), '\0'));
            return data;
        };
    };

    // The limit is 100,000 bytes. In the halving case quality 1.0 gives 200,000, which is too
    // much, and 0.5 gives exactly 100,000, which is accepted. A result under 90 % sends the search
    // upwards, as 60,000 does: 0.5, 0.75, 0.875 and so on. A failed round moves neither bound, so
    // 0.5 is tried six times.
    const struct {
        const char *name;
        std::function<qint64(float)> sizeFor;
        std::vector<float> expectedQualities;
        bool sameImage;
    } cases[] = {
        {"fits at full quality", [](float) { return 50'000; }, {1.0f}, true},
        {"first halving lands in 90..100 %", [](float q) { return qint64(200'000 * q); }, {1.0f, 0.5f}, false},
        {"always too large: six rounds downwards", [](float) { return 150'000; },
         {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f}, false},
        {"too small below full: six rounds upwards", [](float q) { return q >= 1.0f ? 200'000 : 60'000; },
         {1.0f, 0.5f, 0.75f, 0.875f, 0.9375f, 0.96875f, 0.984375f}, false},
        {"100,001 bytes lowers, 90,000 accepts", [](float q) { return q > 0.3f ? 100'001 : 90'000; },
         {1.0f, 0.5f, 0.25f}, false},
        {"no encoding at all", [](float) { return -1; }, {1.0f}, true},
        {"every search round fails", [](float q) { return q >= 1.0f ? 200'000 : -1; },
         {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> qualities;
        const QImage out = jpegDataLimited(source, 100'000, fakeEncoder(c.sizeFor, &qualities));
        EXPECT_EQ(qualities, c.expectedQualities);
        // Copies of a QImage share the cache key until one is changed, so equal keys mean that the
        // source itself came back and not a newly decoded picture.
        EXPECT_EQ(out.cacheKey() == source.cacheKey(), c.sameImage);
        EXPECT_EQ(out.size(), source.size());
    }

    // The real encoder: a noisy picture comes back within the limit.
    QImage noisy(400, 300, QImage::Format_RGB32);
    // A fixed formula gives the same noise on each run, with detail that JPEG cannot shrink much.
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x * 5 + y * 91) % 256));
    const qint64 full = encodeJpeg(noisy, 1.0f)->size();
    // A third of the full size is sure to be exceeded at quality 1.0, so the search has to run.
    const QImage limited = jpegDataLimited(noisy, full / 3);
    EXPECT_NE(limited.cacheKey(), noisy.cacheKey());
    EXPECT_LE(encodeJpeg(limited, 1.0f)->size(), full);
}

TEST(ImageHelpers, SnapshotRendersTheWidget)
{
    QWidget view;
    view.resize(40, 30);
    // Without this the widget would not fill itself with the Window colour of its palette.
    view.setAutoFillBackground(true);
    QPalette pal = view.palette();
    pal.setColor(QPalette::Window, Qt::red);
    view.setPalette(pal);
    const auto image = snapshot(&view);
    ASSERT_TRUE(image.has_value());
    // The image is in device pixels, so on a screen with ratio 2 it measures 80 × 60.
    EXPECT_EQ(image->size(), QSize(40, 30) * image->devicePixelRatio());
    EXPECT_EQ(image->pixelColor(20, 15), QColor(Qt::red));

    // A widget without area has nothing to render and gives no image.
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_FALSE(snapshot(&empty).has_value());
}
