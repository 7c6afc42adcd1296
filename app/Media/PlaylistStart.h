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

} // namespace PlaylistStart
