#pragma once

#include "Media/CameraFrameConverter.h"
#include "Media/CameraSource.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

// A stand-in camera for tests and for machines without one: colour bars with a moving
// stripe, delivered in the opened format's pixel layout (YUYV unless told otherwise) at
// the format's highest frame rate. The device list, the default device and an open
// failure can be set, so that "no camera" and "camera that will not start" can be shown.
class TestPatternCameraSource : public CameraSource
{
    Q_OBJECT
public:
    // One device, "Test pattern", offering 640x480 YUYV at 1-30 frames a second.
    TestPatternCameraSource();

    static CameraDeviceInfo standardDevice();
    // The picture of frame `index` at `size`, as the frames show it before conversion.
    static QImage patternImage(QSize size, int index = 0);

    void setDevices(const QList<CameraDeviceInfo> &devices, const std::optional<CameraDeviceInfo> &defaultDevice);
    // Non-empty: open() fails with this text.
    void setOpenError(const QString &error) { m_openError = error; }

    QList<CameraDeviceInfo> devices() const override { return m_devices; }
    std::optional<CameraDeviceInfo> defaultDevice() const override { return m_default; }
    bool open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format, FrameSink sink,
              QString *error) override;
    void close() override;
    bool isOpen() const override { return m_timer.isActive(); }
    QImage toImage(const QVideoFrame &frame) override { return m_imageConverter.toImage(frame); }

    // Reports a failure of the running camera, as a real one does when it is unplugged.
    void simulateRuntimeError(const QString &text) { emit runtimeError(text); }
    // Frames carry their time (microseconds since open) unless this is switched off.
    void setStampFrames(bool on) { m_stampFrames = on; }

    // The format of the last open(), for tests.
    std::optional<CameraFormatInfo> openedFormat() const { return m_format; }

private:
    void emitFrame();

    QList<CameraDeviceInfo> m_devices;
    std::optional<CameraDeviceInfo> m_default;
    QString m_openError;
    std::optional<CameraFormatInfo> m_format;
    QSize m_size;
    QVideoFrameFormat::PixelFormat m_pixelFormat = QVideoFrameFormat::Format_YUYV;
    FrameSink m_sink;
    QTimer m_timer{this}; // a child, so it moves with the source to its thread
    CameraFrameConverter m_converter;      // pattern images to frames
    CameraFrameConverter m_imageConverter; // frames to images, for the frames' reader
    int m_index = 0;
    bool m_stampFrames = true;
    QElapsedTimer m_clock;
};
