#pragma once

#include "Media/CameraFrameConverter.h"
#include "Media/CameraSource.h"

#include <QPointer>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

// The system's cameras through Qt Multimedia: QMediaDevices lists them, a QCamera in a
// QMediaCaptureSession feeds a QVideoSink whose frames go to the sink. uniqueID is the
// device id Qt reports (the V4L2 device path with the ffmpeg backend).
class QtCameraSource : public CameraSource
{
    Q_OBJECT
public:
    // Construct on the GUI thread: the media backend's device watch is created with the
    // first device query and must live there, even when the source moves to a worker.
    QtCameraSource();
    ~QtCameraSource() override;

    QList<CameraDeviceInfo> devices() const override;
    std::optional<CameraDeviceInfo> defaultDevice() const override;
    bool open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format, FrameSink sink,
              QString *error) override;
    void close() override;
    bool isOpen() const override;
    QImage toImage(const QVideoFrame &frame) override { return m_converter.toImage(frame); }

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_sink;
    FrameSink m_frameSink;
    CameraFrameConverter m_converter;
};
