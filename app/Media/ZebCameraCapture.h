#pragma once

#include "Media/CameraSource.h"
#include "Media/FrameThinner.h"
#include "Media/ZebCameraImageView.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MediaAuthorization;


enum class ZebCameraCaptureStatus : uint8_t {
    stoped = 0,  // no camera running, or a stop was asked for
    config = 1,  // a start was accepted: access is being asked for or the camera is being opened
    playing = 2, // the camera runs and frames arrive
};

// Runs a camera for the camera column: chooses a camera and a format, keeps at most one
// frame per `captureGap`, turns each kept frame into a 32-bit image (QImage::Format_RGB32,
// B G R X in memory), keeps the newest in cgImage() and hands it to the picture view on
// the GUI thread.
//
// start() and stop() are called on the GUI thread. Opening and closing the camera run one
// after the other on the capture's own thread, where frames also arrive and are converted,
// so the GUI thread only receives finished images. A stop always wins: whatever a set-up
// in progress does, the capture ends stopped with the camera closed.
class ZebCameraCapture : public QObject
{
    Q_OBJECT
public:
    // started / authorized: (true, true) the camera runs; (false, true) the capture was not
    // stopped, there is no camera or it did not start (see lastError()); (false, false)
    // access was refused. Called exactly once per start, always on the GUI thread.
    using Completion = std::function<void(bool started, bool authorized)>;

    static constexpr double kDefaultCaptureGapMs = 62.5;
    static constexpr double kDefaultFrameRate = 15.0;

    // The system's cameras and the application's authorisation.
    explicit ZebCameraCapture(QObject *parent = nullptr);
    // Another camera source (a test pattern) and/or authorisation (null: the standard one).
    ZebCameraCapture(std::unique_ptr<CameraSource> source, MediaAuthorization *authorization,
                     QObject *parent = nullptr);
    ~ZebCameraCapture() override;

    void start(ZebCameraImageView *showView, Completion completion);
    void stop();

    ZebCameraCaptureStatus status() const { return m_status.load(); }
    // The last image made from a kept frame (null before the first); a stop keeps it.
    // Safe to call from any thread.
    QImage cgImage() const;
    // Why the last start did not run the camera ("" when it did, or has not ended yet).
    QString lastError() const;
    // The camera the last set-up chose; kept after a stop.
    std::optional<CameraDeviceInfo> cameraDevice() const;
    ZebCameraImageView *showView() const { return m_showView; }

    double captureGap() const { return m_thinner.gapMs(); }
    void setCaptureGap(double ms) { m_thinner.setGapMs(ms); }
    double frameRate() const { return m_frameRate; }
    void setFrameRate(double fps) { m_frameRate = fps; }
    bool bigResolution() const { return m_bigResolution; }
    void setBigResolution(bool big) { m_bigResolution = big; }
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    // Replaces the monotonic clock of the frame thinning (milliseconds), for tests.
    void setThinningClock(FrameThinner::Clock clock) { m_thinner.setClock(std::move(clock)); }

    // The format to ask of a camera for `frameRate`: formats whose pixel layout can be
    // converted, at 640x480, then 960x540, then 1280x720, then any other size (raw layouts
    // before JPEG at one size), and of those the first whose frame-rate range reaches
    // `frameRate`. None when no format reaches it: the camera keeps its own format.
    static std::optional<CameraFormatInfo> chooseFormat(const QList<CameraFormatInfo> &formats, double frameRate);

signals:
    // A kept frame was converted (emitted on the capture's thread).
    void imageCaptured();

private:
    void queueSetup(quint64 generation, Completion completion);
    void setupSession(quint64 generation, double frameRate, Completion completion);
    void finishStart(quint64 generation, bool started, bool authorized, const QString &error, Completion completion);
    void handleFrame(const QVideoFrame &frame);
    void showImage(const QImage &image);

    std::unique_ptr<CameraSource> m_source;
    MediaAuthorization *m_authorization;
    QThread m_thread;
    FrameThinner m_thinner{kDefaultCaptureGapMs};

    std::atomic<ZebCameraCaptureStatus> m_status{ZebCameraCaptureStatus::stoped};
    mutable std::mutex m_mutex; // guards the fields below and the status changes of set-up and stop
    quint64 m_generation = 0;
    QImage m_image;
    QString m_lastError;
    std::optional<CameraDeviceInfo> m_cameraDevice;

    QPointer<ZebCameraImageView> m_showView;
    QPointer<QObject> m_delegate;
    double m_frameRate = kDefaultFrameRate;
    bool m_bigResolution = false;
};
