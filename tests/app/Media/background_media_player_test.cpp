// The background player follows only addresses the application allows: after redirects of
// every request it makes, and for every address a playlist names (segments, keys). Real
// player, real HTTP server on loopback; the refused addresses are on hosts that do not exist,
// so nothing is ever sent there.
#include "HostileMedia.h"
#include "HttpFixture.h"
#include "MovingFirstName.h"
#include "RemoteTlsSource.h"
#include "SilentHosts.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Media/MediaRelay.h"
#include "Replays/Player/MediaTrackProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Qt's warnings while a test runs, to catch what Qt says about misuse of its network replies.
class WarningLog
{
public:
    WarningLog()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() { qInstallMessageHandler(s_previous); }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_lines << text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline std::mutex s_lock;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

QByteArray clip(int seconds)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/clip-%1.mp4").arg(seconds);
    QString error;
    if (!QFile::exists(path)
        && !makeTestClip(seconds, {QStringLiteral("-movflags"), QStringLiteral("+faststart"), path}, &error))
        ADD_FAILURE() << qPrintable(error);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpFixture::Response redirectTo(const QByteArray &location)
{
    HttpFixture::Response response(302);
    response.headers << qMakePair(QByteArray("Location"), location);
    return response;
}

HttpFixture::Response playlist(const QByteArray &entries)
{
    return HttpFixture::Response(200,
                                 "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                     + entries + "#EXT-X-ENDLIST\n",
                                 "application/vnd.apple.mpegurl");
}

struct Outcome {
    bool failed = false;
    QMediaPlayer::Error error = QMediaPlayer::NoError;
    QString text;
};

// Plays `url` until the player reports an error (or `timeoutMs` passes).
Outcome playUntilError(const QUrl &url, int timeoutMs = 30000)
{
    Outcome outcome;
    BackgroundMediaPlayer player;
    QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player,
                     [&](QMediaPlayer::Error error, const QString &text) {
                         if (outcome.failed)
                             return;
                         outcome.failed = true;
                         outcome.error = error;
                         outcome.text = text;
                     });
    player.setSource(url);
    player.play();
    TestEnv::waitFor([&] { return outcome.failed; }, timeoutMs);
    return outcome;
}

TEST(BackgroundMediaPlayerAddresses, EveryAddressFollowedMeetsTheRuleOfTheFirst)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    const QByteArray body = clip(2);
    ASSERT_FALSE(body.isEmpty());
    const QByteArray otherScheme = "ftp://127.0.0.1:" + QByteArray::number(http.port()) + "/live/seg0.ts";

    // The first request of the player's source is its own probe; the player's reads come after.
    int laterAsked = 0;
    http.setHandler([&](const HttpFixture::Request &request) -> HttpFixture::Response {
        if (request.path == QStringLiteral("/r/later.mp4"))
            return ++laterAsked == 1 ? HttpFixture::Response(200, body, "video/mp4")
                                     : redirectTo("http://media.example/r/later.mp4");
        return HttpFixture::Response(404);
    });
    http.serve(QStringLiteral("/r/first.mp4"), redirectTo("http://media.example/r/first.mp4"));
    http.serve(QStringLiteral("/live/remote.m3u8"), playlist("#EXTINF:2.0,\nhttp://media.example/live/seg0.ts\n"));
    http.serve(QStringLiteral("/live/scheme.m3u8"), playlist("#EXTINF:2.0,\n" + otherScheme + "\n"));
    http.serve(QStringLiteral("/live/file.m3u8"), playlist("#EXTINF:2.0,\nfile:///etc/hostname\n"));
    http.serve(QStringLiteral("/live/key.m3u8"),
               playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"http://media.example/key\"\n#EXTINF:2.0,\nseg0.ts\n"));
    http.serve(QStringLiteral("/live/redirected.m3u8"), playlist("#EXTINF:2.0,\nhop/seg0.ts\n"));
    http.serve(QStringLiteral("/live/hop/seg0.ts"), redirectTo("http://media.example/live/seg0.ts"));

    struct Case {
        const char *name;
        QString path;
        QString refused; // the address the error names
    };
    const QList<Case> cases{
        {"the first fetch redirects to plain http on another host", QStringLiteral("/r/first.mp4"),
         QStringLiteral("http://media.example/r/first.mp4")},
        {"a later read of the file redirects to plain http on another host", QStringLiteral("/r/later.mp4"),
         QStringLiteral("http://media.example/r/later.mp4")},
        {"a playlist's segment is on another host", QStringLiteral("/live/remote.m3u8"),
         QStringLiteral("http://media.example/live/seg0.ts")},
        {"a playlist's segment is on another scheme", QStringLiteral("/live/scheme.m3u8"),
         QString::fromLatin1(otherScheme)},
        {"a playlist's segment is a local file", QStringLiteral("/live/file.m3u8"),
         QStringLiteral("file:///etc/hostname")},
        {"a playlist's key is on another host", QStringLiteral("/live/key.m3u8"),
         QStringLiteral("http://media.example/key")},
        {"a playlist's segment redirects to another host", QStringLiteral("/live/redirected.m3u8"),
         QStringLiteral("http://media.example/live/seg0.ts")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WarningLog warnings;
        const Outcome outcome = playUntilError(http.url(c.path));
        ASSERT_TRUE(outcome.failed) << "the player went on";
        EXPECT_EQ(outcome.error, QMediaPlayer::AccessDeniedError) << qPrintable(outcome.text);
        EXPECT_TRUE(outcome.text.contains(c.refused)) << qPrintable(outcome.text);
        for (const QString &line : warnings.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("must only be called once"))) << qPrintable(line);
    }
    // The reads of the redirected file did go through the player (past its probe).
    EXPECT_GE(laterAsked, 2);
}

