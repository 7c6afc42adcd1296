// Replays from servers that are slow or partly unreachable. The track probe, whose lengths
// give a replay its end, must never give a reading its deadline cut short as the tracks' own
// lengths, nor keep it. And the replay window, opened as a person opens it, plays such a
// replay to its real end and seeks in it, and says that it is loading while it waits: a
// source that answers every request after 4.9 s, and a playlist whose segments' host names two
// addresses that take the connection and never answer before the one that serves them.
#include "HttpFixture.h"
#include "HttpFixtureThread.h"
#include "SilentHosts.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Kit/ZebLoadingView.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Media/MediaRelay.h"
#include "Replays/Player/MediaTrackProbe.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/Player/ZebBillingRequestManager.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr int kSeconds = 8;
// Every request of the slow source is answered this long after it arrives.
constexpr int kSlowAnswerMs = 4900;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// kSeconds of picture and sound as one MPEG-TS file.
QByteArray tsReplay(QString *error)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/replay.ts");
    if (!QFile::exists(path) && !makeTestClip(kSeconds, {QStringLiteral("-f"), QStringLiteral("mpegts"), path}, error))
        return {};
    return readFile(path);
}

// The answer of a file server that takes ranges, as a reader finds the end of an MPEG-TS file
// by: 206 with the part from a "bytes=N-" or "bytes=N-M" range, else 200 with the whole. A slow
// server (a delay) also sends at a few times the replay's rate, not all at once.
HttpFixture::Response rangeOf(const QByteArray &body, const HttpFixture::Request &request, int delayMs)
{
    HttpFixture::Response response(200, body, "video/mp2t");
    response.headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
    response.delayMs = delayMs;
    if (delayMs > 0) {
        response.chunkBytes = 8192;
        response.chunkIntervalMs = 100;
    }
    const QByteArray range = request.header("range");
    const qsizetype dash = range.indexOf('-');
    if (!range.startsWith("bytes=") || dash < 0)
        return response;
    const qint64 from = range.mid(6, dash - 6).toLongLong();
    const QByteArray last = range.mid(dash + 1);
    const qint64 to = std::min<qint64>(last.isEmpty() ? body.size() - 1 : last.toLongLong(), body.size() - 1);
    if (from > to) {
        response.status = 416;
        response.body.clear();
        return response;
    }
    response.status = 206;
    response.body = body.mid(from, to - from + 1);
    response.headers << qMakePair(QByteArray("Content-Range"),
                                  "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                      + QByteArray::number(body.size()));
    return response;
}

// Runs the probe as the player window does, and waits for its answer.
std::optional<MediaTrackProbe::TrackRanges> probeAsThePlayerDoes(const QUrl &url)
{
    QObject context;
    std::optional<MediaTrackProbe::TrackRanges> answer;
    MediaTrackProbe::probeAsync(url, &context, [&](const MediaTrackProbe::TrackRanges &ranges) { answer = ranges; });
    TestEnv::waitFor([&] { return answer.has_value(); }, 120000);
    return answer;
}

QString describe(const MediaTrackProbe::TrackRanges &ranges)
{
    return QStringLiteral("readable %1, video %2 s, sound %3 s")
        .arg(ranges.readable)
        .arg(ranges.lastVideoSeconds.value_or(-1))
        .arg(ranges.lastAudioSeconds.value_or(-1));
}

} // namespace

