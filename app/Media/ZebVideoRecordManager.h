#pragma once

#include "Media/ZebAudioCatcher.h"
#include "Media/ZebMp4Creater.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioDeviceProvider;
class MediaAuthorization;
class ZebVideoRecordManager;

// Receives what a recording produces, on the GUI thread. A delegate is any QObject that
// also implements this interface; it is held weakly.
class ZebVideoRecordManagerDelegate
{
public:
    virtual ~ZebVideoRecordManagerDelegate() = default;
    virtual void recordManagerVideoRecordFailed(ZebVideoRecordManager *manager) = 0;
    virtual void recordManagerRecordDuration(ZebVideoRecordManager *manager, double duration)
    {
        (void)manager;
        (void)duration;
    }
    virtual void recordManagerRecordImage(ZebVideoRecordManager *manager, const QImage &image, double timeStamp)
    {
        (void)manager;
        (void)image;
        (void)timeStamp;
    }
    virtual void recordManagerRecordAudio(ZebVideoRecordManager *manager, const QByteArray &pcm, double timeStamp)
    {
        (void)manager;
        (void)pcm;
        (void)timeStamp;
    }
};

// Asked on every tick, on the GUI thread: whether a frame is wanted, and whether the view
// is unchanged so that the previous image may be sent again without drawing.
class ZebVideoRecordManagerControlDelegate
{
public:
    virtual ~ZebVideoRecordManagerControlDelegate() = default;
    virtual bool recordManagerNeedCaptureImage(ZebVideoRecordManager *manager) = 0;
    virtual bool recordManagerCanUseLastImage(ZebVideoRecordManager *manager) = 0;
};

// Records a widget and the microphone: a timer renders the widget on the GUI thread
// `frameRate` times a second (or repeats the last image when the control delegate says
// nothing changed), and every image and audio buffer goes, in arrival order, through one
// serial worker to the MP4 writer and the delegate. Time stamps are seconds on a monotonic
// clock. At the stop the file is checked and handed to the handler, or removed.
class ZebVideoRecordManager : public QObject, public ZebAudioCatcherDelegate, public ZebMp4CreaterDelegate
{
    Q_OBJECT
public:
    // Path of the kept file (none: no file), and the duration in seconds (-1 when no
    // recording was running or no file was asked for). Called on the GUI thread.
    using Handler = std::function<void(const std::optional<QString> &path, double duration)>;

    // `provider` and `authorization` reach the microphone (null: the system's / standard).
    explicit ZebVideoRecordManager(AudioDeviceProvider *provider = nullptr, MediaAuthorization *authorization = nullptr,
                                   QObject *parent = nullptr);
    ~ZebVideoRecordManager() override;

    bool isRecording() const { return m_isRecording; }
    bool createMp4() const { return m_createMp4; }
    void setCreateMp4(bool on) { m_createMp4 = on; }
    bool enableAudio() const { return m_enableAudio; }
    void setEnableAudio(bool on) { m_enableAudio = on; }
    uint32_t channels() const { return m_channels; }
    void setChannels(uint32_t channels) { m_channels = channels; }
    double sampleRate() const { return m_sampleRate; }
    void setSampleRate(double rate) { m_sampleRate = rate; }
    unsigned audioFormat() const { return m_audioFormat; }
    void setAudioFormat(unsigned format) { m_audioFormat = format; }
    uint64_t frameRate() const { return m_frameRate; }
    void setFrameRate(uint64_t fps);
    uint64_t iFrameInterval() const { return m_iFrameInterval; }
    void setIFrameInterval(uint64_t seconds) { m_iFrameInterval = seconds; }
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    QObject *controlDelegate() const { return m_controlDelegate; }
    void setControlDelegate(QObject *delegate) { m_controlDelegate = delegate; }
    QWidget *recordView() const { return m_recordView; }
    QSizeF recordSize() const { return m_recordSize; }
    QImage lastRecordImage() const;
    ZebMp4Creater *mp4Creater() const { return m_mp4Creater.get(); }
    ZebAudioCatcher *audioCatcher() const { return m_audioCatcher.get(); }

    // Starts recording `view` into `path` (empty: the writer's temporary file) at
    // `outputSize`. False while recording, or without a view or a positive size.
    bool startRecordToPath(const QString &path, QWidget *view, QSizeF outputSize);
    void stopRecordWithHandler(Handler handler);

    // The tick interval for a frame rate, in nanoseconds (truncated).
    static int64_t tickIntervalNs(uint64_t frameRate) { return frameRate ? int64_t(1e9 / double(frameRate)) : 0; }
    // Seconds on the monotonic clock the recordings use.
    static double now();
    // Duration in seconds of a media file; 0 when it cannot be read.
    static double obtainDurationWithFile(const QString &path);

    // One tick: ask the control delegate, then repeat the last image or render the view.
    void imageRecord();

    void audioCatcherDidOutputData(ZebAudioCatcher *catcher, const QByteArray &data) override;
    void mp4CreaterWriteFailed(ZebMp4Creater *creater) override;
    void mp4CreaterRecordDuration(ZebMp4Creater *creater, double duration) override;

private:
    void queueImage(const QImage &image, double timeStamp);
    template <typename F>
    void toDelegate(F call);

    AudioDeviceProvider *m_provider;
    MediaAuthorization *m_authorization;
    bool m_isRecording = false;
    bool m_createMp4 = true;
    bool m_enableAudio = true;
    uint32_t m_channels = 1;
    double m_sampleRate = 44100;
    unsigned m_audioFormat = 3;
    uint64_t m_frameRate = 15;
    uint64_t m_iFrameInterval = 3;
    QPointer<QObject> m_delegate;
    QPointer<QObject> m_controlDelegate;
    std::unique_ptr<ZebMp4Creater> m_mp4Creater;
    std::unique_ptr<ZebAudioCatcher> m_audioCatcher;
    QPointer<QWidget> m_recordView;
    QSizeF m_recordSize;
    QTimer m_timer;
    QThreadPool m_opQueue; // one thread: images and audio reach the writer in arrival order
    mutable std::mutex m_imageMutex;
    QImage m_lastRecordImage;
    std::atomic<bool> m_audioDelivered{false};
    std::atomic<bool> m_acceptAudio{false};
};