// A source that is not there, and one that fails at once: reported as such, and the probe's
// reply ends without Qt's complaint about a second error.
TEST(BackgroundMediaPlayerAddresses, AStreamNotUpIsReportedWithoutQtWarnings)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve(QStringLiteral("/live/notup.m3u8"), HttpFixture::Response(404, QByteArray(4096, 'x'), "text/plain"));
    http.serve(QStringLiteral("/live/gone.m3u8"), HttpFixture::Response(410, "gone", "text/plain"));
    for (const QString &path : {QStringLiteral("/live/notup.m3u8"), QStringLiteral("/live/gone.m3u8")}) {
        SCOPED_TRACE(qPrintable(path));
        WarningLog warnings;
        for (int i = 0; i < 5; ++i) {
            const Outcome outcome = playUntilError(http.url(path));
            ASSERT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.error, QMediaPlayer::ResourceError);
            EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("HTTP status 4"))) << qPrintable(outcome.text);
        }
        // Replies that were cut off report their cancellation only after a turn of the loop.
        TestEnv::waitPast(200);
        for (const QString &line : warnings.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("must only be called once"))) << qPrintable(line);
    }
}

// The player reads as the relay does from its first look at a source on: a first name that
// answers with this machine after the first fetch leads nothing here, a chunked body of odd
// chunks plays, one the source breaks off ends without taking the player down, and a name's
// address that never connects gives way to the next.
TEST(BackgroundMediaPlayerAddresses, ReadsAsTheRelayDoesFromItsFirstLook)
{
    const QHostAddress elsewhere = addressStandingForAnotherHost();
    ORVALIS_SKIP_UNLESS(!elsewhere.isNull(), "an address of this machine but loopback, to stand for another host");
    // This machine's service: its /secret/ must never be asked for.
    HttpFixture here;
    ASSERT_TRUE(here.listen());
    const QByteArray body = clip(8);
    ASSERT_GT(body.size(), 1 + 4093 + 17 + 65537);
    here.serve(QStringLiteral("/secret/seg.ts"), HttpFixture::Response(200, body, "video/mp4"));
    here.serve(QStringLiteral("/r/clip.mp4"), HttpFixture::Response(200, body, "video/mp4"));
    HttpFixture::Response cut(200, body, "video/mp4");
    cut.chunked = true;
    cut.chunkBytes = 4093;
    cut.abortAfterBytes = 4 * 4093;
    here.serve(QStringLiteral("/r/cut.mp4"), cut);
    QString error;
    MovingFirstName moving;
    ASSERT_TRUE(moving.listen(elsewhere, here.port(), &error)) << qPrintable(error);
    RemoteTlsSource chunked;
    ASSERT_TRUE(chunked.listen(QHostAddress::LocalHost, QStringLiteral("IP:127.0.0.1"), &error)) << qPrintable(error);
    chunked.serve("/clip.mp4", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nTransfer-Encoding: chunked\r\n",
                  oddlyChunked(body));
    // The name's first address at the service's port, where a connection never completes.
    const QHostAddress unreachable(QStringLiteral("127.0.0.2"));
    UnconnectableAddress blackhole;
    ASSERT_TRUE(blackhole.hold(unreachable, here.port()));

    // The first name answers elsewhere twice (the player's look at the source, then its first
    // read), then this machine; localhost names the address that never connects first.
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{unreachable, QHostAddress(QHostAddress::LocalHost)};
        return moving.lookUp(name);
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    const MediaRelay::Timings original = MediaRelay::timings();
    MediaRelay::Timings timings = original;
    timings.connectMs = 1000;
    MediaRelay::setTimings(timings);
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(original); });

    enum class Expect { Refused, Plays, Ends };
    struct Case {
        const char *name;
        QUrl source;
        Expect expect;
    };
    const QUrl atHere(QStringLiteral("http://localhost:%1/").arg(here.port()));
    const QList<Case> cases{
        {"a first name that answers this machine later, whose variant names it", moving.master("names"), Expect::Refused},
        {"a first name that answers this machine later, whose segment redirects to it", moving.master("redirects"),
         Expect::Refused},
        {"a chunked body of odd chunks", QUrl::fromEncoded(chunked.url("/clip.mp4")), Expect::Plays},
        // (First of the sources at this host: later ones go straight to the address that answered.)
        {"a name whose first address never connects", atHere.resolved(QUrl(QStringLiteral("r/clip.mp4"))), Expect::Plays},
        {"a chunked body the source breaks off", atHere.resolved(QUrl(QStringLiteral("r/cut.mp4"))), Expect::Ends},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        moving.restart();
        if (c.expect != Expect::Refused) {
            BackgroundMediaPlayer player;
            QString failure;
            QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player,
                             [&](QMediaPlayer::Error, const QString &text) { failure = text; });
            player.setSource(c.source);
            player.play();
            if (c.expect == Expect::Plays) {
                EXPECT_TRUE(TestEnv::waitFor([&] { return player.framesShown() > 5 || !failure.isEmpty(); }, 30000));
                EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
                EXPECT_GT(player.framesShown(), 5);
            } else {
                // What there was plays to where it stops, or is reported; the player lives on.
                EXPECT_TRUE(TestEnv::waitFor(
                    [&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia || !failure.isEmpty(); }, 30000));
            }
        } else {
            const Outcome outcome = playUntilError(c.source);
            EXPECT_EQ(outcome.error, QMediaPlayer::AccessDeniedError) << qPrintable(outcome.text);
        }
    }
    EXPECT_TRUE(here.requests(QStringLiteral("/secret/seg.ts")).isEmpty());
    EXPECT_FALSE(here.requests(QStringLiteral("/r/clip.mp4")).isEmpty());
}

