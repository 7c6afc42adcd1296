/*
 * Converts pictures between sizes, orientations and byte forms, each function returning a new
 * image or the one it was given. The size limiter works through an encoder passed in by the
 * caller, with the JPEG encoder here as the default. Cropping and turning draw into a transparent
 * target with source composition, so the source's alpha is copied rather than blended.
 */
#include "Kit/ZebImageHelpers.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>

std::optional<QByteArray> encodeJpeg(const QImage &image, float quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100.0f)), 0, 100));
    // JPEG has no alpha: composite on white so transparent parts do not turn black.
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        // With equal ratios the picture covers the white image pixel for pixel. Without this, a
        // picture of ratio 2 would fill a quarter of it.
        opaque.setDevicePixelRatio(image.devicePixelRatio());
        opaque.fill(Qt::white);
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
    }
    if (!writer.write(opaque))
        return std::nullopt;
    return data;
}

QImage jpegDataLimited(const QImage &image, qint64 limit, const ZebJpegEncoder &encoder)
{
    const auto full = encoder(image, 1.0f);
    if (!full || full->size() <= limit)
        return image;

    float low = 0.0f;
    float high = 1.0f;
    // For a limit of 1000 bytes the search accepts 900 to 1000. If quality 0.5 gives 1400 bytes,
    // 0.25 gives 600 and 0.375 gives 950, it stops at the third round.
    const qint64 lowerBound = qint64(double(limit) * 0.9);
    std::optional<QByteArray> last = full;
    for (int round = 0; round < 6; ++round) {
        const float factor = (low + high) * 0.5f;
        last = encoder(image, factor);
        if (!last)
            continue;
        const qint64 n = last->size();
        if (n >= lowerBound) {
            high = factor;
            if (n <= limit)
                break;
        } else {
            low = factor;
        }
    }
    if (!last)
        return image;
    QImage decoded;
    if (!decoded.loadFromData(*last, "JPEG"))
        return image;
    return decoded;
}

std::optional<QImage> resizedAspectFit(const QImage &image, const QSize &target, bool allowDownscaleAndCrop,
                                       ZebImageInterpolation interpolation)
{
    const double w = image.width();
    const double h = image.height();
    const double tw = target.width();
    const double th = target.height();
    if (image.isNull() || tw <= 0 || th <= 0)
        return std::nullopt;
    const double rw = tw / w;
    const double rh = th / h;
    if (!(rw > 1 || rh > 1) && !allowDownscaleAndCrop)
        return std::nullopt;

    double sw = w;
    double sh = h;
    // The larger ratio sets the scale, so the other direction overflows and is cut. A 400 x 300
    // picture for an 800 x 400 target has ratios 2 and 1.33: the part taken is 400 wide and 400 /
    // 2 = 200 high, starting at row 50.
    if (rw >= rh)
        sh = std::floor(th / rw);
    else
        sw = std::floor(tw / rh);
    // The source origin is measured from the bottom edge; rows are counted from the top here.
    const double sx = std::floor((w - sw) * 0.5);
    // Rounding down from the bottom edge means that, when an odd number of rows is cut, the extra
    // one is lost at the top.
    const double syUp = std::floor((h - sh) * 0.5);
    const QRectF source(sx, h - syUp - sh, sw, sh);

    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const bool smooth = interpolation != ZebImageInterpolation::None;
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRectF(0, 0, tw, th), image, source);
    p.end();
    return out;
}

QImage rotatedByDegrees(const QImage &image, double degrees)
{
    const int w = image.width();
    const int h = image.height();
    QImage out(QSize(h, w), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (image.isNull())
        return out;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Quarter turns map pixel to pixel, so smoothing is left off for them.
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::fmod(degrees, 90.0) != 0.0);
    // Rows run downwards here, so a positive angle turns clockwise.
    QTransform t;
    // The steps apply to a point from last to first: the picture's centre moves to the origin, the
    // picture turns, and the centre moves to the middle of the new image. For 4 x 2 turned by 90
    // degrees, the corner (0, 0) lands on (2, 0), the top right.
    t.translate(h / 2.0, w / 2.0);
    t.rotate(degrees);
    t.translate(-w / 2.0, -h / 2.0);
    p.setTransform(t);
    p.drawImage(QPointF(0, 0), image);
    p.end();
    return out;
}

std::optional<QImage> snapshot(QWidget *view)
{
    if (!view || view->width() <= 0 || view->height() <= 0)
        return std::nullopt;
    // grab() renders at the widget's pixel ratio, so the image can have more pixels than the
    // widget has points.
    const QPixmap pixmap = view->grab(view->rect());
    if (pixmap.isNull())
        return std::nullopt;
    return pixmap.toImage();
}
