/*
 * Converts camera frames between pixel layouts through libswscale. Raw layouts are mapped,
 * described as FFmpeg plane pointers and handed to scale(), which keeps one swscale context
 * between calls. JPEG frames have no such layout, so convert() decodes them with toImage() and
 * passes the picture to fromImage(), which comes back to convert() with a BGRX frame. Failures
 * yield a null image or an invalid frame.
 */
#include "Media/CameraFrameConverter.h"

#include <array>

namespace {

// Keeps a frame mapped for its own lifetime. The copy shares its pixels with the frame passed in,
// so writes through it reach the caller's frame.
struct MappedFrame {
    QVideoFrame frame;
    bool ok = false;
    explicit MappedFrame(const QVideoFrame &f, QVideoFrame::MapMode mode) : frame(f) { ok = frame.map(mode); }
    ~MappedFrame()
    {
        if (ok)
            frame.unmap();
    }
};

// Plane pointers of a mapped frame in FFmpeg's order (Y, U, V for planar YUV).
void framePlanes(const QVideoFrame &frame, const uint8_t *data[4], int stride[4])
{
    // Planes the frame does not have become null with stride 0; NV12, with two, leaves entries 2
    // and 3 empty.
    for (int i = 0; i < 4; ++i) {
        data[i] = i < frame.planeCount() ? frame.bits(i) : nullptr;
        stride[i] = i < frame.planeCount() ? frame.bytesPerLine(i) : 0;
    }
    // YV12 stores V before U, yet avFormat() calls it YUV420P; without the swap red and blue
    // differences would trade places. It serves source and target frames alike.
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(data[1], data[2]);
        std::swap(stride[1], stride[2]);
    }
}

} // namespace

bool CameraFrameConverter::scale(const uint8_t *const srcData[4], const int srcStride[4], AVPixelFormat srcFormat,
                                 QSize size, uint8_t *const dstData[4], const int dstStride[4],
                                 AVPixelFormat dstFormat)
{
    // sws_getCachedContext reuses the old context when the parameters match and otherwise frees
    // it, so ownership is released first; keeping it in m_context would free it twice.
    SwsContext *context = sws_getCachedContext(m_context.release(), size.width(), size.height(), srcFormat,
                                               size.width(), size.height(), dstFormat, SWS_BILINEAR, nullptr,
                                               nullptr, nullptr);
    m_context.reset(context);
    if (!context)
        return false;
    // swscale returns the number of rows written; fewer than the full height counts as failure.
    return sws_scale(context, srcData, srcStride, 0, size.height(), dstData, dstStride) == size.height();
}

QImage CameraFrameConverter::toImage(const QVideoFrame &input)
{
    if (!input.isValid() || input.width() <= 0 || input.height() <= 0)
        return {};
    MappedFrame mapped(input, QVideoFrame::ReadOnly);
    if (!mapped.ok)
        return {};
    const QVideoFrame &frame = mapped.frame;
    // A JPEG frame's single plane holds the compressed file, so its mapped byte count is the
    // data's length.
    if (frame.pixelFormat() == QVideoFrameFormat::Format_Jpeg) {
        QImage decoded;
        decoded.loadFromData(frame.bits(0), frame.mappedBytes(0), "JPEG");
        return decoded.isNull() ? QImage() : decoded.convertToFormat(QImage::Format_RGB32);
    }
    const AVPixelFormat source = avFormat(frame.pixelFormat());
    if (source == AV_PIX_FMT_NONE)
        return {};
    QImage image(frame.size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const uint8_t *srcData[4];
    int srcStride[4];
    framePlanes(frame, srcData, srcStride);
    uint8_t *dstData[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (!scale(srcData, srcStride, source, frame.size(), dstData, dstStride, AV_PIX_FMT_BGRA))
        return {};
    return image;
}

QVideoFrame CameraFrameConverter::convert(const QVideoFrame &input, QVideoFrameFormat::PixelFormat format)
{
    const AVPixelFormat target = avFormat(format);
    if (target == AV_PIX_FMT_NONE || !input.isValid())
        return {};
    // A failed decode gives a null image, which fromImage() turns into an invalid frame.
    if (input.pixelFormat() == QVideoFrameFormat::Format_Jpeg)
        return fromImage(toImage(input), format);
    const AVPixelFormat source = avFormat(input.pixelFormat());
    if (source == AV_PIX_FMT_NONE)
        return {};
    MappedFrame mapped(input, QVideoFrame::ReadOnly);
    if (!mapped.ok)
        return {};
    QVideoFrame output(QVideoFrameFormat(input.size(), format));
    // Shares its buffer with output, so the scaled pixels end up in the frame returned.
    MappedFrame out(output, QVideoFrame::WriteOnly);
    if (!out.ok)
        return {};
    const uint8_t *srcData[4];
    int srcStride[4];
    framePlanes(mapped.frame, srcData, srcStride);
    const uint8_t *dst[4];
    int dstStride[4];
    framePlanes(out.frame, dst, dstStride);
    uint8_t *dstData[4] = {const_cast<uint8_t *>(dst[0]), const_cast<uint8_t *>(dst[1]),
                           const_cast<uint8_t *>(dst[2]), const_cast<uint8_t *>(dst[3])};
    if (!scale(srcData, srcStride, source, input.size(), dstData, dstStride, target))
        return {};
    return output;
}

QVideoFrame CameraFrameConverter::fromImage(const QImage &image, QVideoFrameFormat::PixelFormat format)
{
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QVideoFrame source(QVideoFrameFormat(rgb.size(), QVideoFrameFormat::Format_BGRX8888));
    {
        // The inner scope ends the write mapping before convert() maps the same frame for reading,
        // which a writable mapping would prevent.
        MappedFrame mapped(source, QVideoFrame::WriteOnly);
        if (!mapped.ok)
            return {};
        // Copied row by row because image and frame may pad their rows differently; a 640-pixel
        // row carries 2560 bytes.
        for (int y = 0; y < rgb.height(); ++y)
            memcpy(mapped.frame.bits(0) + y * mapped.frame.bytesPerLine(0), rgb.constScanLine(y),
                   size_t(rgb.width()) * 4);
    }
    if (format == QVideoFrameFormat::Format_BGRX8888)
        return source;
    return convert(source, format);
}
