#include "Media/RtmpPublishSession.h"

#include "Media/FfmpegLog.h"
#include "Media/PublishConfig.h"
#include "Media/PublishLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 msSince(qint64 ns)
{
    return (steadyNowNs() - ns) / 1000000;
}

// Failures of reaching the server at all; anything else that ends a connect attempt is the
// server (or what answered in its place) refusing us.
QString codeForOpenError(int code)
{
    switch (code) {
    case AVERROR(ECONNREFUSED):
    case AVERROR(ETIMEDOUT):
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
    case AVERROR(EIO):
    case AVERROR_EOF:
        return RtmpStatusCode::connectFailed;
    default:
        return RtmpStatusCode::connectRejected;
    }
}

// The FFmpeg layout of a QImage's pixels, or AV_PIX_FMT_NONE when it must be converted first.
AVPixelFormat pixelFormatOf(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return AV_PIX_FMT_RGBA;
    case QImage::Format_RGB888:
        return AV_PIX_FMT_RGB24;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Each connection asks for a receive buffer of a size of its own, which the system keeps
// (doubled) on the socket: that size tells the connection's socket apart from every other of
// the process, a player reading the same server included. A publisher receives only the
// server's short control messages, so any of these sizes is ample.
constexpr int socketTagBase = 64 * 1024;
constexpr int socketTagSteps = 8192;
std::atomic<int> nextSocketTag{0};

int takeSocketTag()
{
    return socketTagBase + 4 * (nextSocketTag.fetch_add(1) % socketTagSteps);
}

// Sessions left to finish by themselves (letFinish), kept until their workers end.
struct LeftSessions {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<RtmpPublishSession>> sessions;
    bool exitHookInstalled = false;
};
LeftSessions &leftSessions()
{
    static LeftSessions left;
    return left;
}

std::optional<ino_t> socketInode(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return std::nullopt;
    return st.st_ino;
}

// The process's open TCP sockets connected to `port` on the far side whose receive buffer is
// the one asked for with `tag`, by descriptor.
std::vector<std::pair<int, ino_t>> taggedTcpSocketsTo(quint16 port, int tag)
{
    std::vector<std::pair<int, ino_t>> found;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
        const auto inode = socketInode(fd);
        if (!inode)
            continue;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
            continue;
        int receiveBuffer = 0;
        socklen_t receiveBufferLength = sizeof receiveBuffer;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &receiveBufferLength) != 0
            || receiveBuffer != 2 * tag)
            continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        if (peerPort == port)
            found.emplace_back(fd, *inode);
    }
    return found;
}

} // namespace

std::optional<RtmpPublishSession::Target> RtmpPublishSession::makeTarget(const QString &url, const QString &streamName,
                                                                         const QString &publishType, QString *error)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps"))) {
        if (error)
            *error = QStringLiteral("not an rtmp:// or rtmps:// address");
        return std::nullopt;
    }
    if (parsed.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("the address has no host");
        return std::nullopt;
    }
    QString app = parsed.path();
    while (app.startsWith(QLatin1Char('/')))
        app.remove(0, 1);
    while (app.endsWith(QLatin1Char('/')))
        app.chop(1);
    if (app.isEmpty()) {
        if (error)
            *error = QStringLiteral("the address names no application");
        return std::nullopt;
    }
    return Target{url, app, streamName, publishType, scheme == QLatin1String("rtmps")};
}

RtmpPublishSession::RtmpPublishSession(Target target, EventSink sink)
    : m_target(std::move(target)), m_sink(std::move(sink))
{
}

RtmpPublishSession::~RtmpPublishSession()
{
    close(0);
    join();
}

void RtmpPublishSession::start()
{
    m_startedNs = steadyNowNs();
    m_thread = std::thread([this] {
        run();
        workerEnded();
    });
}

void RtmpPublishSession::letFinish(std::shared_ptr<RtmpPublishSession> session, int graceMs)
{
    if (!session)
        return;
    session->close(graceMs);
    LeftSessions &left = leftSessions();
    bool ended;
    {
        std::lock_guard lock(left.mutex);
        ended = session->m_workerEnded || !session->m_thread.joinable();
        if (!ended) {
            session->m_left = true;
            left.sessions.push_back(session);
            session->m_thread.detach();
            if (!left.exitHookInstalled && QCoreApplication::instance()) {
                left.exitHookInstalled = true;
                qAddPostRoutine(&RtmpPublishSession::waitForLeftSessions);
            }
        }
    }
    if (ended)
        session->join(); // its worker is done: at once
}

void RtmpPublishSession::workerEnded()
{
    LeftSessions &left = leftSessions();
    std::shared_ptr<RtmpPublishSession> self; // the last reference may be this: let go after the lock
    {
        std::lock_guard lock(left.mutex);
        m_workerEnded = true;
        if (m_left) {
            const auto it = std::find_if(left.sessions.begin(), left.sessions.end(),
                                         [this](const auto &s) { return s.get() == this; });
            if (it != left.sessions.end()) {
                self = std::move(*it);
                left.sessions.erase(it);
            }
        }
    }
    left.ended.notify_all();
}