// A source that answers each request after 4.9 s: the probe's 10 s pass before it has read
// the end of the file, so either it read the whole replay or it says it could not; never the
// second or so it had read when the deadline came. Once the source is fast, the same address
// is read again, and read whole: the failed reading was not kept.
TEST(MediaTrackProbe, AReadingItsDeadlineCutShortIsNoReadingAndIsNotKept)
{
    QString error;
    const QByteArray replay = tsReplay(&error);
    ASSERT_FALSE(replay.isEmpty()) << qPrintable(error);
    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    std::atomic<int> delayMs{kSlowAnswerMs};
    http.run([&](HttpFixture &server) {
        server.setHandler([&](const HttpFixture::Request &request) { return rangeOf(replay, request, delayMs); });
    });
    const QUrl address = http.url(QStringLiteral("/r/replay.ts"));

    const std::optional<MediaTrackProbe::TrackRanges> slow = probeAsThePlayerDoes(address);
    ASSERT_TRUE(slow.has_value()) << "the probe never answered";
    std::printf("through the slow source: %s\n", qPrintable(describe(*slow)));
    if (slow->readable) {
        ASSERT_TRUE(slow->lastVideoSeconds && slow->lastAudioSeconds) << qPrintable(describe(*slow));
        EXPECT_NEAR(*slow->lastVideoSeconds, kSeconds, 0.5) << qPrintable(describe(*slow));
        EXPECT_NEAR(*slow->lastAudioSeconds, kSeconds, 0.5) << qPrintable(describe(*slow));
    } else {
        EXPECT_FALSE(MediaTrackProbe::cached(address).has_value()) << "a failed reading was kept";
    }

    delayMs = 0;
    const std::optional<MediaTrackProbe::TrackRanges> fast = probeAsThePlayerDoes(address);
    ASSERT_TRUE(fast.has_value()) << "the probe never answered";
    EXPECT_TRUE(fast->readable);
    ASSERT_TRUE(fast->lastVideoSeconds && fast->lastAudioSeconds) << qPrintable(describe(*fast));
    EXPECT_NEAR(*fast->lastVideoSeconds, kSeconds, 0.5) << qPrintable(describe(*fast));
    EXPECT_NEAR(*fast->lastAudioSeconds, kSeconds, 0.5) << qPrintable(describe(*fast));
}

