#pragma once

#include "Media/AudioDeviceInfo.h"
#include "Media/PublishTypes.h"
#include "Media/RtmpEvent.h"
#include "Media/RtmpStreamDelegate.h"
#include "Course/ZebCourseModel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioDeviceProvider;
class AudioInput;
class RtmpConnection;
class RtmpStream;
class ZebRtmpPusherDelegate;

// Publishes one course's live as an RTMP live stream: connects to the server of the
// course's publishing address, publishes its stream name as "live", feeds the stream with
// video frames and one microphone, and reports the connection state, the elapsed time and
// the network quality to its delegate, always on the GUI thread.
//
// A microphone whose capture fails ends the publish as failed. While it stays listed it stays
// the microphone (a stall is not a removal): the next publish opens it anew and connects once
// it captures.
//
// Lives on the GUI thread. Frames are converted on a worker, one at a time.
class ZebRtmpPusher : public QObject, private RtmpStreamDelegate
{
    Q_OBJECT
public:
    using PublishState = RtmpPublishState;
    enum class ReconnectType : quint8 { none = 0, network = 1, audioChanged = 2 };
    using NetworkStatus = RtmpNetworkStatus;

    // Gives the picture for one frame; a null image means no frame this time.
    using FrameSource = std::function<QImage()>;

    // `devices` lists and opens the microphones; the system's (Qt Multimedia) by default.
    explicit ZebRtmpPusher(std::shared_ptr<AudioDeviceProvider> devices = nullptr, QObject *parent = nullptr);
    ~ZebRtmpPusher() override;

    // The pusher created last, or null once it is gone.
    static ZebRtmpPusher *current();

    QString fileName() const { return QStringLiteral("ZebRtmpPusher"); }
    RtmpConnection *rtmpConnection() const { return m_rtmpConnection.get(); }
    RtmpStream *rtmpStream() const { return m_rtmpStream.get(); }
    ReconnectType reconnectType() const { return m_reconnectType; }
    PublishState state() const { return m_state; }
    double lastImageDate() const { return m_lastImageDate.load(); }
    double startTs() const { return m_startTs.load(); }
    bool isGenarateImage() const { return m_isGenarateImage.load(); }
    std::optional<AudioDeviceInfo> currentAudioDevice() const { return m_currentAudioDevice; }
    QList<AudioDeviceInfo> audioList() const { return m_audioList; }
    QSizeF videoSize() const { return m_videoSize; }
    unsigned videoFps() const { return m_videoFps; }
    int captureVideoCount() const { return m_captureVideoCount.load(); }
    int realVideoFps() const { return m_realVideoFps; }
    std::optional<QString> rtmpUrl() const { return m_rtmpUrl; }
    std::optional<QString> rtmpKey() const { return m_rtmpKey; }
    QWidget *captureWindow() const { return m_captureWindow; }
    // The microphones the publisher lists and opens.
    std::shared_ptr<AudioDeviceProvider> deviceProvider() const { return m_devices; }
    QWidget *captureView() const { return m_captureView; }

    // Held weakly: the delegate must also be a QObject (it is ignored otherwise).
    ZebRtmpPusherDelegate *delegate() const;
    void setDelegate(ZebRtmpPusherDelegate *delegate);

    // The course whose `publishUrl` is published; assigning runs parsePublishUrl().
    void setCourse(const ZebCourseModelPtr &course);
    ZebCourseModelPtr course() const { return m_course; }

    struct PublishAddress {
        QString rtmpUrl; // the server, ending in "/live"
        QString rtmpKey; // the stream name, possibly empty
    };
    // Splits at every "/live/": exactly two parts give the server and the stream name.
    static std::optional<PublishAddress> splitPublishUrl(const std::optional<QString> &publishUrl);
    void parsePublishUrl();

    void setup();
    void teardown();
    void startAudioCheckTimer(bool start);
    void setAudioDevice(const std::optional<AudioDeviceInfo> &device);
    // The capture arguments are kept for the frame build; frames come from the frame source.
    void publish(QWidget *captureWindow, QWidget *captureView);
    void startConnectTimer(bool start);
    void stop(bool isFailed);
    void eventHandler(const RtmpEvent &event);
    void pusherStatusHandler(const RtmpEvent &event);
    void rtmpStatusHandler(const RtmpEvent &event);
    // Any thread: hands one picture taken at `time` (mediaTime seconds) to the stream.
    void appendFrame(const QImage &image, double time);
    void startFrameCapture(bool start);
    // Schedules a frame build at once unless one is under way or the last began less than
    // 1/12.2 s ago (the frame clock builds its frames at their times, 12.2 a second).
    void captureFrame();
    // Any thread: keeps the video clock within 0.1 s of the audio clock.
    void syncStartTime(double audioTime);

