#pragma once

#include "Media/FfmpegHandles.h"
#include "Media/RtmpEvent.h"
#include "Media/RtmpStreamSettings.h"

#include <QImage>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Counters of one publishing session, for the stream's owner and for measurements.
struct RtmpStreamStatistics {
    quint64 framesHanded = 0;   // raw video frames given to the stream
    quint64 framesEncoded = 0;  // video packets written to the connection
    quint64 framesDropped = 0;  // raw frames dropped because the queue was full
    quint64 audioFrames = 0;    // audio packets written
    quint64 audioSamplesHanded = 0;  // microphone samples given to the stream
    quint64 audioSamplesDropped = 0; // microphone samples dropped because the queue was full
    std::vector<double> latenciesMs; // frame handed -> packet written, when recording is on
    // Sound captured -> the packet holding it written, when recording is on.
    std::vector<double> audioLatenciesMs;
    // When the server last took bytes of ours (or had nothing left to take), while the
    // connection's socket could be watched.
    std::optional<std::chrono::steady_clock::time_point> serverProgressAt;
};

// One RTMP publishing connection on a worker thread of its own. The worker connects and
// publishes through FFmpeg's RTMP protocol (which does the handshake, the connect and the
// publish command in one step), then, once asked to publish, encodes queued raw video
// (H.264) and audio (AAC) and writes them as FLV tags until the session is closed or the
// connection fails. Every blocking FFmpeg call can be broken through the interrupt
// callback, so closing never waits for the network longer than the grace period, and a
// write that makes no progress (a server that stopped reading, a half-open connection)
// ends the connection as closed instead of blocking for minutes.
//
// Timestamps are milliseconds from the start of publishing, strictly increasing per stream.
class RtmpPublishSession
{
public:
    enum class Scope { connection, stream };
    // Called on the worker thread.
    using EventSink = std::function<void(Scope scope, const RtmpEvent &event)>;
    using AudioOutput = std::function<void(double presentationSeconds)>;

    struct Target {
        QString url;         // rtmp://host[:port]/app... (without the stream name)
        QString app;         // the path after the host
        QString streamName;
        QString publishType; // "live"
        bool secure = false;
    };

    // A target for `url` and `streamName`, or none (with the reason) when the address is not
    // an rtmp:// or rtmps:// address with a host.
    static std::optional<Target> makeTarget(const QString &url, const QString &streamName,
                                            const QString &publishType, QString *error);

    RtmpPublishSession(Target target, EventSink sink);
    ~RtmpPublishSession(); // joins the worker
    RtmpPublishSession(const RtmpPublishSession &) = delete;
    RtmpPublishSession &operator=(const RtmpPublishSession &) = delete;

    void start();

    // Starts encoding and sending once connected (earlier calls are kept until then).
    void startPublishing(const RtmpStreamSettings &settings);
    // Called as microphone samples enter the encoder, with the stream's time (in seconds) of
    // the sound being captured at that moment; may be empty. Runs on the worker thread, under
    // no lock of the session's; a change waits for a call of the one before that is under way.
    void setAudioOutput(AudioOutput output);

    // Ends the stream at `soundUntil`: no more pictures are taken, and sound is taken until the
    // sound captured at that moment has come (within `waitMs` at most), so that the stream's
    // end has its sound too. A later close() then sends what is left before it says goodbye.
    void finishAt(std::chrono::steady_clock::time_point soundUntil, int waitMs);
    // Stops waiting for the sound that finishAt() asked for (a new stream takes the
    // microphone over).
    void stopWaitingForSound();
    // Whether sound handed now would still be taken.
    bool wantsSound() const;
    // Ends the session: at once while connecting, else after sending what was handed (and the
    // sound finishAt() waits for) and telling the server, within `graceMs` after that at most.
    // No event is reported for an end asked for here.
    void close(int graceMs);
    // Closes the session with `graceMs` and lets it end by itself: nobody waits for its
    // worker, which may still send the end of the stream or sit in a name lookup; the session
    // is kept until its worker has ended. Sessions still under way when the application
    // object goes are given a few seconds, then broken off.
    static void letFinish(std::shared_ptr<RtmpPublishSession> session, int graceMs);
    // Gives the sessions left to finish the longest a stop takes, then breaks them off. The
    // program's end calls it (the application object's end too, for programs that do not).
    static void waitForLeftSessions();
    void join();
    bool isFinished() const { return m_finished.load(); }

    // Any thread. A full raw-video queue drops its oldest frame.
    void pushVideo(const QImage &image, qint64 ptsMs);
    // Mono float samples at the audio sample rate, the first captured at `capturedAt`.
    // Beyond the queue's length in time the oldest samples are dropped (counted, and said in
    // the log); the sound after them keeps its real time.
    void pushAudio(const float *samples, int count,
                   std::chrono::steady_clock::time_point capturedAt = std::chrono::steady_clock::now());

    // Video packets written since the previous call.
    int takeSentVideoFrames() { return m_sentVideoWindow.exchange(0); }
    RtmpStreamStatistics statistics() const;
    void setLatencyRecording(bool on) { m_recordLatency = on; }

private:
    struct VideoItem {
        QImage image;
        qint64 ptsMs;
        std::chrono::steady_clock::time_point handedAt;
    };
    // The end of one handed piece of sound: the number of samples handed so far, and when
    // the last of them was captured.
    struct AudioMark {
        qint64 endIndex;
        std::chrono::steady_clock::time_point lastCapturedAt;
    };

