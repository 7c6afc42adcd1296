#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

// The one way a media reader (Qt's player, libavformat) reaches a network source. FFmpeg
// follows redirects and opens the segments a playlist names by itself, to any host and over
// any protocol it knows, and no option of its own can hold it to the hosts the application
// allows. So a reader is given a loopback address of this relay instead: the relay fetches
// the source with Qt's network access, follows every redirect itself after checking it
// against the rule of the first address (https, or http to a loopback host; this machine only
// when the first address was on it, and always connecting to one of the addresses judged,
// never to the name looked up anew), rewrites
// every address in a playlist (segments, keys, variant playlists, relative or not) into a
// short address of its own after checking it, and refuses anything else. A refusal answers
// the reader with 403 and is told to the session's owner.
//
// The relay reads an answer as the reader would. The reader reads the body of any status
// below 400 that it does not follow as media, so only 2xx answers are read, and every other
// such status (a redirect without an address, 300, 305, one no one has defined) is refused,
// but 304, which has no body. Any body that starts like a playlist is one, whatever its type
// or name, and is read with the reader's line ends and attribute syntax; a body the reader
// would take for another format that names addresses (a DASH manifest, a concatenation
// script, a session description) is refused. What the relay writes for a playlist is bounded
// by what it read. Every transfer has a time-out; a playlist, held until it is whole, has a
// limit on its whole time as well.
//
// A session judges once whether its first address is on this machine: by the address its
// first fetch to answer connected to, for the rest of its life. A later look-up of the first name
// that answers otherwise changes nothing the session may reach: every fetch of the first address
// is judged by the address it connected to, and one that connected to the other side (two
// fetches in flight at once, or the name moved) is refused.
//
// A name may resolve to several addresses: each is tried in turn (four at most), the next when
// one refuses the connection, does not connect within the connect time, or (while nothing has
// gone to the reader) connects but does not begin its answer within the first-byte time, counted
// from the first sending of the request (Qt sends it again by itself to an address that closes
// the connection, or answers with what is no answer). What a session spends so on addresses that
// do not answer, over all its requests and every redirect they follow, is bounded by three times
// the two together: once that is spent, the request answers 504 (the source did not answer) and
// the reader's open fails. skippedMs() tells how much a session's requests have spent, so that
// whoever waits on a source through the relay leaves it out of the source's own time. Every later
// request for the same host, of any session, tries the address that answered first, among the
// addresses its own look-up gives and the relay checks as ever.
//
// A body the source compresses (gzip or zlib, which the reader would decode) although it was
// asked for as it is, is decoded, read and passed on as the reader would read it, without the
// coded body's length. A chunked body is passed on whole, whatever its chunks' sizes and extensions. A body the
// source breaks off (or stops sending) is told (logged), and the reader's stream ends in order
// where the source's did; a length it was given shows it the body is short.
//
// The relay also owns every socket a reader reads from, so that a reader caught in a stalled
// read is released at once when its session closes or the application ends (see shutdown()).
//
// Runs on a thread of its own that never waits; callable from any thread.
class MediaRelay
{
public:
    // Told on the receiver's thread: the address refused and why.
    using Refusal = std::function<void(const QUrl &address, const QString &why)>;

    struct Route {
        quint64 session = 0; // 0 when refused
        QUrl local;          // what the reader opens
        QString error;       // why there is no route
    };

    // How long the relay waits. Tests shorten them.
    struct Timings {
        int requestHeadMs = 5000; // for a reader's whole request head
        int answerMs = 15000;     // for the source's answer (connection, redirects, status)
        int idleMs = 20000;       // for the source's next bytes while the reader takes them
        int playlistMs = 30000;   // for a whole playlist, from its first bytes to its last
        int connectMs = 3000;     // for a connection to one address (TCP and TLS) before the next is tried
        int firstByteMs = 5000;   // for a connected address to begin its answer before the next is tried
    };
    static void setTimings(const Timings &timings);
    static Timings timings();

    // The rule every first address must meet.
    static bool isAllowed(const QUrl &url);
    // The rule for an address followed from `first` (a redirect, a playlist's entry): that of
    // the first, and an address on this machine only when the first was on it too. Judges
    // names as written; the relay itself judges them by what they resolve to.
    static bool isAllowed(const QUrl &url, const QUrl &first);

    // How the relay looks names up: the system's resolver, unless this answers a name itself
    // (an empty list: the name is not found). Tests use it to change a name's addresses.
    using NameLookup = std::function<std::optional<QList<QHostAddress>>(const QString &name)>;
    static void setNameLookup(NameLookup lookup);

    // A session for `source`: the loopback address to hand the reader. `onRefused` (may be
    // empty) runs on `receiver`'s thread for every address the relay refuses for this session,
    // until close(). With `startSeconds`, every complete playlist of the session starts with
    // the segment whose start is nearest that time (PlaylistStart): how a player seeks in a playlist.
    static Route open(const QUrl &source, QObject *receiver, Refusal onRefused, double startSeconds = 0);
    // Ends a session: its transfers stop and their readers see the connection close.
    static void close(quint64 session);

    // What the session's requests have spent so far on addresses that did not answer, before
    // the relay went on to the next; 0 for a closed session.
    static qint64 skippedMs(quint64 session);
    // What the session's requests have spent so far waiting for their sources to begin their
    // answers (redirects too), with the time on addresses that did not answer: what a reader
    // waited on the network and not on itself. 0 for a closed session.
    static qint64 waitedMs(quint64 session);

    // Closes every reader's connection and the relay itself, and joins its thread. Later
    // open() calls are refused. Runs by itself when the application object goes, and may be
    // called earlier.
    static void shutdown();
    static bool isShutDown();
};