void RtmpPublishSession::waitForLeftSessions()
{
    // At the process's end: the sessions still sending their end get the longest a stop
    // takes, then they are broken off (a worker in a name lookup is left behind).
    LeftSessions &left = leftSessions();
    std::unique_lock lock(left.mutex);
    left.ended.wait_for(lock, std::chrono::milliseconds(PublishConfig::stopSoundWaitMs + PublishConfig::closeGraceMs),
                        [&left] { return left.sessions.empty(); });
    for (const auto &session : left.sessions)
        session->m_abort = true;
    left.ended.wait_for(lock, std::chrono::seconds(1), [&left] { return left.sessions.empty(); });
    if (!left.sessions.empty())
        qCWarning(lcPublish).noquote() << QStringLiteral("%1 publishing connection(s) did not end before the exit").arg(left.sessions.size());
}

void RtmpPublishSession::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RtmpPublishSession::startPublishing(const RtmpStreamSettings &settings)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_publishRequested)
            return;
        m_publishRequested = true;
        m_publishAskedNs = steadyNowNs();
        m_settings = settings;
    }
    m_wake.notify_all();
}

void RtmpPublishSession::setAudioOutput(AudioOutput output)
{
    std::unique_lock lock(m_audioOutputMutex);
    std::shared_ptr<const AudioOutput> replaced = std::exchange(m_audioOutput, output ? std::make_shared<const AudioOutput>(std::move(output)) : nullptr);
    // The owner may go once this returns, so a call of the one replaced that is under way is
    // let finish first; the call itself runs outside the lock.
    m_audioOutputIdle.wait(lock, [this] { return m_audioOutputCalls == 0; });
    lock.unlock();
    replaced.reset(); // its captures are let go outside the lock too
}

void RtmpPublishSession::finishAt(std::chrono::steady_clock::time_point soundUntil, int waitMs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closeRequested || m_finishing)
            return;
        m_finishing = true;
        m_soundUntil = soundUntil;
        m_soundWaitEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    }
    m_wake.notify_all();
}

void RtmpPublishSession::stopWaitingForSound()
{
    {
        std::lock_guard lock(m_mutex);
        m_soundWaitEnd = std::min(m_soundWaitEnd, std::chrono::steady_clock::now());
    }
    m_wake.notify_all();
}

bool RtmpPublishSession::wantsSound() const
{
    std::lock_guard lock(m_mutex);
    return !m_closeRequested || waitsForSound();
}

bool RtmpPublishSession::waitsForSound() const
{
    if (!m_finishing || !m_publishRequested || std::chrono::steady_clock::now() >= m_soundWaitEnd)
        return false;
    // The last sample kept is the one captured at (or just before) the stop's moment.
    return !m_newestAudioMark || m_newestAudioMark->lastCapturedAt + std::chrono::milliseconds(1) < m_soundUntil;
}

void RtmpPublishSession::close(int graceMs)
{
    qint64 graceFromNs = steadyNowNs();
    {
        std::lock_guard lock(m_mutex);
        m_closeRequested = true;
        // The time to say goodbye begins once the sound of the stop has come.
        if (waitsForSound())
            graceFromNs = std::chrono::duration_cast<std::chrono::nanoseconds>(m_soundWaitEnd.time_since_epoch()).count();
    }
    m_wake.notify_all();
    if (!m_connected.load() || graceMs <= 0) {
        m_abort = true;
    } else {
        qint64 expected = 0;
        m_closeDeadlineNs.compare_exchange_strong(expected, graceFromNs + qint64(graceMs) * 1000000);
    }
}

void RtmpPublishSession::pushVideo(const QImage &image, qint64 ptsMs)
{
    if (image.isNull())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_closeRequested || m_finishing)
            return;
        ++m_framesHanded;
        const size_t capacity = size_t(std::max(1, m_settings.rawVideoQueueCapacity));
        while (m_videoQueue.size() >= capacity) {
            m_videoQueue.pop_front();
            ++m_framesDropped;
        }
        m_videoQueue.push_back({image, ptsMs, std::chrono::steady_clock::now()});
    }
    m_wake.notify_all();
}