// A name whose first two addresses take the connection and never answer, and whose third serves
// the replay. Whoever meets the silent addresses first (the player's look at the source, or the
// track probe) waits while the relay tries them, and reads the replay: its wait for the first
// bytes leaves out the relay's time on addresses that did not answer. Every later session of the
// source (the player's own reads, another player, the track probe) goes straight to the address
// that answered: the silent addresses are never reached again.
TEST(BackgroundMediaPlayerAddresses, ANameWhoseFirstAddressesAreSilentPlaysAndLaterSessionsGoStraightToTheOneThatAnswered)
{
    const QByteArray body = clip(2);
    ASSERT_FALSE(body.isEmpty());
    const QHostAddress silentFirst(QStringLiteral("127.0.0.2"));
    const QHostAddress silentSecond(QStringLiteral("127.0.0.3"));
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{silentFirst, silentSecond, QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    // Each silent address costs the relay its first-byte time; the first bytes' own time is
    // shorter than the two together, and longer than one.
    const MediaRelay::Timings originalRelay = MediaRelay::timings();
    MediaRelay::Timings relayTimings = originalRelay;
    relayTimings.connectMs = 1000;
    relayTimings.firstByteMs = 1500;
    MediaRelay::setTimings(relayTimings);
    BackgroundMediaPlayer::Timings playerTimings;
    playerTimings.probeTimeoutMs = 2500;
    BackgroundMediaPlayer::setTimings(playerTimings);
    const int trackProbeMs = 2500;
    const auto restore = qScopeGuard([&] {
        MediaRelay::setTimings(originalRelay);
        BackgroundMediaPlayer::setTimings({});
    });

    // Plays until pictures come, or the player fails or stalls; what went wrong otherwise.
    const auto play = [](const QUrl &source) -> QString {
        BackgroundMediaPlayer player;
        QString failure;
        QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player,
                         [&](QMediaPlayer::Error, const QString &text) { failure = text; });
        QObject::connect(&player, &BackgroundMediaPlayer::stalled, &player, [&] { failure = QStringLiteral("stalled"); });
        player.setSource(source);
        player.play();
        TestEnv::waitFor([&] { return player.framesShown() > 5 || !failure.isEmpty(); }, 30000);
        if (!failure.isEmpty())
            return failure;
        return player.framesShown() > 5 ? QString() : QStringLiteral("no pictures");
    };
    // The track probe blocks: it reads on a thread of its own while this one serves.
    const auto readTracks = [&](const QUrl &source) {
        MediaTrackProbe::TrackRanges ranges;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            ranges = MediaTrackProbe::probe(source, trackProbeMs);
            done = true;
        });
        TestEnv::waitFor([&] { return done.load(); }, 30000);
        reader.join();
        return ranges;
    };

    for (const bool playerFirst : {true, false}) {
        SCOPED_TRACE(playerFirst ? "the player meets the silent addresses first" : "the track probe meets them first");
        // A port of its own: nothing the relay learnt of another case's addresses applies.
        HttpFixture http;
        ASSERT_TRUE(http.listen());
        http.serve(QStringLiteral("/r/clip.mp4"), HttpFixture::Response(200, body, "video/mp4"));
        SilentServer first;
        SilentServer second;
        ASSERT_TRUE(first.listen(silentFirst, http.port()));
        ASSERT_TRUE(second.listen(silentSecond, http.port()));
        const QUrl source(QStringLiteral("http://localhost:%1/r/clip.mp4").arg(http.port()));

        if (playerFirst) {
            const QString failure = play(source);
            EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        } else {
            EXPECT_TRUE(readTracks(source).readable);
        }
        // The first look met both silent addresses, once each; the player's own reads did not.
        EXPECT_EQ(first.connections(), 1);
        EXPECT_EQ(second.connections(), 1);
        EXPECT_FALSE(http.requests(QStringLiteral("/r/clip.mp4")).isEmpty());

        // Later sessions of the source.
        const QString again = play(source);
        EXPECT_TRUE(again.isEmpty()) << qPrintable(again);
        const MediaTrackProbe::TrackRanges ranges = readTracks(source);
        EXPECT_TRUE(ranges.readable);
        EXPECT_EQ(first.connections(), 1) << "a later session tried the silent address again";
        EXPECT_EQ(second.connections(), 1) << "a later session tried the silent address again";
    }
}

