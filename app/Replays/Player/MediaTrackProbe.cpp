#include "Replays/Player/MediaTrackProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

std::mutex cacheLock;
QHash<QString, MediaTrackProbe::TrackRanges> &cache()
{
    static QHash<QString, MediaTrackProbe::TrackRanges> ranges;
    return ranges;
}

int interruptAfterDeadline(void *opaque)
{
    return static_cast<QDeadlineTimer *>(opaque)->hasExpired() ? 1 : 0;
}

} // namespace

MediaTrackProbe::TrackRanges MediaTrackProbe::probe(const QUrl &url, int timeoutMs)
{
    TrackRanges ranges;
    QByteArray location;
    const char *protocols = nullptr;
    if (url.isLocalFile()) {
        location = url.toLocalFile().toUtf8();
        protocols = "file";
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        location = url.toEncoded();
        protocols = "http,https,tcp,tls";
    } else {
        return ranges;
    }

    QDeadlineTimer deadline(timeoutMs);
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return ranges;
    context->interrupt_callback.callback = interruptAfterDeadline;
    context->interrupt_callback.opaque = &deadline;
    AVDictionary *options = nullptr;
    // Only the protocols of the address itself: a playlist must not lead elsewhere.
    av_dict_set(&options, "protocol_whitelist", protocols, 0);
    av_dict_set(&options, "rw_timeout", QByteArray::number(qint64(timeoutMs) * 1000).constData(), 0);
    const int opened = avformat_open_input(&context, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return ranges; // avformat_open_input frees the context on failure
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        ranges.readable = true;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream *stream = context->streams[i];
            if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
                continue;
            const double seconds = double(stream->duration) * av_q2d(stream->time_base);
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                ranges.lastVideoSeconds = seconds;
            else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                ranges.lastAudioSeconds = seconds;
        }
    }
    avformat_close_input(&context);
    return ranges;
}

std::optional<MediaTrackProbe::TrackRanges> MediaTrackProbe::cached(const QUrl &url)
{
    std::lock_guard<std::mutex> guard(cacheLock);
    const auto it = cache().constFind(url.toString());
    if (it == cache().constEnd())
        return std::nullopt;
    return *it;
}

void MediaTrackProbe::probeAsync(const QUrl &url, QObject *context, Completion completion)
{
    if (const auto ranges = cached(url)) {
        QMetaObject::invokeMethod(context, [ranges, completion] { completion(*ranges); }, Qt::QueuedConnection);
        return;
    }
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([url, receiver, completion] {
        const TrackRanges ranges = probe(url);
        // A failed reading (network down, server busy) is tried again next time.
        if (ranges.readable) {
            std::lock_guard<std::mutex> guard(cacheLock);
            cache().insert(url.toString(), ranges);
        }
        // The receiver is looked at only on the application's thread, where it lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, ranges, completion] {
                if (receiver)
                    completion(ranges);
            },
            Qt::QueuedConnection);
    });
}
