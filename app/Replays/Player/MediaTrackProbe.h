#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The time ranges of a video's tracks, read with libavformat (the media player does not tell
// them). Reading opens the file or address, so it runs on a worker; readings that succeed are
// kept per address for the whole run.
class MediaTrackProbe
{
public:
    struct TrackRanges {
        // The container could be opened and read: never when the deadline or the application's
        // end cut the reading short (the lengths would be those of what was read by then).
        bool readable = false;
        std::optional<double> lastVideoSeconds; // duration of the last video track with one
        std::optional<double> lastAudioSeconds; // duration of the last audio track with one
    };
    using Completion = std::function<void(const TrackRanges &ranges)>;

    // Reads `url` (a local file, or http/https) now, on the calling thread; gives up after
    // `timeoutMs`, with the relay's time on a name's addresses that did not answer on top, and
    // then says unreadable.
    static TrackRanges probe(const QUrl &url, int timeoutMs = 10000);

    // The ranges of `url` kept from an earlier reading, if any.
    static std::optional<TrackRanges> cached(const QUrl &url);

    // The ranges of `url`, read on a worker until a reading succeeds, then from the cache;
    // `completion` runs on the application's thread (where `context` lives), not at all once
    // `context` is gone.
    static void probeAsync(const QUrl &url, QObject *context, Completion completion);

    // The application ends: readings in flight give up, and this returns once they have
    // ended. Later calls read nothing.
    static void shutdown();
};
