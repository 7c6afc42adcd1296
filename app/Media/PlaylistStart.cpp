#include "Media/PlaylistStart.h"

#include "Media/PlaylistText.h"

#include <QList>

#include <cmath>
#include <cstdlib>

namespace PlaylistStart {

namespace {

// The reader's lines.
QList<QByteArray> readerLines(const QByteArray &body)
{
    QList<QByteArray> lines;
    qsizetype at = 0;
    QByteArray line;
    while (PlaylistText::nextLine(body, at, line))
        lines.append(line);
    return lines;
}

// Tags that say something of the one segment they precede only.
bool isSegmentTag(const QByteArray &line)
{
    for (const char *tag : {"#EXTINF:", "#EXT-X-BYTERANGE:", "#EXT-X-DISCONTINUITY", "#EXT-X-PROGRAM-DATE-TIME:",
                            "#EXT-X-GAP", "#EXT-X-BITRATE:"}) {
        if (line.startsWith(tag))
            return true;
    }
    return false;
}

} // namespace

QByteArray trimmed(const QByteArray &playlist, double seconds)
{
    if (!(seconds > 0))
        return playlist;
    const QList<QByteArray> lines = readerLines(playlist);

    // Each segment's address line and length, as the reader counts them: an address counts
    // only after a length.
    // A segment given as a byte range without its offset starts where the segment before it
    // ended (one without a range starts the count anew); its offset is written out when the
    // segments before it are left out.
    struct Segment {
        qsizetype line;
        double seconds;
        qsizetype rangeLine = -1; // its byte range's tag
        qlonglong rangeBytes = 0;
        qlonglong rangeOffset = 0;
    };
    QList<Segment> segments;
    bool finished = false;
    bool pendingLength = false;
    double length = 0;
    qsizetype rangeLine = -1;
    qlonglong rangeBytes = -1;
    qlonglong nextOffset = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        if (line.startsWith('#')) {
            if (line.startsWith("#EXT-X-ENDLIST")) {
                finished = true;
            } else if (line.startsWith("#EXT-X-STREAM-INF:") || line.startsWith("#EXT-X-I-FRAME-STREAM-INF:")
                       || line.startsWith("#EXT-X-MEDIA:")) {
                return playlist;
            } else if (line.startsWith("#EXT-X-BYTERANGE:")) {
                const QByteArray range = line.mid(17);
                rangeLine = i;
                rangeBytes = std::strtoll(range.constData(), nullptr, 10);
                if (const qsizetype at = range.indexOf('@'); at >= 0)
                    nextOffset = std::strtoll(range.constData() + at + 1, nullptr, 10);
            } else if (line.startsWith("#EXTINF:")) {
                pendingLength = true;
                length = std::strtod(line.mid(8).constData(), nullptr);
            }
            continue;
        }
        if (i == 0 || !pendingLength)
            continue;
        Segment segment{i, length};
        if (rangeBytes >= 0) {
            segment.rangeLine = rangeLine;
            segment.rangeBytes = rangeBytes;
            segment.rangeOffset = nextOffset;
            nextOffset += rangeBytes;
        } else {
            nextOffset = 0;
        }
        segments.append(segment);
        pendingLength = false;
        rangeLine = -1;
        rangeBytes = -1;
    }
    if (!finished || segments.size() < 2)
        return playlist;

    // The segment whose start is nearest the time sought (the earlier of two as near), so that
    // playback goes on within half a segment of it: the start of the segment that holds the
    // time could be nearly a whole segment before it, and replays often have long segments.
    qsizetype first = 0;
    double firstStart = 0;
    double start = 0;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        if (std::abs(start - seconds) < std::abs(firstStart - seconds)) {
            first = s;
            firstStart = start;
        }
        start += segments[s].seconds;
    }
    if (first == 0)
        return playlist;

    // Every line stays but the addresses of the segments left out and the tags of those
    // segments alone; keys and initialisation sections stay where they are, so the last of
    // them before the first segment left in still applies to it.
    const qsizetype lastLeftOut = segments[first - 1].line;
    bool hasSequence = false;
    for (const QByteArray &line : lines)
        hasSequence = hasSequence || line.startsWith("#EXT-X-MEDIA-SEQUENCE:");
    QByteArray out;
    qsizetype next = 0; // the next segment left out
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        if (i <= lastLeftOut) {
            if (next < first && i == segments[next].line) {
                ++next;
                continue;
            }
            if (isSegmentTag(line))
                continue;
        }
        if (i == segments[first].rangeLine) {
            out += "#EXT-X-BYTERANGE:" + QByteArray::number(segments[first].rangeBytes) + '@'
                   + QByteArray::number(segments[first].rangeOffset) + '\n';
            continue;
        }
        if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:")) {
            const qulonglong sequence = std::strtoull(line.mid(22).constData(), nullptr, 10);
            out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(sequence + qulonglong(first)) + '\n';
            continue;
        }
        const bool header = out.isEmpty();
        out += line + '\n';
        // The segments left out still count.
        if (header && !hasSequence)
            out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    }
    return out;
}

} // namespace PlaylistStart
