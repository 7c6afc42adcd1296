#pragma once

#include <QByteArray>

// A complete media playlist (one with its end tag) made to start later: the segments before
// the one whose start is nearest `seconds` are left out, so that a reader starts within half a
// segment of that time (a playlist can start only where a segment does). The media player
// cannot seek in a playlist stream (it knows no duration for one and holds every seek to it),
// so a seek there opens the playlist anew from the time sought.
//
// What the left-out segments set for the ones after them stays: the media sequence number
// (from which a key's IV is derived) counts them, and the last key and initialisation section
// among them are kept before the first segment left in, and a byte range that would start where
// the segment before it ended gets its offset written out. A time at or beyond the end leaves
// the last segment; a time nearer the start than the second segment leaves the playlist whole.
// Anything else (a live playlist, a master playlist, or 0 seconds) comes back as it was.
//
// Lines are split as the reader splits them (LF, CR, CR LF, NUL) and come back ending in LF.
// Nothing here decides what the reader may open: the result is read and rewritten like any
// playlist.
namespace PlaylistStart {

QByteArray trimmed(const QByteArray &playlist, double seconds);

// The same, a share of the lines at a time, so that a long playlist keeps nothing else of its
// thread waiting: two passes over the text (one to find where the playlist starts, one to
// write it), neither of which holds more than the playlist and what is written.
class Trimming
{
public:
    Trimming(const QByteArray &playlist, double seconds);

    // Goes through at most `lines` more lines; true once the result is ready.
    bool step(int lines);
    // The playlist made to start later (or as it was); once step() has said true.
    QByteArray take();

private:
    // The state of the reader's count of segments, line by line: a line that is not a tag
    // is a segment's address only after a length (and never the first line).
    struct Count {
        bool pendingLength = false;
        // True when `line` (number `index`) is a segment's address.
        bool isSegment(const QByteArray &line, qsizetype index);
    };

    void scan(const QByteArray &line);
    void write(const QByteArray &line);
    void scanned();

    enum class Phase { Scanning, Writing, Done } m_phase = Phase::Scanning;
    QByteArray m_playlist;
    double m_seconds = 0;
    qsizetype m_at = 0;    // the next line's start
    qsizetype m_index = 0; // the next line's number
    Count m_count;

    // What the first pass finds.
    bool m_finished = false;
    bool m_hasSequence = false;
    qsizetype m_segments = 0;
    double m_start = 0;        // of the next segment
    double m_length = 0;       // of the next segment, from its length tag
    qsizetype m_rangeLine = -1; // the next segment's byte range tag
    qlonglong m_rangeBytes = -1;
    qlonglong m_nextOffset = 0;
    qsizetype m_lastSegmentLine = -1;
    // The segment that comes first: its number, start, byte range, and the address line of the
    // one before it (the last left out).
    qsizetype m_first = 0;
    double m_firstStart = 0;
    qsizetype m_firstRangeLine = -1;
    qlonglong m_firstRangeBytes = 0;
    qlonglong m_firstRangeOffset = 0;
    qsizetype m_lastLeftOut = -1;

    QByteArray m_out;
};

} // namespace PlaylistStart