// A stream whose playlist's host answers and whose segments' host has two addresses that take
// the connection and never answer before one that does. The player's thread waits in the
// segment's read while the relay tries them: that wait, as the first bytes', is made longer by
// the relay's time on them, and the stream plays. Later sessions go straight to the address
// that answered.
TEST(BackgroundMediaPlayerAddresses, AStreamWhoseSegmentsHostHasSilentAddressesPlays)
{
    const QString segmentPath = TestEnv::dataDir() + QStringLiteral("/clip-2.ts");
    QString error;
    if (!QFile::exists(segmentPath)) {
        ASSERT_TRUE(makeTestClip(2, {QStringLiteral("-f"), QStringLiteral("mpegts"), segmentPath}, &error))
            << qPrintable(error);
    }
    QFile segmentFile(segmentPath);
    ASSERT_TRUE(segmentFile.open(QIODevice::ReadOnly));
    HttpFixture lists;
    ASSERT_TRUE(lists.listen());
    HttpFixture segments;
    ASSERT_TRUE(segments.listen());
    segments.serve(QStringLiteral("/live/seg.ts"), HttpFixture::Response(200, segmentFile.readAll(), "video/mp2t"));
    lists.serve(QStringLiteral("/live/index.m3u8"),
                playlist("#EXTINF:2.0,\nhttp://localhost:" + QByteArray::number(segments.port()) + "/live/seg.ts\n"));
    const QHostAddress silentFirst(QStringLiteral("127.0.0.2"));
    const QHostAddress silentSecond(QStringLiteral("127.0.0.3"));
    SilentServer first;
    SilentServer second;
    ASSERT_TRUE(first.listen(silentFirst, segments.port()));
    ASSERT_TRUE(second.listen(silentSecond, segments.port()));
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{silentFirst, silentSecond, QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    // The player's waits are shorter than the relay's time on the two silent addresses together,
    // and longer than on one.
    const MediaRelay::Timings originalRelay = MediaRelay::timings();
    MediaRelay::Timings relayTimings = originalRelay;
    relayTimings.connectMs = 1000;
    relayTimings.firstByteMs = 1500;
    MediaRelay::setTimings(relayTimings);
    BackgroundMediaPlayer::Timings playerTimings;
    playerTimings.probeTimeoutMs = 2500;
    playerTimings.answerTimeoutMs = 2500;
    BackgroundMediaPlayer::setTimings(playerTimings);
    const auto restore = qScopeGuard([&] {
        MediaRelay::setTimings(originalRelay);
        BackgroundMediaPlayer::setTimings({});
    });

    const QUrl source = lists.url(QStringLiteral("/live/index.m3u8"));
    for (const char *session : {"the first session", "a later session"}) {
        SCOPED_TRACE(session);
        BackgroundMediaPlayer player;
        QString failure;
        QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player,
                         [&](QMediaPlayer::Error, const QString &text) { failure = text; });
        QObject::connect(&player, &BackgroundMediaPlayer::stalled, &player, [&] { failure = QStringLiteral("stalled"); });
        player.setSource(source);
        player.play();
        EXPECT_TRUE(TestEnv::waitFor([&] { return player.framesShown() > 5 || !failure.isEmpty(); }, 30000));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
        EXPECT_GT(player.framesShown(), 5);
        EXPECT_EQ(first.connections(), 1) << "the silent address was tried again, or never";
        EXPECT_EQ(second.connections(), 1) << "the silent address was tried again, or never";
    }
}

