#pragma once

// Helpers shared by the publisher's tests: a delegate that records what it is told, a
// synthetic whiteboard-like frame source, an ffprobe reader and the log's text.

#include "Media/ZebRtmpPusher.h"
#include "Media/ZebRtmpPusherDelegate.h"
#include "Log/ZNFileLog.h"

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <limits>

#include <cmath>
#include <numbers>
#include <vector>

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

    void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::PublishState update) override
    {
        states.push_back(update);
        if (update == ZebRtmpPusher::PublishState::failed)
            failureCauses.push_back(pusher->reconnectType());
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
