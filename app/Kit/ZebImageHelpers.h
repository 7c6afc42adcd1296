#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

// Image operations shared by the whiteboard, the live window and the course forms.

// Encodes an image as JPEG at a quality from 0 to 1; no value when encoding fails.
using ZebJpegEncoder = std::function<std::optional<QByteArray>(const QImage &image, float quality)>;

// The standard JPEG encoder of the image library.
std::optional<QByteArray> encodeJpeg(const QImage &image, float quality);

// The image itself when its JPEG form at full quality fits `limit` bytes (or cannot be
// made); otherwise the image decoded from a JPEG whose quality was searched by halving the
// interval 0..1 for at most six rounds, aiming at 90 % to 100 % of the limit. After six
// rounds the last encoding is used whatever its size. Never fails: any failure gives back
// the image itself.
QImage jpegDataLimited(const QImage &image, qint64 limit, const ZebJpegEncoder &encoder = encodeJpeg);

// How finely a scaled picture is interpolated (the values screens pass: 2 low, 3 high).
enum class ZebImageInterpolation : int { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

// The largest centred part of the image with the target's proportions, scaled to fill the
// target exactly (the overflow in one direction is cut equally on both sides). No value
// when the target is nowhere larger than the image and `allowDownscaleAndCrop` is false.
std::optional<QImage> resizedAspectFit(const QImage &image, const QSize &target, bool allowDownscaleAndCrop,
                                       ZebImageInterpolation interpolation);

// A new image with width and height exchanged, holding the image turned clockwise by
// `degrees` about its centre (meant for quarter turns).
QImage rotatedByDegrees(const QImage &image, double degrees);

// The widget's bounds rendered into an image; no value for a widget without area.
std::optional<QImage> snapshot(QWidget *view);