// A stream whose every request (its master playlist, the variant's, each segment) is answered
// only after nearly half the player's answer time, within the relay's first-byte time: the
// player's thread waits in its reads one after another while it opens the stream, longer than
// the answer time in all. That is
// the source's time, not a stall of the player: the stream plays.
TEST(BackgroundMediaPlayerAddresses, AStreamWhoseEveryRequestIsAnsweredLatePlays)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/clip-8.ts");
    QString error;
    if (!QFile::exists(path)) {
        ASSERT_TRUE(makeTestClip(8, {QStringLiteral("-f"), QStringLiteral("mpegts"), path}, &error)) << qPrintable(error);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // As a source that answers after 4.9 s does against the 10 s the player waits.
    constexpr int kAnswerMs = 2000;
    constexpr int kLateMs = kAnswerMs * 49 / 100;
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    HttpFixture::Response segment(200, file.readAll(), "video/mp2t");
    segment.delayMs = kLateMs;
    http.serve(QStringLiteral("/live/seg.ts"), segment);
    HttpFixture::Response variant = playlist("#EXTINF:8.0,\nseg.ts\n");
    variant.delayMs = kLateMs;
    http.serve(QStringLiteral("/live/variant.m3u8"), variant);
    HttpFixture::Response master(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nvariant.m3u8\n",
                                 "application/vnd.apple.mpegurl");
    master.delayMs = kLateMs;
    http.serve(QStringLiteral("/live/index.m3u8"), master);
    BackgroundMediaPlayer::Timings playerTimings;
    playerTimings.probeTimeoutMs = kAnswerMs;
    playerTimings.answerTimeoutMs = kAnswerMs;
    BackgroundMediaPlayer::setTimings(playerTimings);
    const auto restore = qScopeGuard([&] { BackgroundMediaPlayer::setTimings({}); });

    BackgroundMediaPlayer player;
    QString failure;
    QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player,
                     [&](QMediaPlayer::Error, const QString &text) { failure = text; });
    QObject::connect(&player, &BackgroundMediaPlayer::stalled, &player, [&] { failure = QStringLiteral("stalled"); });
    player.setSource(http.url(QStringLiteral("/live/index.m3u8")));
    player.play();
    EXPECT_TRUE(TestEnv::waitFor([&] { return player.position() > 4000 || !failure.isEmpty(); }, 60000));
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_GT(player.position(), 4000);
}