void RtmpPublishSession::pushAudio(const float *samples, int count, std::chrono::steady_clock::time_point capturedAt)
{
    if (count <= 0)
        return;
    bool logDrop = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closeRequested && !waitsForSound())
            return;
        const int rate = std::max(1, m_settings.audio.sampleRate);
        if (m_finishing) {
            // Nothing after the stop's moment: the stream ends with its last picture.
            const qint64 beforeEnd = std::chrono::duration_cast<std::chrono::nanoseconds>(m_soundUntil - capturedAt).count();
            const qint64 kept = beforeEnd < 0 ? 0 : std::min<qint64>(count, beforeEnd * rate / 1000000000LL + 1);
            if (kept == 0)
                return;
            count = int(kept);
        }
        m_audioSamplesHanded += quint64(count);
        m_audioQueue.insert(m_audioQueue.end(), samples, samples + count);
        m_audioHanded += count;
        m_audioMarks.push_back({m_audioHanded, capturedAt + std::chrono::nanoseconds(qint64(count - 1) * 1000000000LL / rate)});
        m_newestAudioMark = m_audioMarks.back();
        while (m_audioMarks.size() > 10000)
            m_audioMarks.pop_front();
        const auto capacity = std::max<qsizetype>(1, qsizetype(rate) * std::max(1, m_settings.rawAudioQueueMs) / 1000);
        const qsizetype excess = qsizetype(m_audioQueue.size()) - capacity;
        if (excess > 0) {
            m_audioQueue.erase(m_audioQueue.begin(), m_audioQueue.begin() + excess);
            m_audioDroppedBeforeQueue += excess;
            m_audioSamplesDropped += quint64(excess);
            m_audioDroppedUnlogged += excess;
            const qint64 now = steadyNowNs();
            if (now - m_audioDropLoggedNs >= qint64(PublishConfig::audioDropLogIntervalMs) * 1000000) {
                m_audioDropLoggedNs = now;
                logDrop = true;
            }
        }
    }
    if (logDrop)
        logDroppedAudio();
    m_wake.notify_all();
}

void RtmpPublishSession::logDroppedAudio()
{
    qint64 dropped;
    int rate;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::exchange(m_audioDroppedUnlogged, 0);
        rate = std::max(1, m_settings.audio.sampleRate);
    }
    if (dropped > 0) {
        qCWarning(lcPublish).noquote() << QStringLiteral("sound dropped: %1 ms (%2 samples in all); the encoder or the connection is behind")
            .arg(dropped * 1000 / rate)
            .arg(m_audioSamplesDropped.load());
    }
}

RtmpStreamStatistics RtmpPublishSession::statistics() const
{
    RtmpStreamStatistics s;
    s.framesHanded = m_framesHanded.load();
    s.framesEncoded = m_framesEncoded.load();
    s.framesDropped = m_framesDropped.load();
    s.audioFrames = m_audioFrames.load();
    s.audioSamplesDropped = m_audioSamplesDropped.load();
    s.audioSamplesHanded = m_audioSamplesHanded.load();
    if (const qint64 progress = m_serverProgressNs.load())
        s.serverProgressAt = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(progress));
    std::lock_guard lock(m_latencyMutex);
    s.latenciesMs = m_latencies;
    s.audioLatenciesMs = m_audioLatencies;
    return s;
}

void RtmpPublishSession::beginWrite()
{
    m_writeStartedNs = steadyNowNs();
}

void RtmpPublishSession::endWrite()
{
    m_writeStartedNs = 0;
}

bool RtmpPublishSession::shouldInterrupt()
{
    if (m_abort.load() || m_stalled.load())
        return true;
    const qint64 now = steadyNowNs();
    const qint64 deadline = m_closeDeadlineNs.load();
    if (deadline != 0 && now > deadline)
        return true;
    // A stalled connection stays interrupted, so saying goodbye to it cannot block either.
    if (m_socketFd >= 0) {
        // FFmpeg asks here while it waits for the socket; progress is the server's
        // acknowledgements, so a slow server that still takes data is not cut off.
        if (!serverIsTakingData())
            m_stalled = true;
        return m_stalled.load();
    }
    // Without a socket to watch: a packet that has not gone out for too long means the server
    // no longer takes data.
    const qint64 writeStarted = m_writeStartedNs.load();
    if (writeStarted != 0 && now - writeStarted > qint64(PublishConfig::sendStallTimeoutMs) * 1000000) {
        m_stalled = true;
        return true;
    }
    return false;
}

bool RtmpPublishSession::serverIsTakingData()
{
    if (m_socketFd < 0 || m_stalled.load())
        return !m_stalled.load();
    const qint64 now = steadyNowNs();
    if (now - m_progressCheckedNs < qint64(PublishConfig::sendProgressCheckMs) * 1000000)
        return true;
    m_progressCheckedNs = now;
    if (socketInode(m_socketFd) != std::optional<ino_t>(m_socketInode)) {
        // The descriptor no longer is our socket: judge by blocked writes from now on.
        qCWarning(lcPublish).noquote() << QStringLiteral("the connection's socket is gone from its descriptor; a stalled server is noticed once a write blocks");
        m_socketFd = -1;
        return true;
    }
    int unacknowledged = 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::ioctl(m_socketFd, SIOCOUTQ, &unacknowledged) != 0
        || ::getsockopt(m_socketFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return true; // nothing to judge by; the I/O time-out still bounds a dead connection
    // Whether the server took something since the last check. Where the system tells the
    // window the server offers, by that window: it stays full while the server's program
    // reads, and only shrinks once it stopped (whose system still acknowledges into its
    // receive buffer for seconds, so acknowledgements alone tell it late). Else by what
    // the server acknowledged.
    bool took;
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
        const quint32 window = info.tcpi_snd_wnd;
        took = window > m_lastWindow || window >= m_largestWindow;
        m_largestWindow = std::max(m_largestWindow, window);
        m_lastWindow = window;
    } else {
        took = info.tcpi_bytes_acked != m_lastBytesAcked;
    }
    // Nothing waiting and nothing sent since the last check: idle, not stalled.
    const bool idle = unacknowledged == 0 && info.tcpi_bytes_acked == m_lastBytesAcked;
    m_lastBytesAcked = info.tcpi_bytes_acked;
    if (took || idle) {
        m_serverProgressNs = now;
        return true;
    }
    return now - m_serverProgressNs.load() <= qint64(PublishConfig::sendStallTimeoutMs) * 1000000;
}

