#include "Media/PlaylistStart.h"

#include "Media/PlaylistText.h"

#include <climits>
#include <utility>
#include <cmath>
#include <cstdlib>

namespace PlaylistStart {

namespace {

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
    Trimming trimming(playlist, seconds);
    while (!trimming.step(INT_MAX)) {
    }
    return trimming.take();
}

Trimming::Trimming(const QByteArray &playlist, double seconds)
    : m_playlist(playlist)
    , m_seconds(seconds)
{
    if (!(seconds > 0)) {
        m_out = playlist;
        m_phase = Phase::Done;
    }
}

bool Trimming::Count::isSegment(const QByteArray &line, qsizetype index)
{
    if (line.isEmpty())
        return false;
    if (line.startsWith('#')) {
        if (line.startsWith("#EXTINF:"))
            pendingLength = true;
        return false;
    }
    if (index == 0 || !pendingLength)
        return false;
    pendingLength = false;
    return true;
}

bool Trimming::step(int lines)
{
    QByteArray line;
    for (int n = 0; n < lines && m_phase != Phase::Done; ++n) {
        if (!PlaylistText::nextLine(m_playlist, m_at, line)) {
            if (m_phase == Phase::Scanning) {
                scanned();
            } else {
                m_phase = Phase::Done;
            }
            continue;
        }
        if (m_phase == Phase::Scanning)
            scan(line);
        else
            write(line);
        ++m_index;
    }
    return m_phase == Phase::Done;
}

QByteArray Trimming::take()
{
    m_playlist.clear();
    return std::exchange(m_out, {});
}

// Each segment's address line and length, as the reader counts them: an address counts only
// after a length. A segment given as a byte range without its offset starts where the segment
// before it ended (one without a range starts the count anew); its offset is written out when
// the segments before it are left out.
void Trimming::scan(const QByteArray &line)
{
    const qsizetype index = m_index;
    const bool segment = m_count.isSegment(line, index);
    if (line.startsWith('#')) {
        if (line.startsWith("#EXT-X-ENDLIST")) {
            m_finished = true;
        } else if (line.startsWith("#EXT-X-STREAM-INF:") || line.startsWith("#EXT-X-I-FRAME-STREAM-INF:")
                   || line.startsWith("#EXT-X-MEDIA:")) {
            // A master playlist: as it was.
            m_out = m_playlist;
            m_phase = Phase::Done;
        } else if (line.startsWith("#EXT-X-BYTERANGE:")) {
            const QByteArray range = line.mid(17);
            m_rangeLine = index;
            m_rangeBytes = std::strtoll(range.constData(), nullptr, 10);
            if (const qsizetype at = range.indexOf('@'); at >= 0)
                m_nextOffset = std::strtoll(range.constData() + at + 1, nullptr, 10);
        } else if (line.startsWith("#EXTINF:")) {
            m_length = std::strtod(line.mid(8).constData(), nullptr);
        } else if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:")) {
            m_hasSequence = true;
        }
        return;
    }
    if (!segment)
        return;
    qlonglong rangeOffset = 0;
    if (m_rangeBytes >= 0) {
        rangeOffset = m_nextOffset;
        m_nextOffset += m_rangeBytes;
    } else {
        m_nextOffset = 0;
    }
    // The segment whose start is nearest the time sought (the earlier of two as near), so that
    // playback goes on within half a segment of it: the start of the segment that holds the
    // time could be nearly a whole segment before it, and replays often have long segments.
    if (std::abs(m_start - m_seconds) < std::abs(m_firstStart - m_seconds)) {
        m_first = m_segments;
        m_firstStart = m_start;
        m_firstRangeLine = m_rangeBytes >= 0 ? m_rangeLine : -1;
        m_firstRangeBytes = m_rangeBytes;
        m_firstRangeOffset = rangeOffset;
        m_lastLeftOut = m_lastSegmentLine;
    }
    m_start += m_length;
    m_lastSegmentLine = index;
    ++m_segments;
    m_rangeLine = -1;
    m_rangeBytes = -1;
}

void Trimming::scanned()
{
    if (!m_finished || m_segments < 2 || m_first == 0) {
        m_out = m_playlist;
        m_phase = Phase::Done;
        return;
    }
    m_phase = Phase::Writing;
    m_at = 0;
    m_index = 0;
    m_count = {};
    m_out.reserve(m_playlist.size() + 64);
}

// Every line stays but the addresses of the segments left out and the tags of those segments
// alone; keys and initialisation sections stay where they are, so the last of them before the
// first segment left in still applies to it.
void Trimming::write(const QByteArray &line)
{
    const qsizetype index = m_index;
    const bool segment = m_count.isSegment(line, index);
    if (line.isEmpty())
        return;
    if (index <= m_lastLeftOut && (segment || isSegmentTag(line)))
        return;
    if (index == m_firstRangeLine) {
        m_out += "#EXT-X-BYTERANGE:" + QByteArray::number(m_firstRangeBytes) + '@' + QByteArray::number(m_firstRangeOffset)
                 + '\n';
        return;
    }
    if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:")) {
        const qulonglong sequence = std::strtoull(line.mid(22).constData(), nullptr, 10);
        m_out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(sequence + qulonglong(m_first)) + '\n';
        return;
    }
    const bool header = m_out.isEmpty();
    m_out += line;
    m_out += '\n';
    // The segments left out still count.
    if (header && !m_hasSequence)
        m_out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(m_first) + '\n';
}

} // namespace PlaylistStart
