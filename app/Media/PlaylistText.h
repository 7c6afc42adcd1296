#pragma once

#include <QByteArray>

// A playlist's text as the media reader reads it: where its lines end and how its start tells
// a playlist. The relay, the playlist trimming and the player's probe all follow the reader, so
// they share these rules.
namespace PlaylistText {

// White space as the reader counts it.
bool isSpace(char c);

// The next of a playlist's lines from `at`, as the reader splits them: a line ends at LF, CR,
// CR LF or NUL, and loses its trailing white space. `at` moves past its end; false once the
// body has no more.
bool nextLine(const QByteArray &body, qsizetype &at, QByteArray &line);

// How the start of a body reads: after an optional byte-order mark and white space, a
// playlist's header or not; undecided while what has arrived (not `whole`) could still become one.
enum class Start { Undecided, Playlist, Other };
Start bodyStart(const QByteArray &body, bool whole);

} // namespace PlaylistText