QString RtmpPublishSession::stallText() const
{
    return m_socketFd >= 0 ? QStringLiteral("the server took nothing for %1 s").arg(PublishConfig::sendStallTimeoutMs / 1000.0)
                           : QStringLiteral("nothing could be sent for %1 s").arg(PublishConfig::sendStallTimeoutMs / 1000.0);
}

quint16 RtmpPublishSession::serverPort() const
{
    return quint16(QUrl(m_target.url).port(m_target.secure ? 443 : 1935));
}

void RtmpPublishSession::findSocket(int tag)
{
    // The receive buffer asked for this connection alone tells its socket apart; a socket of
    // ours to the same server that lacks it (a player reading the stream) is not ours.
    const auto candidates = taggedTcpSocketsTo(serverPort(), tag);
    if (candidates.size() != 1) {
        qCWarning(lcPublish).noquote() << QStringLiteral("the connection's socket is not found (%1 with its receive buffer); a stalled server is noticed once a write blocks")
            .arg(candidates.size());
        return;
    }
    m_socketFd = candidates.front().first;
    m_socketInode = candidates.front().second;
    m_serverProgressNs = steadyNowNs();
}

int RtmpPublishSession::interruptCallback(void *opaque)
{
    return static_cast<RtmpPublishSession *>(opaque)->shouldInterrupt() ? 1 : 0;
}

void RtmpPublishSession::report(Scope scope, const RtmpEvent &event)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closeRequested)
            return;
    }
    if (m_sink)
        m_sink(scope, event);
}

void RtmpPublishSession::run()
{
    if (open()) {
        qCInfo(lcPublish).noquote() << QStringLiteral("connected, the server takes our stream (%1 ms)").arg(msSince(m_startedNs));
        report(Scope::connection, RtmpEvent::status(RtmpStatusCode::connectSuccess, QStringLiteral("status"),
                                                     QStringLiteral("Connection succeeded.")));
        bool publish = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_publishRequested || m_closeRequested; });
            publish = !m_closeRequested;
        }
        bool healthy = publish;
        if (publish) {
            QString error;
            if (!setUpEncoders(&error)) {
                healthy = false;
                report(Scope::stream, RtmpEvent::status(RtmpStatusCode::publishFailed, QStringLiteral("error"), error));
                report(Scope::connection,
                       RtmpEvent::status(RtmpStatusCode::connectClosed, QStringLiteral("error"), error));
            } else {
                report(Scope::stream, RtmpEvent::status(RtmpStatusCode::publishStart, QStringLiteral("status"),
                                                         QStringLiteral("Publishing.")));
            }
        }
        while (healthy) {
            std::vector<float> audio;
            qint64 audioDropped = 0;
            std::optional<VideoItem> video;
            bool last = false;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::milliseconds(PublishConfig::sendProgressCheckMs), [this] {
                    return (m_closeRequested && !waitsForSound()) || !m_audioQueue.empty() || !m_videoQueue.empty();
                });
                if (m_abort.load())
                    break;
                // A stream that is closed sends everything it was handed first.
                last = m_closeRequested && !waitsForSound() && m_audioQueue.empty() && m_videoQueue.empty();
            }
            if (last) {
                healthy = flushEncoders();
                break;
            }
            // Between writes too: a server that acknowledges nothing is noticed while the
            // socket's buffers still take our packets.
            if (!serverIsTakingData()) {
                m_stalled = true;
                healthy = false;
                reportWriteFailure(AVERROR(ETIMEDOUT));
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                audio.swap(m_audioQueue);
                audioDropped = std::exchange(m_audioDroppedBeforeQueue, 0);
                if (!m_videoQueue.empty()) {
                    video = std::move(m_videoQueue.front());
                    m_videoQueue.pop_front();
                }
            }
            if (!audio.empty() && !encodeAudio(std::move(audio), audioDropped))
                healthy = false;
            else if (video && !encodeVideo(*video))
                healthy = false;
        }
        if (healthy && m_headerWritten) {
            beginWrite();
            av_write_trailer(m_output.get());
            endWrite();
        }
    }
    if (m_audioCodec && m_packet && avcodec_send_frame(m_audioCodec.get(), nullptr) >= 0) {
        while (avcodec_receive_packet(m_audioCodec.get(), m_packet.get()) >= 0)
            av_packet_unref(m_packet.get()); // the encoder's tail, not sent
    }
    m_socketFd = -1; // the descriptor goes with the output
    // Closing the output says goodbye to the server, bounded by the close deadline.
    m_output.reset();
    m_scaler.reset();
    m_videoCodec.reset();
    m_audioCodec.reset();
    m_finished = true;
}

