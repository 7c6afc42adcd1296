#pragma once

// Helpers shared by the publisher's tests: a delegate that records what it is told, a
// synthetic whiteboard-like frame source, an ffprobe reader and the log's text.

#include "Media/ZebRtmpPusher.h"
#include "Media/ZebRtmpPusherDelegate.h"
#include "Log/ZNFileLog.h"
#include "TestEnv.h"

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <cmath>
#include <numbers>
#include <vector>

// Tests that capture through the sound server need one with a microphone.
#define SKIP_UNLESS_MICROPHONE()                                                                                       \
    ORVALIS_SKIP_UNLESS(!QMediaDevices::defaultAudioInput().isNull(),                                                  \
                        "a sound server with a microphone (tests/kit/pulse-session.sh)")

// Everything the diagnostic log holds so far.
inline QString allLogText()
{
    ZNFileLog::standard().synchronizeFile();
    QString text;
    for (const QString &path : ZNFileLog::standard().logFiles()) {
        QFile file(ZNFileLog::standard().logDirPath() + QLatin1Char('/') + path);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// A course whose publishing address is `publishUrl` (none when absent).
inline ZebCourseModelPtr courseWith(const std::optional<QString> &publishUrl)
{
    auto course = std::make_shared<ZebCourseModel>();
    if (publishUrl)
        course->publishUrl = *publishUrl;
    return course;
}

class RecordingDelegate : public QObject, public ZebRtmpPusherDelegate
{
public:
    std::vector<ZebRtmpPusher::PublishState> states;
    std::vector<ZebRtmpPusher::ReconnectType> failureCauses; // reconnectType read with each failed
    std::vector<ZebRtmpPusher::NetworkStatus> networkStatuses;
    int durationReports = 0;
    double lastDuration = 0;

    std::vector<bool> microphoneAtFailure; // whether the publisher had a microphone, with each failed

    void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::PublishState update) override
    {
        states.push_back(update);
        if (update == ZebRtmpPusher::PublishState::failed) {
            failureCauses.push_back(pusher->reconnectType());
            microphoneAtFailure.push_back(pusher->currentAudioDevice().has_value());
        }
    }
    void rtmp(ZebRtmpPusher *, double duration) override
    {
        ++durationReports;
        lastDuration = duration;
    }
    void rtmp(ZebRtmpPusher *, ZebRtmpPusher::NetworkStatus status) override { networkStatuses.push_back(status); }

    bool saw(ZebRtmpPusher::PublishState state) const
    {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
};

// 1280x720, white, a moving stroke and a frame counter.
inline ZebRtmpPusher::FrameSource whiteboardFrames()
{
    auto counter = std::make_shared<int>(0);
    return [counter] {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(Qt::white);
        const int n = (*counter)++;
        QPainter painter(&image);
        painter.setPen(QPen(QColor(20, 60, 200), 6));
        painter.drawLine(100 + (n * 13) % 1000, 200, 200 + (n * 13) % 1000, 500);
        painter.fillRect(20, 20, 40 + (n % 100) * 4, 30, Qt::black);
        return image;
    };
}

struct ProbedPacket {
    QString type; // "video" or "audio"
    qint64 dtsMs;
    qint64 ptsMs;
    bool key;
};

struct ProbeResult {
    bool ok = false;
    QString error;
    QJsonObject video;
    QJsonObject audio;
    std::vector<ProbedPacket> packets;

    qint64 lastPts(const QString &type) const
    {
        qint64 last = -1;
        for (const ProbedPacket &p : packets) {
            if (p.type == type)
                last = std::max(last, p.ptsMs);
        }
        return last;
    }
};

// Streams and packets of a recorded FLV file (FLV times are milliseconds).
inline ProbeResult probe(const QString &file)
{
    ProbeResult result;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,profile,width,height,sample_rate:packet=codec_type,pts,dts,flags"),
                   QStringLiteral("-of"), QStringLiteral("json"), file});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0) {
        result.error = QString::fromUtf8(ffprobe.readAllStandardError());
        return result;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue &s : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
            result.video = stream;
        else if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
            result.audio = stream;
    }
    for (const QJsonValue &p : root.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject packet = p.toObject();
        result.packets.push_back({packet.value(QStringLiteral("codec_type")).toString(),
                                  qint64(packet.value(QStringLiteral("dts")).toDouble(-1)),
                                  qint64(packet.value(QStringLiteral("pts")).toDouble(-1)),
                                  packet.value(QStringLiteral("flags")).toString().contains(QLatin1Char('K'))});
    }
    result.ok = true;
    return result;
}

