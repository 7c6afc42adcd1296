#pragma once

#include "FfmpegHandles.h"

#include <QImage>
#include <QVideoFrame>

// Turns camera frames (packed and planar YUV, RGB orders, JPEG) into other pixel layouts
// with libswscale. Linux cameras deliver YUYV, MJPEG or NV12, so every consumer that wants
// 32-bit BGRA pixels or separate luma and chroma planes converts here. One converter
// belongs to one thread at a time.
class CameraFrameConverter
{
public:
    // The frame as 32-bit pixels, B G R X in memory (QImage::Format_RGB32); a null image
    // when the frame cannot be read or its layout is not supported.
    QImage toImage(const QVideoFrame &frame);

    // The frame in `format` (any packed or planar layout swscale writes), as a new frame of
    // the same size; an invalid frame when the conversion is not possible.
    QVideoFrame convert(const QVideoFrame &frame, QVideoFrameFormat::PixelFormat format);

    // An image (any QImage format) as a frame in `format`.
    QVideoFrame fromImage(const QImage &image, QVideoFrameFormat::PixelFormat format);

    // The FFmpeg layout of a Qt frame layout; AV_PIX_FMT_NONE when there is none.
    static AVPixelFormat avFormat(QVideoFrameFormat::PixelFormat format);
    // Whether frames of this layout can be converted (JPEG included).
    static bool canConvert(QVideoFrameFormat::PixelFormat format);

private:
    bool scale(const uint8_t *const srcData[4], const int srcStride[4], AVPixelFormat srcFormat, QSize size,
               uint8_t *const dstData[4], const int dstStride[4], AVPixelFormat dstFormat);

    Ffmpeg::ScaleContextPtr m_context;
};