// A chain of ten redirects, each to a host whose name has three addresses that never connect
// before the one that answers. What the relay spends on them is bounded once for a reader's
// open, not once per redirect: the player fails with the relay's time-out as its text (the
// replay window shows "视频无法播放：HTTP status 504"), and the track probe reads nothing,
// both long before the end of the chain, whose last hosts are never asked.
TEST(BackgroundMediaPlayerAddresses, ARedirectChainOverDeadAddressesFailsWithinOneBound)
{
    const QByteArray body = clip(2);
    ASSERT_FALSE(body.isEmpty());
    const QList<QHostAddress> dead{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3")),
                                   QHostAddress(QStringLiteral("127.0.0.4"))};
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return dead + QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    // Each dead address costs the connect time: 0.9 s a hop, 9.9 s along the whole chain, which the
    // player's and the probe's 10 s waits would be made longer by.
    const MediaRelay::Timings originalRelay = MediaRelay::timings();
    MediaRelay::Timings relayTimings = originalRelay;
    relayTimings.connectMs = 300;
    relayTimings.firstByteMs = 300;
    MediaRelay::setTimings(relayTimings);
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(originalRelay); });

    for (const bool player : {true, false}) {
        SCOPED_TRACE(player ? "the player" : "the track probe");
        // Hosts of their own: nothing the relay learnt of another case's addresses applies.
        constexpr int kRedirects = 10;
        std::vector<std::unique_ptr<HttpFixture>> hops;
        std::vector<std::unique_ptr<UnconnectableAddress>> holes;
        for (int i = 0; i <= kRedirects; ++i) {
            hops.push_back(std::make_unique<HttpFixture>());
            ASSERT_TRUE(hops.back()->listen());
            for (const QHostAddress &address : dead) {
                holes.push_back(std::make_unique<UnconnectableAddress>());
                ASSERT_TRUE(holes.back()->hold(address, hops.back()->port()));
            }
        }
        const auto at = [&](int i) { return QStringLiteral("http://localhost:%1/r/clip.mp4").arg(hops[size_t(i)]->port()); };
        for (int i = 0; i < kRedirects; ++i)
            hops[size_t(i)]->serve(QStringLiteral("/r/clip.mp4"), redirectTo(at(i + 1).toLatin1()));
        hops[kRedirects]->serve(QStringLiteral("/r/clip.mp4"), HttpFixture::Response(200, body, "video/mp4"));
        const QUrl source(at(0));

        QElapsedTimer took;
        took.start();
        if (player) {
            const Outcome outcome = playUntilError(source);
            EXPECT_TRUE(outcome.failed) << "the player went on";
            EXPECT_EQ(outcome.text, QStringLiteral("HTTP status 504"));
        } else {
            MediaTrackProbe::TrackRanges ranges;
            std::atomic<bool> done{false};
            std::thread reader([&] {
                ranges = MediaTrackProbe::probe(source, 10000);
                done = true;
            });
            TestEnv::waitFor([&] { return done.load(); }, 60000);
            reader.join();
            EXPECT_FALSE(ranges.readable);
        }
        std::printf("%s failed after %lld ms\n", player ? "the player" : "the track probe",
                    static_cast<long long>(took.elapsed()));
        EXPECT_TRUE(hops[kRedirects]->requests().isEmpty()) << "the chain was followed to its end";
        EXPECT_TRUE(hops[kRedirects - 1]->requests().isEmpty()) << "the chain was followed to its end";
    }
}