// The sound of a recording decoded by the ffmpeg program: mono 16-bit samples at `rate`.
inline std::vector<qint16> decodeAudio(const QString &file, int rate)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                            QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
                                            QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-f"),
                                            QStringLiteral("s16le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<qint16> samples(size_t(bytes.size()) / sizeof(qint16));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(qint16));
    return samples;
}

// Share of the signal's energy at `frequency` in `samples` (Goertzel), 0 to 1.
inline double toneShare(const qint16 *samples, size_t count, int rate, double frequency)
{
    if (count == 0)
        return 0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[i] / 32768.0;
        energy += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    if (energy <= 0)
        return 0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of the frequency over the whole block gives power = energy * count / 2.
    return power / (energy * double(count) / 2.0);
}

// Share of the recording's time (its first packet to the end of its last) that audio
// packets of `packetMs` cover.
inline double audioCoverage(const ProbeResult &result, double packetMs)
{
    qint64 begin = std::numeric_limits<qint64>::max(), end = std::numeric_limits<qint64>::min();
    std::vector<qint64> audio;
    for (const ProbedPacket &p : result.packets) {
        begin = std::min(begin, p.ptsMs);
        end = std::max(end, p.ptsMs);
        if (p.type == QLatin1String("audio"))
            audio.push_back(p.ptsMs);
    }
    if (audio.empty() || end <= begin)
        return 0;
    std::sort(audio.begin(), audio.end());
    double covered = 0;
    double reach = double(begin);
    for (qint64 t : audio) {
        const double from = std::max(double(t), reach);
        const double to = std::min(double(t) + packetMs, double(end));
        if (to > from)
            covered += to - from;
        reach = std::max(reach, double(t) + packetMs);
    }
    return covered / double(end - begin);
}

// The largest step between consecutive packets of `type` ("video" or "audio"), in milliseconds.
inline qint64 largestGap(const ProbeResult &result, const QString &type)
{
    qint64 last = -1, gap = 0;
    for (const ProbedPacket &p : result.packets) {
        if (p.type != type)
            continue;
        if (last >= 0)
            gap = std::max(gap, p.dtsMs - last);
        last = p.dtsMs;
    }
    return gap;
}

constexpr int kFedRate = 16000;

// A pipe source of the sound server that this process feeds with a 440 Hz tone, `speed`
// times as fast as real time.
class FedPipeSource
{
public:
    bool load(QString *error)
    {
        if (!m_folder.isValid())
            return false;
        m_name = QStringLiteral("orvalis_fed%1").arg(QCoreApplication::applicationPid());
        const QString fifo = m_folder.filePath(QStringLiteral("fed"));
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                              QStringLiteral("source_name=") + m_name, QStringLiteral("file=") + fifo,
                                              QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(kFedRate),
                                              QStringLiteral("channels=1")});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) {
            *error = QString::fromUtf8(pactl.readAllStandardError());
            return false;
        }
        m_module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }
    ~FedPipeSource()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        unload();
    }
    void feed(double speed)
    {
        m_speed = speed;
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { write(); });
        m_timer.start(10);
    }
    QString name() const { return m_name; }
    // The source goes from the sound server, as an unplugged microphone does.
    void unload()
    {
        if (!m_module.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), std::exchange(m_module, {})});
    }

private:
    void write()
    {
        // Whole samples are made; the pipe may take any number of bytes, the rest waits.
        const qint64 owed = qint64(double(m_clock.nsecsElapsed()) * m_speed * kFedRate / 1e9) - m_made;
        const qint64 room = kFedRate / 4 - qint64(m_pending.size() / 2);
        for (qint64 i = 0; i < std::min(owed, room); ++i) {
            const auto sample = qint16(12000 * std::sin(2 * std::numbers::pi * 440.0 * double(m_made++) / kFedRate));
            m_pending.append(reinterpret_cast<const char *>(&sample), sizeof sample);
        }
        const ssize_t n = m_pending.isEmpty() ? 0 : ::write(m_fd, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0)
            m_pending.remove(0, qsizetype(n));
    }

    QTemporaryDir m_folder;
    QString m_name;
    QString m_module;
    int m_fd = -1;
    double m_speed = 1;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_made = 0; // samples of the tone made so far, its phase running on
    QByteArray m_pending;
};

