/*
 * Splits a playlist into lines and judges from a body's first bytes whether it is one, both with
 * the same notion of white space. No state is kept between calls: the caller carries `at` from
 * line to line, and can ask again with more bytes while the start is undecided.
 */
#include "Media/PlaylistText.h"

namespace PlaylistText {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool nextLine(const QByteArray &body, qsizetype &at, QByteArray &line)
{
    // `at` equal to the size still gives a line, so "a\n" yields "a" and then an empty one; that
    // last line leaves `at` one past the size.
    if (at > body.size())
        return false;
    qsizetype end = at;
    while (end < body.size() && body[end] != '\n' && body[end] != '\r' && body[end] != '\0')
        ++end;
    qsizetype kept = end;
    while (kept > at && isSpace(body[kept - 1]))
        --kept;
    line = body.mid(at, kept - at);
    if (end + 1 < body.size() && body[end] == '\r' && body[end + 1] == '\n')
        ++end;
    at = end + 1;
    return true;
}

Start bodyStart(const QByteArray &body, bool whole)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    static const QByteArray header("#extm3u");
    static const QByteArray tag("ID3");
    if (body.size() < tag.size() && tag.startsWith(body))
        return whole ? Start::Other : Start::Undecided;
    if (body.startsWith(tag))
        return Start::Other; // tags first: the reader's judgement is left to the scan
    qsizetype at = 0;
    if (body.startsWith(bom))
        at = bom.size();
    else if (body.size() < bom.size() && bom.startsWith(body))
        return whole ? Start::Other : Start::Undecided;
    while (at < body.size() && isSpace(body[at]))
        ++at;
    const QByteArray rest = body.mid(at, header.size()).toLower();
    // A partial "#EXT" may still grow into the header, unless the body is whole.
    if (rest.size() < header.size())
        return !whole && header.startsWith(rest) ? Start::Undecided : Start::Other;
    return rest == header ? Start::Playlist : Start::Other;
}

} // namespace PlaylistText