bool RtmpPublishSession::open()
{
    AVFormatContext *raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "flv", nullptr);
    if (rc < 0 || !raw) {
        report(Scope::connection, RtmpEvent::status(RtmpStatusCode::connectFailed, QStringLiteral("error"),
                                                     Ffmpeg::errorText(rc)));
        return false;
    }
    m_output.reset(raw);
    m_output->interrupt_callback = {&RtmpPublishSession::interruptCallback, this};

    Ffmpeg::Dictionary options;
    options.set("rtmp_app", m_target.app);
    options.set("rtmp_playpath", m_target.streamName);
    options.set("rtmp_live", m_target.publishType);
    // Only the RTMP protocols and what they stand on may be opened from an address that
    // came from outside.
    options.set("protocol_whitelist", QStringLiteral("rtmp,rtmps,tcp,tls"));
    if (m_target.secure)
        options.set("tls_verify", QStringLiteral("1"));
    // Passed on to the TCP connection underneath (and the TLS layer between).
    options.set("rw_timeout", QString::number(qint64(PublishConfig::ioTimeoutMs) * 1000));
    options.set("send_buffer_size", QString::number(PublishConfig::socketSendBufferBytes));
    // Each step of the RTMP handshake and connect is a small message that waits for its answer,
    // and sound goes out in packets of a few hundred bytes: without this, every one of them
    // waits for the acknowledgement of the one before (about 40 ms each).
    options.set("tcp_nodelay", QStringLiteral("1"));
    // Marks the connection's socket, so that it can be found among the process's others.
    const int socketTag = takeSocketTag();
    options.set("recv_buffer_size", QString::number(socketTag));
    rc = avio_open2(&m_output->pb, m_target.url.toUtf8().constData(), AVIO_FLAG_WRITE, &m_output->interrupt_callback,
                    &options.raw);
    if (rc < 0) {
        if (!shouldInterrupt()) {
            qCInfo(lcPublish).noquote() << QStringLiteral("no connection after %1 ms").arg(msSince(m_startedNs));
            report(Scope::connection, RtmpEvent::status(codeForOpenError(rc), QStringLiteral("error"),
                                                         FfmpegLog::redact(Ffmpeg::errorText(rc))));
        }
        return false;
    }
    m_connected = true;
    findSocket(socketTag);
    return true;
}

bool RtmpPublishSession::setUpEncoders(QString *error)
{
    RtmpStreamSettings settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    const qint64 beganNs = steadyNowNs();
    const bool globalHeader = m_output->oformat->flags & AVFMT_GLOBALHEADER;
    if (!openVideoEncoder(settings, globalHeader, error) || !openAudioEncoder(settings, globalHeader, error)
        || !addStreams(error) || !allocateFrames(error))
        return false;
    qCInfo(lcPublish).noquote() << QStringLiteral("encoders ready (%1 ms)").arg(msSince(beganNs));
    // The AAC encoder's priming samples come out with negative times; moving both streams
    // by that much keeps every timestamp at or above zero and the two streams in step.
    const AVCodecContext *a = m_audioCodec.get();
    m_timestampOffsetMs = (qint64(a->initial_padding) * 1000 + a->sample_rate - 1) / a->sample_rate;
    const qint64 headerNs = steadyNowNs();
    if (!writeHeader(error))
        return false;
    qCInfo(lcPublish).noquote() << QStringLiteral("stream header sent (%1 ms)").arg(msSince(headerNs));
    return true;
}

bool RtmpPublishSession::openVideoEncoder(const RtmpStreamSettings &settings, bool globalHeader, QString *error)
{
    const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        *error = QStringLiteral("no H.264 encoder");
        return false;
    }
    m_videoCodec.reset(avcodec_alloc_context3(h264));
    AVCodecContext *v = m_videoCodec.get();
    if (!v) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    const unsigned fps = std::max(1u, settings.capture.fps);
    v->width = std::max(16, int(std::lround(settings.video.width)) & ~1);
    v->height = std::max(16, int(std::lround(settings.video.height)) & ~1);
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = {1, 1000};
    v->framerate = {int(fps), 1};
    v->bit_rate = settings.video.bitRate;
    v->rc_max_rate = settings.video.bitRate;
    v->rc_buffer_size = settings.video.bitRate;
    v->gop_size = int(fps) * std::max(1, settings.video.maxKeyFrameIntervalDuration);
    v->max_b_frames = 0;
    v->thread_count = std::max(0, settings.video.threads);
    if (globalHeader)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Ffmpeg::Dictionary videoOptions;
    videoOptions.set("preset", settings.video.preset);
    videoOptions.set("tune", settings.video.tune);
    videoOptions.set("profile", settings.video.profile);
    videoOptions.set("forced-idr", QStringLiteral("1"));
    const int rc = avcodec_open2(v, h264, &videoOptions.raw);
    if (rc < 0) {
        *error = QStringLiteral("H.264 encoder: ") + Ffmpeg::errorText(rc);
        return false;
    }
    return true;
}

