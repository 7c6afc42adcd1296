#pragma once

#include "Media/CameraFrameConverter.h"
#include "Media/CameraSource.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MediaAuthorization;
class MetalCameraSession;

enum class MetalCameraSessionState : uint8_t { ready = 0, streaming = 1, stopped = 2, waiting = 3, error = 4 };

// rgb: one 32-bit B G R A plane; yCbCr: a luma plane and an interleaved chroma plane
// (4:2:0, video range), as cameras' bi-planar frames are laid out.
enum class MetalCameraPixelFormat : uint8_t { rgb = 0, yCbCr = 1 };

enum class MetalCameraSessionError : uint8_t {
    noHardwareAccess = 0,
    failedToAddCaptureInputDevice = 1,
    failedToAddCaptureOutput = 2,
    requestedHardwareNotFound = 3,
    inputDeviceNotAvailable = 4,
    captureSessionRuntimeError = 5,
    failedToCreateTextureCache = 6,
    missingSampleBuffer = 7,
    failedToGetImageBuffer = 8,
    failedToCreateTextureFromImage = 9,
    failedToRetrieveTimestamp = 10,
};

// The fixed English text of an error.
QString metalCameraSessionErrorDescription(MetalCameraSessionError error);
// Errors 0 to 5 stop the streaming; the others only lose a frame.
bool metalCameraSessionErrorStopsStreaming(MetalCameraSessionError error);

// One plane of a frame in memory.
struct CameraPlane {
    QSize size;        // in samples: the luma plane is the frame's size, the chroma plane half of it
    int bytesPerLine = 0;
    int bytesPerSample = 1;
    QByteArray bytes;
};

class MetalCameraSessionDelegate
{
public:
    virtual ~MetalCameraSessionDelegate() = default;
    // Every converted frame: 1 plane for rgb, 2 (luma, chroma) for yCbCr; seconds.
    virtual void cameraSessionReceivedPlanes(MetalCameraSession *session, const std::vector<CameraPlane> &planes,
                                             double timestamp) = 0;
    // Every change of state and every error.
    virtual void cameraSessionChangedState(MetalCameraSession *session, MetalCameraSessionState state,
                                           std::optional<MetalCameraSessionError> error) = 0;
};

// No GPU here, despite the name: a camera on Qt Multimedia whose frames become planes in memory.
// A self-contained camera source that turns every frame into planes in memory and tells a
// delegate about frames, state changes and errors. Set-up, stop and frames run on the
// session's own thread, where the delegate is called; access answers and runtime errors
// are reported where they happen. Nothing in the application creates one.
class MetalCameraSession : public QObject
{
    Q_OBJECT
public:
    // `position` is kept, not used in choosing the camera. `source` null: the system's
    // cameras; `authorization` null: the standard one. The delegate is held strongly by
    // the caller and must outlive the session.
    MetalCameraSession(MetalCameraPixelFormat pixelFormat, int captureDevicePosition,
                       MetalCameraSessionDelegate *delegate, std::unique_ptr<CameraSource> source = nullptr,
                       MediaAuthorization *authorization = nullptr, QObject *parent = nullptr);
    ~MetalCameraSession() override;

    void start();
    void stop();

    MetalCameraSessionState state() const { return m_state.load(); }
    MetalCameraPixelFormat pixelFormat() const { return m_pixelFormat; }
    int captureDevicePosition() const { return m_position; }
    std::optional<int> frameOrientation() const { return m_frameOrientation; }
    void setFrameOrientation(std::optional<int> orientation) { m_frameOrientation = orientation; }

    // The planes of a frame in the given layout; empty with the error when it fails.
    static std::vector<CameraPlane> planesOf(const QVideoFrame &frame, MetalCameraPixelFormat format,
                                             CameraFrameConverter &converter,
                                             std::optional<MetalCameraSessionError> *error);

private:
    void setupSession();
    void handleFrame(const QVideoFrame &frame);
    void report(std::optional<MetalCameraSessionError> error);
    void fail(MetalCameraSessionError error);

    MetalCameraPixelFormat m_pixelFormat;
    int m_position;
    MetalCameraSessionDelegate *m_delegate;
    std::unique_ptr<CameraSource> m_source;
    MediaAuthorization *m_authorization;
    QThread m_thread;
    CameraFrameConverter m_converter; // used on m_thread only
    std::atomic<MetalCameraSessionState> m_state{MetalCameraSessionState::waiting};
    std::optional<int> m_frameOrientation;
};
