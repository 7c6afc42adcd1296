/*
 * Turns accepted 32-bit frames into RGB32 images on the calling thread, then posts each image to
 * the object's own thread, where it becomes the label's pixmap. Invalid frames, frames the thinner
 * refuses and other pixel layouts are dropped before any memory is mapped.
 */
#include "Media/ZebScreenCapture.h"

#include <QPixmap>

ZebScreenCapture::ZebScreenCapture(QObject *parent) : QObject(parent) {}

void ZebScreenCapture::captureOutput(const QVideoFrame &frame)
{
    if (!frame.isValid() || !m_thinner.admit())
        return;
    bool argb = false;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
        break; // B G R X in memory: QImage's 32-bit layout on a little-endian machine
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
        argb = true;
        break;
    default:
        return;
    }
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return;
    QImage image;
    if (!argb) {
        // This QImage only borrows the mapped memory, so the deep copy has to be made before
        // unmap(); otherwise the queued call would read pixels that are no longer mapped.
        image = QImage(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), QImage::Format_RGB32)
                    .copy();
    } else {
        // A R G B in memory: each pixel as a big-endian word, alpha skipped.
        image = QImage(mapped.size(), QImage::Format_RGB32);
        for (int y = 0; y < mapped.height(); ++y) {
            const uchar *in = mapped.bits(0) + y * mapped.bytesPerLine(0);
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < mapped.width(); ++x)
                out[x] = qRgb(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
        }
    }
    mapped.unmap();
    QMetaObject::invokeMethod(
        this,
        [this, image] {
            // The label is looked up when the call runs, so one destroyed in the meantime is
            // skipped.
            if (m_layer)
                m_layer->setPixmap(QPixmap::fromImage(image));
        },
        Qt::QueuedConnection);
}
