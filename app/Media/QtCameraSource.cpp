/*
 * Lists the cameras Qt Multimedia reports and runs one of them at a time, handing its valid frames
 * to the caller's callback. A device description taken from the list is later passed back to
 * open(), which looks the camera up again by id, since the list may have changed in between.
 * open() builds the camera, session and video sink and connects them before starting. close()
 * takes them down and also serves as the clean-up for a failed start, a reopen and destruction.
 */
#include "Media/QtCameraSource.h"

#include "Media/PublishLog.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace {

CameraDeviceInfo deviceInfo(const QCameraDevice &device)
{
    CameraDeviceInfo info;
    info.uniqueID = device.id();
    info.description = device.description();
    const QList<QCameraFormat> formats = device.videoFormats();
    for (int i = 0; i < formats.size(); ++i) {
        const QCameraFormat &f = formats.at(i);
        // The last value is the position in videoFormats(), by which open() finds the format
        // again.
        info.formats.append({f.resolution(), f.pixelFormat(), f.minFrameRate(), f.maxFrameRate(), i});
    }
    return info;
}

} // namespace

QtCameraSource::QtCameraSource()
{
    (void)QMediaDevices::videoInputs();
}

QtCameraSource::~QtCameraSource()
{
    close();
}

QList<CameraDeviceInfo> QtCameraSource::devices() const
{
    QList<CameraDeviceInfo> list;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        list.append(deviceInfo(device));
    return list;
}

std::optional<CameraDeviceInfo> QtCameraSource::defaultDevice() const
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        return std::nullopt;
    return deviceInfo(device);
}

bool QtCameraSource::open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format,
                          FrameSink sink, QString *error)
{
    close();
    QCameraDevice chosen;
    for (const QCameraDevice &candidate : QMediaDevices::videoInputs()) {
        if (candidate.id() == device.uniqueID) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.isNull()) {
        if (error)
            *error = QStringLiteral("the camera is no longer available");
        return false;
    }
    m_camera = std::make_unique<QCamera>(chosen);
    if (format) {
        const QList<QCameraFormat> formats = chosen.videoFormats();
        // An index outside the current list is ignored and the camera keeps its default format:
        // with 3 formats, index 3 fails the test.
        if (format->index >= 0 && format->index < formats.size())
            m_camera->setCameraFormat(formats.at(format->index));
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_sink = std::make_unique<QVideoSink>();
    m_frameSink = std::move(sink);
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (m_frameSink && frame.isValid())
            m_frameSink(frame);
    });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error code, const QString &text) {
        qCWarning(lcMediaCapture).noquote() << QStringLiteral("camera error %1: %2").arg(int(code)).arg(text);
        emit runtimeError(text);
    });
    m_camera->start();
    // The error text is copied out before close() destroys the camera that holds it.
    if (m_camera->error() != QCamera::NoError || !m_camera->isActive()) {
        if (error)
            *error = m_camera->errorString().isEmpty() ? QStringLiteral("the camera did not start")
                                                       : m_camera->errorString();
        close();
        return false;
    }
    return true;
}

void QtCameraSource::close()
{
    // Callback and connections go first, so stopping the camera can neither hand on a frame nor
    // emit runtimeError. Repeated calls are harmless.
    m_frameSink = nullptr;
    if (m_sink)
        disconnect(m_sink.get(), nullptr, this, nullptr);
    if (m_camera) {
        disconnect(m_camera.get(), nullptr, this, nullptr);
        m_camera->stop();
    }
    // The session refers to the camera and sink without owning them, so it is destroyed before
    // both.
    m_session.reset();
    m_camera.reset();
    m_sink.reset();
}

bool QtCameraSource::isOpen() const
{
    return m_camera && m_camera->isActive();
}
