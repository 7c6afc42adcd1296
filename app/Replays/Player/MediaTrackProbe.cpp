#include "Replays/Player/MediaTrackProbe.h"

#include "Media/LocalMediaFile.h"
#include "Media/MediaRelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <utility>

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

// Set when the application ends: every reading gives up at its next chance.
std::atomic<bool> ending{false};

// When a reading gives up: after its time, not counting what the relay it reads through spent on
// a name's addresses that did not answer (which the relay bounds).
struct Deadline {
    QDeadlineTimer timer;
    quint64 session = 0; // the relay session read through, if any
    qint64 skippedMs = 0; // what of the relay's skipped time the timer has made up for
    // Set once the reader has been told to give up. The reader then reports what it had read
    // so far as if the input had ended there: success, with lengths that stop where it stopped.
    bool cutShort = false;

    bool hasExpired()
    {
        if (!timer.hasExpired())
            return false;
        const qint64 skipped = session ? MediaRelay::skippedMs(session) : 0;
        if (skipped <= skippedMs)
            return true;
        timer += skipped - std::exchange(skippedMs, skipped);
        return timer.hasExpired();
    }
};

int interruptAfterDeadline(void *opaque)
{
    auto *deadline = static_cast<Deadline *>(opaque);
    if (deadline->cutShort || ending || deadline->hasExpired()) {
        deadline->cutShort = true;
        return 1;
    }
    return 0;
}

// Readings run here, not on the global pool, so that the application's end waits only for
// them after it has told them to stop.
QThreadPool &readers()
{
    static QThreadPool pool;
    return pool;
}

// Closes a relay session when the reading ends.
struct RouteGuard {
    quint64 session = 0;
    ~RouteGuard() { MediaRelay::close(session); }
};

} // namespace

MediaTrackProbe::TrackRanges MediaTrackProbe::probe(const QUrl &url, int timeoutMs)
{
    TrackRanges ranges;
    if (ending)
        return ranges;
    QByteArray location;
    const char *protocols = nullptr;
    const char *formats = nullptr;
    RouteGuard route;
    if (url.isLocalFile()) {
        location = "file:" + QFile::encodeName(url.toLocalFile());
        protocols = "file";
        // The file alone: a playlist or concat script in it would lead the reader to other
        // files, which the file protocol reaches as well.
        formats = LocalMediaFile::kContainerFormats;
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        // Read through the relay, which holds every redirect to the rule of the first address.
        const MediaRelay::Route relayed = MediaRelay::open(url, nullptr, {});
        if (!relayed.session)
            return ranges;
        route.session = relayed.session;
        location = relayed.local.toEncoded();
        protocols = "http,tcp";
    } else {
        return ranges;
    }

    Deadline deadline{QDeadlineTimer(timeoutMs), route.session};
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return ranges;
    context->interrupt_callback.callback = interruptAfterDeadline;
    context->interrupt_callback.opaque = &deadline;
    AVDictionary *options = nullptr;
    // Only the protocols of the address itself (the relay's plain http on loopback): nothing
    // the file names can lead elsewhere. No time-out of the reader's own: the deadline above ends
    // every wait (the reader asks it a few times a second while it waits), and a read time-out
    // would end the wait for the relay's answer while the relay still tries a name's addresses.
    av_dict_set(&options, "protocol_whitelist", protocols, 0);
    if (formats)
        av_dict_set(&options, "format_whitelist", formats, 0);
    const int opened = avformat_open_input(&context, location.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return ranges; // avformat_open_input frees the context on failure
    // A reading the deadline or the application's end cut short is no reading: the reader
    // treats an interrupted read as the end of the input and would give the lengths of what it
    // had read by then (a second or so of a long replay) as the tracks' own.
    if (avformat_find_stream_info(context, nullptr) >= 0 && !deadline.cutShort) {
        ranges.readable = true;
        // A track whose own length is not written (those of a playlist) lasts as long as the
        // whole, which a playlist gives as the sum of its segments.
        const double whole = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0.0;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream *stream = context->streams[i];
            const bool own = stream->duration != AV_NOPTS_VALUE && stream->duration > 0;
            if (!own && whole <= 0)
                continue;
            const double seconds = own ? double(stream->duration) * av_q2d(stream->time_base) : whole;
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
    if (ending)
        return; // the application is ending: nobody waits for the answer
    QPointer<QObject> receiver(context);
    readers().start([url, receiver, completion] {
        const TrackRanges ranges = probe(url);
        // A failed or cut-short reading (network down, server slow or busy) is tried again
        // next time.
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

void MediaTrackProbe::shutdown()
{
    ending = true;
    // Readings in flight see the flag within FFmpeg's polling interval (a tenth of a second);
    // the relay's closing their connections ends them at once.
    MediaRelay::shutdown();
    readers().waitForDone();
}