bool RtmpPublishSession::openAudioEncoder(const RtmpStreamSettings &settings, bool globalHeader, QString *error)
{
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac) {
        *error = QStringLiteral("no AAC encoder");
        return false;
    }
    m_audioCodec.reset(avcodec_alloc_context3(aac));
    AVCodecContext *a = m_audioCodec.get();
    if (!a) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = settings.audio.sampleRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = settings.audio.bitRate;
    a->time_base = {1, settings.audio.sampleRate};
    if (globalHeader)
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(a->priv_data, "aac_coder", PublishConfig::aacCoder, 0);
    const int rc = avcodec_open2(a, aac, nullptr);
    if (rc < 0) {
        *error = QStringLiteral("AAC encoder: ") + Ffmpeg::errorText(rc);
        return false;
    }
    return true;
}

bool RtmpPublishSession::addStreams(QString *error)
{
    m_videoStream = avformat_new_stream(m_output.get(), nullptr);
    m_audioStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_videoStream || !m_audioStream
        || avcodec_parameters_from_context(m_videoStream->codecpar, m_videoCodec.get()) < 0
        || avcodec_parameters_from_context(m_audioStream->codecpar, m_audioCodec.get()) < 0) {
        *error = QStringLiteral("cannot add the media streams");
        return false;
    }
    m_videoStream->time_base = {1, 1000};
    m_audioStream->time_base = {1, 1000};
    return true;
}

