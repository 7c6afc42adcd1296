#pragma once

#include "Media/FfmpegHandles.h"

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

// Inline, so that choosing a camera's format does not need the converting code, which lives
// in the media module.
inline AVPixelFormat CameraFrameConverter::avFormat(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888:
        return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888:
        return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888:
        return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888:
        return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21:
        return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    default:
        return AV_PIX_FMT_NONE;
    }
}

inline bool CameraFrameConverter::canConvert(QVideoFrameFormat::PixelFormat format)
{
    return format == QVideoFrameFormat::Format_Jpeg || avFormat(format) != AV_PIX_FMT_NONE;
}
