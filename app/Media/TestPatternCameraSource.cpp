/*
 * Produces colour-bar pictures at a steady rate and hands them to a sink as video frames, the way
 * a camera would. open() settles size, pixel format and sink and starts a timer; a tick then goes
 * through emitFrame(), which draws the picture, converts it to the chosen layout, stamps it and
 * calls the sink. close() stops the timer and drops the sink. There is no locking, so calls belong
 * on the thread the source lives on, where the timer also fires.
 */
#include "Media/TestPatternCameraSource.h"

#include <QBuffer>
#include <QPainter>

TestPatternCameraSource::TestPatternCameraSource()
{
    m_devices = {standardDevice()};
    m_default = m_devices.first();
    // Qt's default coarse timer may be off by about 5 percent of its interval, which would show as
    // uneven frame spacing.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TestPatternCameraSource::emitFrame);
}

CameraDeviceInfo TestPatternCameraSource::standardDevice()
{
    CameraDeviceInfo device;
    device.uniqueID = QByteArrayLiteral("test-pattern");
    device.description = QStringLiteral("Test pattern");
    device.formats = {{QSize(640, 480), QVideoFrameFormat::Format_YUYV, 1.0, 30.0, 0}};
    return device;
}

QImage TestPatternCameraSource::patternImage(QSize size, int index)
{
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const int count = int(std::size(bars));
    for (int i = 0; i < count; ++i) {
        // Both edges come from the full width, so neighbouring bars share an edge and rounding
        // leaves no gap: at width 100 the first bars span 0 to 12 and 12 to 25, and the last ends
        // at 100.
        const int x0 = size.width() * i / count;
        const int x1 = size.width() * (i + 1) / count;
        painter.fillRect(QRect(x0, 0, x1 - x0, size.height() * 3 / 4), bars[i]);
    }
    // A grey stripe in the bottom quarter moves with the frame index, so a viewer can
    // tell a live picture from a frozen one.
    const int stripe = std::max(1, size.width() / 16);
    // The stripe advances by half its width per frame and wraps: at width 640 it is 40 wide, moves
    // 20 a frame and is back at 0 on frame 32.
    const int x = (index * stripe / 2) % std::max(1, size.width());
    painter.fillRect(QRect(x, size.height() * 3 / 4, stripe, size.height() - size.height() * 3 / 4), Qt::gray);
    return image;
}

void TestPatternCameraSource::setDevices(const QList<CameraDeviceInfo> &devices,
                                         const std::optional<CameraDeviceInfo> &defaultDevice)
{
    m_devices = devices;
    m_default = defaultDevice;
}

bool TestPatternCameraSource::open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format,
                                   FrameSink sink, QString *error)
{
    // Closing first means that a failed open leaves the source closed, not running with its
    // earlier sink.
    close();
    if (!m_openError.isEmpty()) {
        if (error)
            *error = m_openError;
        return false;
    }
    // Stored before the format is checked, so openedFormat() also reports a format refused below;
    // it is empty when the caller left the choice to the device.
    m_format = format;
    const CameraFormatInfo chosen = format ? *format
                                    : device.formats.isEmpty() ? standardDevice().formats.first()
                                                               : device.formats.first();
    if (!CameraFrameConverter::canConvert(chosen.pixelFormat) || chosen.resolution.isEmpty()) {
        if (error)
            *error = QStringLiteral("unsupported test pattern format");
        return false;
    }
    m_size = chosen.resolution;
    m_pixelFormat = chosen.pixelFormat;
    m_sink = std::move(sink);
    m_index = 0;
    m_clock.start();
    const double rate = chosen.maxFrameRate > 0 ? chosen.maxFrameRate : 30.0;
    // 30 frames a second gives int(33.3) = 33 ms. Rates above 1000 would truncate to 0, which
    // makes a QTimer fire on every pass of the event loop, hence the minimum of 1.
    m_timer.start(std::max(1, int(1000.0 / rate)));
    return true;
}

void TestPatternCameraSource::close()
{
    m_timer.stop();
    m_sink = nullptr;
}

void TestPatternCameraSource::emitFrame()
{
    if (!m_sink)
        return;
    const QImage image = patternImage(m_size, m_index++);
    QVideoFrame frame;
    if (m_pixelFormat == QVideoFrameFormat::Format_Jpeg) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 95);
        frame = QVideoFrame(QVideoFrameFormat(m_size, QVideoFrameFormat::Format_Jpeg));
        // A JPEG frame holds the compressed bytes; the buffer is sized for raw pixels,
        // which is always more than enough for a picture this plain.
        if (frame.map(QVideoFrame::WriteOnly)) {
            memcpy(frame.bits(0), bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), frame.mappedBytes(0))));
            frame.unmap();
        }
    } else {
        frame = m_converter.fromImage(image, m_pixelFormat);
    }
    if (!frame.isValid())
        return;
    if (m_stampFrames) {
        // QVideoFrame times are in microseconds, so 33 ms after open() becomes 33000; an end time
        // of -1 marks it as unknown.
        frame.setStartTime(m_clock.nsecsElapsed() / 1000);
        frame.setEndTime(-1);
    }
    m_sink(frame);
}