    static NetworkStatus networkStatusFor(unsigned streamFps, int realVideoFps);
    static QString stateName(PublishState state);
    // Seconds of a monotonic clock; the time base of every time field.
    static double mediaTime();

    // Where frames come from until the live window's picture is built here.
    void setFrameSource(FrameSource source) { m_frameSource = std::move(source); }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    void setAudioCheckInterval(int ms) { m_audioCheckIntervalMs = ms; }

private:
    void setState(PublishState state);
    void endPublish(bool isFailed);
    void replaceTimerLater(QPointer<QTimer> &timer, bool start, int intervalMs, bool singleShot,
                           std::function<void()> onTimeout);
    void buildFrame();
    void checkAudioDevices();
    // Takes `device` as the microphone unless it cannot be opened; `present` are the devices
    // there now. False when the device asked for could not be opened.
    bool switchAudioDevice(const std::optional<AudioDeviceInfo> &device, const QList<AudioDeviceInfo> &present);
    void onStreamFpsChanged(unsigned fps);
    void onMicrophoneFailed(const QString &reason);
    // A new input of the current microphone when its last capture failed, else null; a device
    // that cannot be opened any more is then no longer current.
    std::unique_ptr<AudioInput> reopenFailedAudioDevice();
    void connectToServer();
    // Captures from `input` and connects once sound comes; a failure ends the publish as the
    // microphone's.
    void awaitSound(std::unique_ptr<AudioInput> input);
    void soundAwaited(quint64 probe, const std::optional<QString> &failure);
    void frameDue();
    void scheduleNextFrame();
    void logEvent(const RtmpEvent &event);
    void rtmpStreamDidOutputAudio(RtmpStream *stream, double presentationSeconds) override;

    std::shared_ptr<AudioDeviceProvider> m_devices;
    std::unique_ptr<RtmpConnection> m_rtmpConnection;
    std::unique_ptr<RtmpStream> m_rtmpStream;
    ReconnectType m_reconnectType = ReconnectType::none;
    PublishState m_state = PublishState::stop;
    QPointer<QTimer> m_connectTimer;
    QPointer<QTimer> m_frameClock;
    std::atomic<double> m_lastImageDate{0};
    QRectF m_lastImageWindowFrame;
    double m_lastFrameChangeTs = 0;
    std::atomic<double> m_startTs{0};
    std::atomic<bool> m_isGenarateImage{false};
    ZebCourseModelPtr m_course;
    std::optional<AudioDeviceInfo> m_currentAudioDevice;
    QList<AudioDeviceInfo> m_audioList;
    QString m_unopenedAudioID; // the last device that could not be opened, said once in the log
    // The current microphone stopped capturing while it stayed listed (its sound server stalled,
    // its source was suspended): its input was let go, and the next publish opens it anew.
    bool m_audioInputFailed = false;
    std::unique_ptr<AudioInput> m_audioProbe; // that microphone opened anew, until sound comes
    quint64 m_audioProbes = 0;                // counts them: a late word of an earlier one is ignored
    QPointer<QTimer> m_checkAudioTimer;
    QSizeF m_videoSize{1280, 720};
    unsigned m_videoFps = 12;
    std::atomic<int> m_captureVideoCount{0};
    int m_realVideoFps = 0;
    std::optional<QString> m_rtmpUrl;
    std::optional<QString> m_rtmpKey;
    QPointer<QWidget> m_captureWindow;
    QPointer<QWidget> m_captureView;
    QPointer<QObject> m_delegateObject;
    ZebRtmpPusherDelegate *m_delegate = nullptr;

    FrameSource m_frameSource;
    int m_connectTimeoutMs;
    int m_audioCheckIntervalMs;
    double m_nextFrameAt = 0; // mediaTime of the frame clock's next frame
    QThreadPool m_conversionQueue; // one thread: at most one conversion at a time
};