bool RtmpPublishSession::allocateFrames(QString *error)
{
    const AVCodecContext *v = m_videoCodec.get();
    const AVCodecContext *a = m_audioCodec.get();
    m_videoFrame.reset(av_frame_alloc());
    m_audioFrame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_videoFrame || !m_audioFrame || !m_packet) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_videoFrame->format = v->pix_fmt;
    m_videoFrame->width = v->width;
    m_videoFrame->height = v->height;
    m_audioFrame->format = a->sample_fmt;
    m_audioFrame->nb_samples = a->frame_size;
    m_audioFrame->sample_rate = a->sample_rate;
    if (av_channel_layout_copy(&m_audioFrame->ch_layout, &a->ch_layout) < 0 || av_frame_get_buffer(m_videoFrame.get(), 0) < 0
        || av_frame_get_buffer(m_audioFrame.get(), 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    return true;
}

bool RtmpPublishSession::writeHeader(QString *error)
{
    m_output->flush_packets = 1; // hand every packet to the socket at once
    Ffmpeg::Dictionary muxerOptions;
    muxerOptions.set("flvflags", QStringLiteral("no_duration_filesize"));
    beginWrite();
    const int rc = avformat_write_header(m_output.get(), &muxerOptions.raw);
    endWrite();
    if (rc < 0) {
        *error = m_stalled.load() ? stallText()
                                  : QStringLiteral("stream header: ") + FfmpegLog::redact(Ffmpeg::errorText(rc));
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool RtmpPublishSession::encodeAudio(std::vector<float> &&samples, qint64 droppedBefore)
{
    AVCodecContext *a = m_audioCodec.get();
    bool muted;
    {
        std::lock_guard lock(m_mutex);
        muted = m_settings.audio.muted;
    }
    if (droppedBefore > 0) {
        // The sound before the gap can no longer be completed into a frame, so it goes too;
        // the sound after the gap keeps its real time.
        m_audioSamplesSent += droppedBefore + qint64(m_audioBuffer.size());
        m_audioSamplesReceived += droppedBefore;
        m_audioBuffer.clear();
    }
    m_audioSamplesReceived += qint64(samples.size());
    if (m_audioBuffer.empty())
        m_audioBuffer = std::move(samples);
    else
        m_audioBuffer.insert(m_audioBuffer.end(), samples.begin(), samples.end());
    {
        // The audio clock, reported as sound enters the encoder so the owner can keep its
        // video clock in step with the microphone: the stream's time of the sound captured
        // now, from when the newest sample was captured. Counting samples alone would run
        // behind by what the sound server holds back (seconds with some sources) and jump.
        double streamTimeNow = double(m_audioSamplesReceived) / a->sample_rate;
        {
            std::lock_guard lock(m_mutex);
            if (m_newestAudioMark) {
                streamTimeNow = double(m_newestAudioMark->endIndex) / a->sample_rate
                                + std::chrono::duration<double>(std::chrono::steady_clock::now()
                                                                - m_newestAudioMark->lastCapturedAt)
                                      .count();
            }
        }
        callAudioOutput(streamTimeNow);
    }

    const size_t frameSize = size_t(a->frame_size);
    size_t used = 0;
    bool ok = true;
    while (ok && m_audioBuffer.size() - used >= frameSize) {
        ok = encodeAudioFrame(m_audioBuffer.data() + used, frameSize, muted);
        used += frameSize;
    }
    m_audioBuffer.erase(m_audioBuffer.begin(), m_audioBuffer.begin() + qsizetype(used));
    return ok;
}

void RtmpPublishSession::callAudioOutput(double streamTimeNow)
{
    std::shared_ptr<const AudioOutput> output;
    {
        std::lock_guard lock(m_audioOutputMutex);
        if (!m_audioOutput)
            return;
        output = m_audioOutput;
        ++m_audioOutputCalls;
    }
    (*output)(streamTimeNow);
    output.reset();
    {
        std::lock_guard lock(m_audioOutputMutex);
        --m_audioOutputCalls;
    }
    m_audioOutputIdle.notify_all();
}

bool RtmpPublishSession::encodeAudioFrame(const float *samples, size_t count, bool muted)
{
    AVCodecContext *a = m_audioCodec.get();
    const size_t frameSize = size_t(a->frame_size);
    if (av_frame_make_writable(m_audioFrame.get()) < 0)
        return false;
    auto *out = reinterpret_cast<float *>(m_audioFrame->data[0]);
    if (!muted)
        std::memcpy(out, samples, count * sizeof(float));
    std::fill(out + (muted ? 0 : count), out + frameSize, 0.0f);
    // A shorter last frame where the encoder takes one, else the rest is silence.
    if (count < frameSize && (a->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
        m_audioFrame->nb_samples = int(count);
    m_audioFrame->pts = m_audioSamplesSent;
    m_audioSamplesSent += qint64(count);
    return avcodec_send_frame(a, m_audioFrame.get()) >= 0 && drainEncoder(a, m_audioStream, nullptr);
}

bool RtmpPublishSession::encodeVideo(const VideoItem &item)
{
    AVCodecContext *v = m_videoCodec.get();
    QImage image = item.image;
    AVPixelFormat source = pixelFormatOf(image);
    if (source == AV_PIX_FMT_NONE) {
        image = image.convertToFormat(QImage::Format_RGB32);
        source = pixelFormatOf(image);
    }
    // The picture is scaled to the encoder's size whatever its own size.
    SwsContext *scaler = sws_getCachedContext(m_scaler.release(), image.width(), image.height(), source, v->width,
                                              v->height, v->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_scaler.reset(scaler);
    if (!scaler || av_frame_make_writable(m_videoFrame.get()) < 0)
        return true; // this frame is lost, the connection is not
    const uint8_t *planes[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, image.height(), m_videoFrame->data, m_videoFrame->linesize);

    // Never backwards, even when the caller's clock was moved back.
    qint64 pts = std::max<qint64>(0, item.ptsMs);
    if (m_lastVideoPts >= 0) {
        pts = std::max(pts, m_lastVideoPts + 1);
        m_lastVideoGap = pts - m_lastVideoPts;
    }
    m_lastVideoPts = pts;
    m_videoFrame->pts = pts;

    // The frame rate varies, so the key-frame distance is kept by time: a frame becomes a
    // key frame when waiting for the next one would likely exceed the limit.
    int maxKeyIntervalMs;
    {
        std::lock_guard lock(m_mutex);
        maxKeyIntervalMs = std::max(1, m_settings.video.maxKeyFrameIntervalDuration) * 1000;
    }
    const bool forceKey = m_lastKeyPts < 0 || pts - m_lastKeyPts + m_lastVideoGap > maxKeyIntervalMs;
    m_videoFrame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

    if (avcodec_send_frame(v, m_videoFrame.get()) < 0)
        return true;
    return drainEncoder(v, m_videoStream, &item);
}

bool RtmpPublishSession::drainEncoder(AVCodecContext *codec, AVStream *stream, const VideoItem *videoItem)
{
    AVPacket *packet = m_packet.get();
    const bool isVideo = stream == m_videoStream;
    for (;;) {
        const int rc = avcodec_receive_packet(codec, packet);
        if (rc < 0)
            return true; // drained (EAGAIN, EOF), or an encoder hiccup that loses a frame only
        if (isVideo && (packet->flags & AV_PKT_FLAG_KEY))
            m_lastKeyPts = packet->pts;
        // In samples from the first one handed: the end of the sound this packet holds.
        const qint64 audioEnd = isVideo || packet->pts == AV_NOPTS_VALUE ? -1 : packet->pts + packet->duration;
        stamp(stream, codec, packet);
        if (!isVideo) {
            if (!mux(packet))
                return false;
            ++m_audioFrames;
            recordAudioLatency(audioEnd);
            if (!m_audioStarted) {
                m_audioStarted = true;
                logFirstPacket(QStringLiteral("sound"));
                if (!flushHeldVideo())
                    return false;
            }
            continue;
        }
        // The first audio packet carries the earliest time of the stream and FLV wants the
        // earliest time first, so video waits for it (a few frames at most).
        if (!m_audioStarted && m_heldVideo.size() < maxHeldVideoPackets) {
            m_heldVideo.emplace_back(av_packet_clone(packet));
            av_packet_unref(packet);
            continue;
        }
        if (!flushHeldVideo() || !mux(packet))
            return false;
        countVideoPacket(videoItem);
    }
}

void RtmpPublishSession::logFirstPacket(const QString &what)
{
    qint64 askedNs;
    {
        std::lock_guard lock(m_mutex);
        askedNs = m_publishAskedNs;
    }
    qCInfo(lcPublish).noquote() << QStringLiteral("first %1 packet sent, %2 ms after publishing was asked for")
                                       .arg(what)
                                       .arg(msSince(askedNs));
}

bool RtmpPublishSession::flushHeldVideo()
{
    std::vector<Ffmpeg::PacketPtr> held;
    held.swap(m_heldVideo);
    for (Ffmpeg::PacketPtr &packet : held) {
        if (!packet)
            continue;
        if (!mux(packet.get()))
            return false;
        countVideoPacket(nullptr);
    }
    return true;
}

bool RtmpPublishSession::flushEncoders()
{
    AVCodecContext *a = m_audioCodec.get();
    if (!m_audioBuffer.empty()) {
        bool muted;
        {
            std::lock_guard lock(m_mutex);
            muted = m_settings.audio.muted;
        }
        const size_t count = std::min(m_audioBuffer.size(), size_t(a->frame_size));
        const bool ok = encodeAudioFrame(m_audioBuffer.data(), count, muted);
        m_audioBuffer.clear();
        if (!ok)
            return false;
    }
    if (avcodec_send_frame(a, nullptr) >= 0 && !drainEncoder(a, m_audioStream, nullptr))
        return false;
    AVCodecContext *v = m_videoCodec.get();
    if (avcodec_send_frame(v, nullptr) >= 0 && !drainEncoder(v, m_videoStream, nullptr))
        return false;
    return flushHeldVideo();
}

void RtmpPublishSession::countVideoPacket(const VideoItem *item)
{
    if (!m_firstVideoSent) {
        m_firstVideoSent = true;
        logFirstPacket(QStringLiteral("picture"));
    }
    ++m_framesEncoded;
    ++m_sentVideoWindow;
    if (!item || !m_recordLatency.load())
        return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - item->handedAt).count();
    std::lock_guard lock(m_latencyMutex);
    if (m_latencies.size() < 1000000)
        m_latencies.push_back(ms);
}

void RtmpPublishSession::recordAudioLatency(qint64 endIndex)
{
    if (endIndex <= 0)
        return;
    std::optional<std::chrono::steady_clock::time_point> capturedAt;
    int rate;
    {
        std::lock_guard lock(m_mutex);
        rate = std::max(1, m_settings.audio.sampleRate);
        while (!m_audioMarks.empty() && m_audioMarks.front().endIndex < endIndex)
            m_audioMarks.pop_front();
        if (!m_audioMarks.empty()) {
            const AudioMark &mark = m_audioMarks.front();
            capturedAt = mark.lastCapturedAt - std::chrono::nanoseconds((mark.endIndex - endIndex) * 1000000000LL / rate);
        }
    }
    if (!capturedAt || !m_recordLatency.load())
        return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *capturedAt).count();
    std::lock_guard lock(m_latencyMutex);
    if (m_audioLatencies.size() < 1000000)
        m_audioLatencies.push_back(ms);
}

void RtmpPublishSession::stamp(AVStream *stream, AVCodecContext *codec, AVPacket *packet) const
{
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    const qint64 offset = av_rescale_q(m_timestampOffsetMs, {1, 1000}, stream->time_base);
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += offset;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += offset;
    packet->stream_index = stream->index;
}

bool RtmpPublishSession::mux(AVPacket *packet)
{
    // Nothing may go out before the first packet's time (FLV refuses it); only audio that
    // came after video had stopped waiting for it can be that early.
    if (m_firstDts != AV_NOPTS_VALUE && packet->dts < m_firstDts) {
        av_packet_unref(packet);
        return true;
    }
    if (m_firstDts == AV_NOPTS_VALUE)
        m_firstDts = packet->dts;
    beginWrite();
    const int rc = av_write_frame(m_output.get(), packet);
    endWrite();
    av_packet_unref(packet);
    if (rc >= 0)
        return true;
    if (rc == AVERROR(EINVAL) && m_output->pb && m_output->pb->error >= 0)
        return true; // a packet the muxer refused is lost; the connection is fine
    reportWriteFailure(rc);
    return false;
}

void RtmpPublishSession::reportWriteFailure(int rc)
{
    QString text;
    if (m_stalled.load()) {
        text = stallText();
        qCWarning(lcPublish).noquote() << text + QStringLiteral("; the connection is given up");
    }
    else if (!shouldInterrupt())
        text = FfmpegLog::redact(Ffmpeg::errorText(rc));
    else
        return; // ended on purpose: nothing to report
    report(Scope::connection, RtmpEvent::status(RtmpStatusCode::connectClosed, QStringLiteral("error"), text));
}