// The replay window, as a person uses it: opened on a replay, it says it is loading while no
// picture has come for a while, then shows pictures; a click in the middle of the position
// slider goes on from there; and the replay plays to its real end, where the player stops.
TEST(ReplayWindowSlowSources, PlaysToTheEndAndSeeksThroughSlowAndSilentAddresses)
{
    QString error;
    const QByteArray replay = tsReplay(&error);
    ASSERT_FALSE(replay.isEmpty()) << qPrintable(error);
    const QString hlsFolder = TestEnv::dataDir() + QStringLiteral("/hls");
    ASSERT_TRUE(QDir().mkpath(hlsFolder));
    ASSERT_TRUE(makeTestClip(kSeconds,
                             {QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-f"), QStringLiteral("hls"),
                              QStringLiteral("-hls_time"), QStringLiteral("2"), QStringLiteral("-hls_list_size"),
                              QStringLiteral("0"), QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                              QStringLiteral("-hls_segment_filename"), hlsFolder + QStringLiteral("/part%02d.ts"),
                              hlsFolder + QStringLiteral("/replay.m3u8")},
                             &error))
        << qPrintable(error);

    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    const quint16 port = http.url(QStringLiteral("/")).port();
    // The playlist is at this machine's address; its segments at a name whose first two
    // addresses take the connection and never answer.
    QByteArray playlist;
    for (const QByteArray &line : readFile(hlsFolder + QStringLiteral("/replay.m3u8")).split('\n')) {
        playlist += line.isEmpty() || line.startsWith('#')
                        ? line
                        : "http://localhost:" + QByteArray::number(port) + "/hls/" + line;
        playlist += '\n';
    }
    http.run([&](HttpFixture &server) {
        server.setHandler([&](const HttpFixture::Request &request) {
            return request.path == QLatin1String("/slow/replay.ts") ? rangeOf(replay, request, kSlowAnswerMs)
                                                                     : HttpFixture::Response(404);
        });
        server.serve(QStringLiteral("/hls/replay.m3u8"),
                     HttpFixture::Response(200, playlist, "application/vnd.apple.mpegurl"));
        for (const QString &name : QDir(hlsFolder).entryList({QStringLiteral("*.ts")}, QDir::Files)) {
            server.serve(QStringLiteral("/hls/") + name,
                         HttpFixture::Response(200, readFile(hlsFolder + QLatin1Char('/') + name), "video/mp2t"));
        }
    });
    const QHostAddress silentFirst(QStringLiteral("127.0.0.2"));
    const QHostAddress silentSecond(QStringLiteral("127.0.0.3"));
    SilentServer first;
    SilentServer second;
    ASSERT_TRUE(first.listen(silentFirst, port));
    ASSERT_TRUE(second.listen(silentSecond, port));
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{silentFirst, silentSecond, QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });

    ZebBillingRequestManager billing;
    struct Case {
        const char *name;
        QString path;
    };
    // Each case on its own: one that fails leaves the next to run.
    const auto tryCase = [&](const Case &c) {
        SCOPED_TRACE(c.name);
        QPointer<ZebPlayerWindowController> controller = ZebPlayerWindowController::loadFromStoryboard();
        auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
        ASSERT_TRUE(view);
        view->setBillingManager(&billing);
        auto item = std::make_shared<ReplayInfo>();
        item->roomID = 9;
        item->replayUrl = http.url(c.path).toString();
        item->title = QStringLiteral("慢速回放");
        item->duration = kSeconds;
        view->setInfo(item);
        QElapsedTimer opened;
        opened.start();
        controller->makeKeyAndOrderFront();
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const auto closing = qScopeGuard([&] {
            if (controller)
                controller->window()->close();
            TestEnv::waitFor([&] { return controller.isNull(); });
            delete controller.data();
        });

        ZebLoadingView *loading = view->findChild<ZebLoadingView *>();
        const auto loadingShown = [&] { return loading && loading->isVisible() && loading->isAnimating(); };
        const auto player = [&]() -> BackgroundMediaPlayer * {
            auto *playback = qobject_cast<QtMediaPlayback *>(view->innerPlayer());
            return playback ? playback->player() : nullptr;
        };
        const auto failed = [&] { return view->messageLabel()->isVisible(); };

        // Opened: loading is shown while no picture comes, then pictures.
        bool sawLoading = false;
        TestEnv::waitFor(
            [&] {
                sawLoading = sawLoading || loadingShown();
                return (player() && player()->framesShown() > 0) || failed();
            },
            120000);
        ASSERT_TRUE(player() && player()->framesShown() > 0) << qPrintable(view->messageLabel()->text());
        std::printf("%s: the first picture %.1f s after the window opened\n", c.name, opened.elapsed() / 1000.0);
        EXPECT_TRUE(sawLoading) << "the window waited without saying it was loading";
        EXPECT_TRUE(TestEnv::waitFor([&] { return !loadingShown(); }, 60000)) << "loading is shown while pictures come";

        // A person's click in the middle of the slider, once it shows the whole length: the
        // replay goes on from there.
        ZebProgressSlider *slider = view->progressSlider();
        ASSERT_TRUE(TestEnv::waitFor(
            [&] { return (view->innerPlayer()->isPlaying() && slider->maximum() > kSeconds - 1) || failed(); }, 60000));
        ASSERT_FALSE(failed()) << qPrintable(view->messageLabel()->text());
        EXPECT_NEAR(slider->maximum(), kSeconds, 0.5);
        const QPoint middle = slider->mapTo(window, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, middle);
        const double half = slider->maximum() / 2;
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                const double at = player()->position() / 1000.0;
                return (view->innerPlayer()->isPlaying() && at > half + 0.5 && at < half + 2.5) || failed();
            },
            120000))
            << "position " << player()->position() << " ms, playing " << view->innerPlayer()->isPlaying();
        ASSERT_FALSE(failed()) << qPrintable(view->messageLabel()->text());

        // To the real end, where the player stops.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !view->innerPlayer()->isPlaying() || failed(); }, 120000));
        EXPECT_FALSE(failed()) << qPrintable(view->messageLabel()->text());
        EXPECT_GT(player()->position() / 1000.0, kSeconds - 0.6) << "stopped before the end";
        EXPECT_GT(slider->value(), kSeconds - 0.6);
        EXPECT_FALSE(loadingShown());
    };
    for (const Case &c : {Case{"a source that answers each request after 4.9 s", QStringLiteral("/slow/replay.ts")},
                          Case{"a playlist whose segments' host has two silent addresses first",
                               QStringLiteral("/hls/replay.m3u8")}})
        tryCase(c);
}