// The track probe reads through the same rule: a file served directly is read; one that
// redirects elsewhere is not, and no request reaches past the redirect.
TEST(MediaTrackProbeAddresses, RedirectsAreHeldToTheRule)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    const QByteArray body = clip(2);
    ASSERT_FALSE(body.isEmpty());
    http.serve(QStringLiteral("/r/clip.mp4"), HttpFixture::Response(200, body, "video/mp4"));
    http.serve(QStringLiteral("/r/hop.mp4"), redirectTo("/r/clip.mp4"));
    http.serve(QStringLiteral("/r/away.mp4"), redirectTo("http://media.example/r/clip.mp4"));
    http.serve(QStringLiteral("/r/scheme.mp4"), redirectTo("ftp://127.0.0.1/r/clip.mp4"));

    struct Case {
        const char *name;
        QString path;
        bool readable;
    };
    for (const Case &c : {Case{"served directly", QStringLiteral("/r/clip.mp4"), true},
                          Case{"redirected on the same host", QStringLiteral("/r/hop.mp4"), true},
                          Case{"redirected to plain http elsewhere", QStringLiteral("/r/away.mp4"), false},
                          Case{"redirected to another scheme", QStringLiteral("/r/scheme.mp4"), false}}) {
        SCOPED_TRACE(c.name);
        // The probe blocks: the server answers from this thread's loop meanwhile.
        MediaTrackProbe::TrackRanges ranges;
        bool done = false;
        MediaTrackProbe::probeAsync(http.url(c.path), &http, [&](const MediaTrackProbe::TrackRanges &r) {
            ranges = r;
            done = true;
        });
        ASSERT_TRUE(TestEnv::waitFor([&] { return done; }, 30000));
        EXPECT_EQ(ranges.readable, c.readable);
        if (c.readable) {
            ASSERT_TRUE(ranges.lastVideoSeconds);
            EXPECT_NEAR(*ranges.lastVideoSeconds, 2.0, 0.2);
        }
    }
}

// A local file is played as that file alone. One whose content would lead the reader to other
// files or addresses (a playlist, a concat script), or that is no video at all, is refused
// before the player opens it, whatever its name says; the track probe reads it the same way.
// Nothing such a file names is opened or fetched. A video file plays.
TEST(BackgroundMediaPlayerLocalFiles, OnlyAVideoFileIsPlayedAndNothingItNamesIsFollowed)
{
    OutsideCanary canary;
    ASSERT_TRUE(canary.isReady()) << qPrintable(canary.error());
    ASSERT_TRUE(canary.isOutsideTheApplicationsFolders());
    HttpFixture segments;
    ASSERT_TRUE(segments.listen());
    segments.serve(QStringLiteral("/seg0.ts"), HttpFixture::Response(200, clip(2), "video/mp2t"));
    const QString remote = segments.url(QStringLiteral("/seg0.ts")).toString();

    struct Case {
        const char *name;
        QString file;
        QByteArray content;
    };
    const QList<Case> cases{
        {"a playlist naming files on this machine", QStringLiteral("local.m3u8"),
         hlsPlaylistNaming({canary.path(), QUrl::fromLocalFile(canary.path()).toString()})},
        {"a playlist named as a video", QStringLiteral("local.mp4"), hlsPlaylistNaming({canary.path()})},
        {"a playlist naming segments elsewhere", QStringLiteral("remote.m3u8"), hlsPlaylistNaming({remote})},
        {"a concat script", QStringLiteral("list.mp4"),
         "ffconcat version 1.0\nfile '" + canary.path().toUtf8() + "'\nfile '" + remote.toUtf8() + "'\n"},
        {"a web page", QStringLiteral("page.mp4"), htmlPage()},
        {"an empty file", QStringLiteral("empty.mp4"), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestEnv::downloadDir() + QLatin1Char('/') + c.file;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();

        const Outcome outcome = playUntilError(QUrl::fromLocalFile(path), 15000);
        EXPECT_TRUE(outcome.failed) << "the player went on";
        EXPECT_EQ(outcome.error, QMediaPlayer::FormatError);
        EXPECT_EQ(outcome.text, QStringLiteral("不是可播放的视频文件"));
        EXPECT_FALSE(MediaTrackProbe::probe(QUrl::fromLocalFile(path)).readable);
    }
    const QStringList touched = canary.touched();
    EXPECT_TRUE(touched.isEmpty()) << touched.size() << " opens or reads: " << qPrintable(touched.join(','));
    EXPECT_TRUE(segments.requests().isEmpty());

    // The canary itself is a video: it plays, and the probe reads its tracks.
    BackgroundMediaPlayer player;
    bool failed = false;
    QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player, [&] { failed = true; });
    player.setSource(QUrl::fromLocalFile(canary.path()));
    player.play();
    EXPECT_TRUE(TestEnv::waitFor([&] { return player.framesShown() > 5 || failed; }, 30000));
    EXPECT_FALSE(failed);
    EXPECT_GT(player.framesShown(), 5);
    const MediaTrackProbe::TrackRanges ranges = MediaTrackProbe::probe(QUrl::fromLocalFile(canary.path()));
    EXPECT_TRUE(ranges.readable);
    EXPECT_TRUE(ranges.lastVideoSeconds);
}

} // namespace
