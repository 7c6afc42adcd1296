/*
 * Checks CameraFrameConverter in both directions. Frames written by hand in three camera layouts
 * must become 32-bit images with the right colours, and an image sent through fromImage() and back
 * through toImage() must keep its colours in thirteen layouts. The hand-made frames are needed
 * because a round trip alone would not show a mistake that both directions share. Unusable frames
 * must give a null image.
 */
#include "Media/CameraFrameConverter.h"

#include <gtest/gtest.h>

namespace {

// Each channel is compared on its own and alpha is ignored. With the default tolerance, 245 passes
// for 255 and 244 does not.
bool near(QRgb a, QColor b, int tolerance = 10)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

std::string describe(QRgb c)
{
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

// Limited-range BT.601 code values, the way webcams encode these colours.
struct Yuv {
    uint8_t y, u, v;
};
// Decoded: 1.164 * (81 - 16) + 1.596 * (240 - 128) is about 254 for red, while green and blue come
// out near 0.
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kBlue{41, 240, 110};

// 8x4 frame: left half red, right half blue, written byte by byte in the camera's layout.
QVideoFrame handMadeFrame(QVideoFrameFormat::PixelFormat format)
{
    const QSize size(8, 4);
    QVideoFrame frame(QVideoFrameFormat(size, format));
    // The invalid frame returned here stops the calling test at its isValid() check.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    auto colourAt = [](int x) { return x < 4 ? kRed : kBlue; };
    for (int y = 0; y < size.height(); ++y) {
        // Rows are found by the frame's own stride, which may be wider than the pixels need.
        uchar *row = frame.bits(0) + y * frame.bytesPerLine(0);
        // Two pixels at a time, because YUYV and NV12 share one U, V pair between them. The colour
        // changes at x = 4, an even column, so no pair mixes both colours.
        for (int x = 0; x < size.width(); x += 2) {
            const Yuv c = colourAt(x);
            if (format == QVideoFrameFormat::Format_YUYV) {
                uchar *p = row + x * 2;
                p[0] = c.y, p[1] = c.u, p[2] = c.y, p[3] = c.v;
            } else if (format == QVideoFrameFormat::Format_NV12) {
                row[x] = row[x + 1] = c.y;
                // NV12 has one chroma row for two rows of pixels: rows 2 and 3 both use chroma row
                // 1.
                if (y % 2 == 0) {
                    uchar *uv = frame.bits(1) + (y / 2) * frame.bytesPerLine(1) + x;
                    uv[0] = c.u, uv[1] = c.v;
                }
            } else if (format == QVideoFrameFormat::Format_BGRA8888) {
                const QColor rgb = x < 4 ? QColor(Qt::red) : QColor(Qt::blue);
                for (int k = 0; k < 2; ++k) {
                    uchar *p = row + (x + k) * 4;
                    // The fourth byte is 0, so the colour must survive even where that byte reads
                    // as fully transparent.
                    p[0] = uchar(rgb.blue()), p[1] = uchar(rgb.green()), p[2] = uchar(rgb.red()), p[3] = 0;
                }
            }
        }
    }
    // Ends the write mapping so that the converter can map the frame for reading.
    frame.unmap();
    return frame;
}

} // namespace

TEST(CameraFrameConverter, CameraLayoutsBecomeBgrxPixels)
{
    for (auto format : {QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_NV12,
                        QVideoFrameFormat::Format_BGRA8888}) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
        CameraFrameConverter converter;
        const QVideoFrame frame = handMadeFrame(format);
        ASSERT_TRUE(frame.isValid());
        const QImage image = converter.toImage(frame);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.size(), QSize(8, 4));
        // Both sample points lie away from the edge at x = 4, where chroma smoothing could blend
        // the halves.
        EXPECT_TRUE(near(image.pixel(1, 1), Qt::red)) << describe(image.pixel(1, 1));
        EXPECT_TRUE(near(image.pixel(6, 2), Qt::blue)) << describe(image.pixel(6, 2));
        // In memory the pixel reads B, G, R, X.
        const uchar *p = image.constScanLine(1) + 4;
        // Pixel 1 is in the red half, so byte 2 must be high and byte 0 low. pixel() returns a
        // whole value and cannot show this byte order.
        EXPECT_GT(p[2], 200);
        EXPECT_LT(p[0], 40);
    }
}

TEST(CameraFrameConverter, EveryOfferedLayoutCarriesTheColoursThrough)
{
    QImage source(16, 8, QImage::Format_RGB32);
    source.fill(Qt::white);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i) {
        for (int y = 0; y < 8; ++y)
            for (int x = i * 4; x < i * 4 + 4; ++x)
                source.setPixel(x, y, colours[i].rgb());
    }
    for (auto format :
         {QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_UYVY, QVideoFrameFormat::Format_NV12,
          QVideoFrameFormat::Format_NV21, QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_YV12,
          QVideoFrameFormat::Format_BGRA8888, QVideoFrameFormat::Format_ARGB8888,
          QVideoFrameFormat::Format_XRGB8888, QVideoFrameFormat::Format_RGBA8888, QVideoFrameFormat::Format_ABGR8888,
          QVideoFrameFormat::Format_XBGR8888, QVideoFrameFormat::Format_RGBX8888}) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
        CameraFrameConverter converter;
        const QVideoFrame frame = converter.fromImage(source, format);
        ASSERT_TRUE(frame.isValid());
        // Without this, a frame quietly made in another layout could pass the colour checks.
        ASSERT_EQ(frame.pixelFormat(), format);
        const QImage back = converter.toImage(frame);
        ASSERT_EQ(back.size(), source.size());
        // Samples columns 1, 5, 9 and 13, one in each stripe, with a wider tolerance as the
        // colours are converted twice.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(back.pixel(i * 4 + 1, 4), colours[i], 24)) << i << ": " << describe(back.pixel(i * 4 + 1, 4));
    }
}

TEST(CameraFrameConverter, UnsupportedLayoutsGiveNoImage)
{
    CameraFrameConverter converter;
    EXPECT_TRUE(converter.toImage(QVideoFrame()).isNull());
    // This frame has a size and a format, so it is the layout that must be turned down, unlike the
    // empty frame above.
    QVideoFrame p010(QVideoFrameFormat(QSize(8, 4), QVideoFrameFormat::Format_P010));
    EXPECT_TRUE(converter.toImage(p010).isNull());
    EXPECT_FALSE(CameraFrameConverter::canConvert(QVideoFrameFormat::Format_P010));
    EXPECT_TRUE(CameraFrameConverter::canConvert(QVideoFrameFormat::Format_Jpeg));
}