    void run();
    // The worker's last step: a session left to finish lets go of itself.
    void workerEnded();
    bool open();
    bool setUpEncoders(QString *error);
    bool openVideoEncoder(const RtmpStreamSettings &settings, bool globalHeader, QString *error);
    bool openAudioEncoder(const RtmpStreamSettings &settings, bool globalHeader, QString *error);
    bool addStreams(QString *error);
    bool allocateFrames(QString *error);
    bool writeHeader(QString *error);
    bool encodeAudio(std::vector<float> &&samples, qint64 droppedBefore);
    bool encodeVideo(const VideoItem &item);
    bool drainEncoder(AVCodecContext *codec, AVStream *stream, const VideoItem *videoItem);
    void stamp(AVStream *stream, AVCodecContext *codec, AVPacket *packet) const;
    bool mux(AVPacket *packet);
    bool flushHeldVideo();
    // Encodes `count` samples (one frame at most) as the next sound frame and writes what the
    // encoder gives back.
    bool encodeAudioFrame(const float *samples, size_t count, bool muted);
    // Sends the sound held back for a whole encoder frame and what the encoders still hold.
    bool flushEncoders();
    // Under m_mutex: whether a finishing stream still waits for sound.
    bool waitsForSound() const;
    void countVideoPacket(const VideoItem *item);
    void logFirstPacket(const QString &what);
    void recordAudioLatency(qint64 endIndex);
    // Tells the owner the audio clock, outside every lock.
    void callAudioOutput(double streamTimeNow);
    // The connection's TCP socket: the one socket of the process to the server with the
    // receive buffer that `tag` asked for.
    void findSocket(int tag);
    quint16 serverPort() const;
    // False once we have sent while the server took nothing for the stall time-out; checks
    // at most every `sendProgressCheckMs`.
    bool serverIsTakingData();
    void logDroppedAudio();
    QString stallText() const;
    void report(Scope scope, const RtmpEvent &event);
    void reportWriteFailure(int rc);
    // Marks the start and the end of a write to the server, for the watchdog.
    void beginWrite();
    void endWrite();
    bool shouldInterrupt();
    static int interruptCallback(void *opaque);

    const Target m_target;
    const EventSink m_sink;

    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    bool m_workerEnded = false; // under the left sessions' lock
    bool m_left = false;        // under the left sessions' lock
    std::atomic<bool> m_abort{false};
    std::atomic<qint64> m_closeDeadlineNs{0}; // steady clock; 0 = not closing
    std::atomic<bool> m_connected{false};
    std::atomic<qint64> m_writeStartedNs{0}; // steady clock; 0 = no write under way
    std::atomic<bool> m_stalled{false};
    qint64 m_startedNs = 0;       // steady clock: when start() was called
    qint64 m_publishAskedNs = 0;  // steady clock: when publishing was asked for (under m_mutex)

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closeRequested = false;
    bool m_publishRequested = false;
    bool m_finishing = false;
    std::chrono::steady_clock::time_point m_soundUntil;  // when finishing: the last sound wanted
    std::chrono::steady_clock::time_point m_soundWaitEnd; // when finishing: wait no longer
    RtmpStreamSettings m_settings;
    std::deque<VideoItem> m_videoQueue;
    std::vector<float> m_audioQueue;
    qint64 m_audioDroppedBeforeQueue = 0; // samples dropped since the worker last took the queue
    qint64 m_audioHanded = 0;             // samples handed so far, dropped ones included
    std::deque<AudioMark> m_audioMarks;
    std::optional<AudioMark> m_newestAudioMark;
    qint64 m_audioDroppedUnlogged = 0;
    qint64 m_audioDropLoggedNs = 0;

    // Guards the output and the count of its calls under way, never a call itself.
    std::mutex m_audioOutputMutex;
    std::condition_variable m_audioOutputIdle;
    std::shared_ptr<const AudioOutput> m_audioOutput;
    int m_audioOutputCalls = 0;

    std::atomic<quint64> m_framesHanded{0};
    std::atomic<quint64> m_framesEncoded{0};
    std::atomic<quint64> m_framesDropped{0};
    std::atomic<quint64> m_audioFrames{0};
    std::atomic<quint64> m_audioSamplesDropped{0};
    std::atomic<quint64> m_audioSamplesHanded{0};
    std::atomic<qint64> m_serverProgressNs{0}; // steady clock; 0 = socket not watched
    std::atomic<int> m_sentVideoWindow{0};
    std::atomic<bool> m_recordLatency{false};
    mutable std::mutex m_latencyMutex;
    std::vector<double> m_latencies;
    std::vector<double> m_audioLatencies;

    // Worker-thread state.
    Ffmpeg::OutputContextPtr m_output;
    Ffmpeg::CodecContextPtr m_videoCodec;
    Ffmpeg::CodecContextPtr m_audioCodec;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    Ffmpeg::FramePtr m_videoFrame;
    Ffmpeg::FramePtr m_audioFrame;
    Ffmpeg::PacketPtr m_packet;
    Ffmpeg::ScaleContextPtr m_scaler;
    std::vector<float> m_audioBuffer;
    qint64 m_audioSamplesSent = 0;
    qint64 m_audioSamplesReceived = 0;
    qint64 m_lastVideoPts = -1;
    qint64 m_lastVideoGap = 0;
    qint64 m_lastKeyPts = -1;
    qint64 m_timestampOffsetMs = 0;
    bool m_headerWritten = false;
    bool m_audioStarted = false;
    bool m_firstVideoSent = false;
    std::vector<Ffmpeg::PacketPtr> m_heldVideo;
    static constexpr size_t maxHeldVideoPackets = 12;
    qint64 m_firstDts = AV_NOPTS_VALUE;
    int m_socketFd = -1;
    ino_t m_socketInode = 0;
    quint64 m_lastBytesAcked = 0;
    quint32 m_lastWindow = 0;
    quint32 m_largestWindow = 0;
    qint64 m_progressCheckedNs = 0;
};
