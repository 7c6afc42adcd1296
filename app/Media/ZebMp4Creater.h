#pragma once

#include "Media/PcmStreamDescription.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialJobQueue;
class ZebMp4Creater;

class ZebMp4CreaterDelegate
{
public:
    virtual ~ZebMp4CreaterDelegate() = default;
    // A job found the file in a failed state (once per such job), on the writer's thread.
    virtual void mp4CreaterWriteFailed(ZebMp4Creater *creater) = 0;
    // A video frame was encoded; `duration` is the recorded time so far, in seconds.
    virtual void mp4CreaterRecordDuration(ZebMp4Creater *creater, double duration)
    {
        (void)creater;
        (void)duration;
    }
};

// Writes one MP4 file (H.264 Baseline through libx264, AAC through FFmpeg's encoder) from
// images and interleaved PCM that arrive with time stamps in seconds on one clock shared by
// video and audio. Time zero of the file is the first video frame; audio before it is
// dropped. Record calls only queue a job and never block: jobs run one at a time on the
// writer's own thread, and a job that finds the queue full is dropped (the file's input is
// "not ready"). Each image is converted to the encoder's pixel layout whatever its format.
class ZebMp4Creater
{
public:
    // Path of the finished file (none when it is unusable and was removed), and the
    // recorded duration in seconds.
    using Handler = std::function<void(const std::optional<QString> &path, double duration)>;

    static constexpr size_t kQueueCapacity = 48;

    ZebMp4Creater();
    ~ZebMp4Creater();
    ZebMp4Creater(const ZebMp4Creater &) = delete;
    ZebMp4Creater &operator=(const ZebMp4Creater &) = delete;

    bool isRecording() const { return m_isRecording.load(); }
    uint64_t frameRate() const { return m_frameRate.load(); }
    void setFrameRate(uint64_t fps) { m_frameRate = fps; }
    uint64_t iFrameInterval() const { return m_iFrameInterval.load(); }
    void setIFrameInterval(uint64_t seconds) { m_iFrameInterval = seconds; }
    void setDelegate(ZebMp4CreaterDelegate *delegate);
    QString outputPath() const;
    double startTs() const { return m_startTs.load(); }
    double latestTs() const { return m_latestTs.load(); }

    // 1024x768, 22,050 Hz, 16-bit mono, a new file in the temporary folder.
    bool startRecord();
    // Opens a new file (empty path: "video_<uuid>.mp4" in the temporary folder). True when
    // a recording is open, also when one already was (it is left untouched). A file without
    // an audio track is still written when the audio encoder cannot be set up.
    bool startRecordWithSize(QSizeF size, double sampleRate, unsigned format, uint32_t channels,
                             const QString &path = QString());
    // Drops the jobs not yet started, waits for the running one, closes the recording at
    // once and finishes the file on a worker thread, where the handler is called. Without
    // an open recording the handler gets no path at once.
    void stopRecordWithHandler(Handler handler);

    void recordImage(const QImage &image, double timeStamp);
    void recordAudio(const QByteArray &pcm, double timeStamp);

    // The encoder settings for a size: bit rate 2·w·h (from the untruncated sides) and the
    // key-frame distance in frames.
    static int64_t videoBitRate(QSizeF size) { return int64_t(2.0 * size.width() * size.height()); }
    int64_t keyFrameInterval() const { return int64_t(iFrameInterval() * frameRate()); }

private:
    struct Recording;
    void videoJob(const std::shared_ptr<Recording> &recording, const QImage &image, double ts);
    void audioJob(const std::shared_ptr<Recording> &recording, const QByteArray &pcm, double ts);
    void reportFailure();
    ZebMp4CreaterDelegate *currentDelegate() const;

    std::atomic<bool> m_isRecording{false};
    std::atomic<uint64_t> m_frameRate{15};
    std::atomic<uint64_t> m_iFrameInterval{3};
    std::atomic<double> m_startTs{-1.0};
    std::atomic<double> m_latestTs{-1.0};

    mutable std::mutex m_mutex; // guards the fields below
    ZebMp4CreaterDelegate *m_delegate = nullptr;
    QString m_outputPath;
    std::shared_ptr<Recording> m_recording;
    std::unique_ptr<SerialJobQueue> m_queue;
};
