// A replay streamed as a playlist seeks as a file replay does: a click in the middle of the
// position slider moves playback to about the middle. Both replays are made by the ffmpeg
// program, served over HTTP and played through Qt Multimedia and the media relay, as the
// program plays them. And how a complete playlist is made to start later, which is how such a
// seek is done.
#include "HttpFixture.h"
#include "HttpFixtureThread.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Media/PlaylistStart.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/Player/ZebBillingRequestManager.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTime>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kSeconds = 30;

// Every file of `folder`, served under `prefix`.
void serveFolder(HttpFixture &server, const QString &folder, const QString &prefix)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray type = name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl"
                                : name.endsWith(QLatin1String(".ts")) ? "video/mp2t"
                                                                       : "video/mp4";
        server.serve(prefix + name, HttpFixture::Response(200, file.readAll(), type));
    }
}

// Whether the sound server plays a stream of this program's.
bool playsSound()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(30000))
        return false;
    return QString::fromLocal8Bit(pactl.readAllStandardOutput())
        .contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()));
}

} // namespace

TEST(PlaylistStart, LeavesOutTheSegmentsBeforeTheTimeSought)
{
    const QByteArray plain = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:7\n"
                             "#EXTINF:3.0,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:3.0,\nb.ts\n#EXTINF:3.0,\nc.ts\n"
                             "#EXTINF:3.0,\nd.ts\n#EXT-X-ENDLIST\n";
    const QByteArray keyed = "#EXTM3U\r\n#EXT-X-MAP:URI=\"init.mp4\"\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\r\n"
                             "#EXTINF:2,\r\ns1.m4s\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\r\n#EXTINF:2,\r\ns2.m4s\r\n"
                             "#EXTINF:2,\r\ns3.m4s\r\n#EXT-X-ENDLIST\r\n";
    QByteArray live = plain;
    live.replace("#EXT-X-ENDLIST\n", "");
    const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhigh.m3u8\n#EXT-X-ENDLIST\n";
    const QByteArray ranges = "#EXTM3U\n#EXTINF:3,\n#EXT-X-BYTERANGE:1000@500\nall.ts\n#EXTINF:3,\n"
                              "#EXT-X-BYTERANGE:1000\nall.ts\n#EXTINF:3,\n#EXT-X-BYTERANGE:700\nall.ts\n"
                              "#EXTINF:3,\nother.ts\n#EXTINF:3,\n#EXT-X-BYTERANGE:900\nother.ts\n#EXT-X-ENDLIST\n";
    struct Case {
        const char *name;
        QByteArray playlist;
        double seconds;
        QByteArray expected;
    };
    const QList<Case> cases{
        {"the segment whose start is nearest the time comes first (the earlier of two as near); the sequence "
         "counts those left out",
         plain, 7.5,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:9\n#EXTINF:3.0,\nc.ts\n"
         "#EXTINF:3.0,\nd.ts\n#EXT-X-ENDLIST\n"},
        {"a time at the start of a segment starts there", plain, 6.0,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:9\n#EXTINF:3.0,\nc.ts\n"
         "#EXTINF:3.0,\nd.ts\n#EXT-X-ENDLIST\n"},
        {"at or beyond the end the last segment stays", plain, 100,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:3.0,\nd.ts\n"
         "#EXT-X-ENDLIST\n"},
        {"keys and the initialisation section stay, a sequence is added", keyed, 4.5,
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:2\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:2,\ns3.m4s\n#EXT-X-ENDLIST\n"},
        {"a time late in a segment starts with the next one", plain, 8.9,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:3.0,\nd.ts\n"
         "#EXT-X-ENDLIST\n"},
        {"a time early in the first segment", plain, 1.4, plain},
        {"no time", plain, 0, plain},
        {"a live playlist", live, 7.5, live},
        {"a master playlist", master, 7.5, master},
        {"a byte range that starts where the one before ended gets its offset", ranges, 4,
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:3,\n#EXT-X-BYTERANGE:1000@1500\nall.ts\n#EXTINF:3,\n"
         "#EXT-X-BYTERANGE:700\nall.ts\n#EXTINF:3,\nother.ts\n#EXTINF:3,\n#EXT-X-BYTERANGE:900\nother.ts\n"
         "#EXT-X-ENDLIST\n"},
        {"after a segment without a range the count starts anew", ranges, 13,
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4\n#EXTINF:3,\n#EXT-X-BYTERANGE:900@0\nother.ts\n#EXT-X-ENDLIST\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaylistStart::trimmed(c.playlist, c.seconds).toStdString(), c.expected.toStdString());
    }
}

TEST(StreamedReplaySeek, AClickInTheMiddleOfTheSliderMovesToTheMiddle)
{
    // The same 30 s as one MP4 file and as a playlist of 3 s segments with its end tag, with a
    // key frame every second so that a seek can land close to where it was asked.
    const QString mp4Folder = TestEnv::dataDir() + QStringLiteral("/mp4");
    const QString hlsFolder = TestEnv::dataDir() + QStringLiteral("/hls");
    ASSERT_TRUE(QDir().mkpath(mp4Folder) && QDir().mkpath(hlsFolder));
    const QStringList keyFrames{QStringLiteral("-g"), QStringLiteral("25")};
    QString error;
    ASSERT_TRUE(makeTestClip(kSeconds,
                             keyFrames + QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                                                     mp4Folder + QStringLiteral("/replay.mp4")},
                             &error))
        << qPrintable(error);
    ASSERT_TRUE(makeTestClip(kSeconds,
                             keyFrames + QStringList{QStringLiteral("-f"), QStringLiteral("hls"),
                                                     QStringLiteral("-hls_time"), QStringLiteral("3"),
                                                     QStringLiteral("-hls_list_size"), QStringLiteral("0"),
                                                     QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                                                     QStringLiteral("-hls_segment_filename"),
                                                     hlsFolder + QStringLiteral("/part%02d.ts"),
                                                     hlsFolder + QStringLiteral("/replay.m3u8")},
                             &error))
        << qPrintable(error);
    QFile playlist(hlsFolder + QStringLiteral("/replay.m3u8"));
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    ASSERT_TRUE(playlist.readAll().contains("#EXT-X-ENDLIST"));

    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    http.run([&](HttpFixture &server) {
        serveFolder(server, mp4Folder, QStringLiteral("/file/"));
        serveFolder(server, hlsFolder, QStringLiteral("/stream/"));
    });

    ZebBillingRequestManager billing;
    // The service gives a replay's length, or none; the player knows it from the media as well.
    struct Case {
        const char *name;
        QString path;
        float serviceSeconds;
    };
    for (const Case &c : {Case{"an MP4 file", QStringLiteral("/file/replay.mp4"), 0},
                          Case{"a playlist of known length", QStringLiteral("/stream/replay.m3u8"), kSeconds},
                          Case{"a playlist whose length the service does not give", QStringLiteral("/stream/replay.m3u8"), 0}}) {
        SCOPED_TRACE(c.name);
        QPointer<ZebPlayerWindowController> controller = ZebPlayerWindowController::loadFromStoryboard();
        auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
        ASSERT_TRUE(view);
        view->setBillingManager(&billing);
        auto item = std::make_shared<ReplayInfo>();
        item->roomID = 8;
        item->replayUrl = http.url(c.path).toString();
        item->title = QStringLiteral("流式回放");
        item->duration = c.serviceSeconds;
        view->setInfo(item);
        controller->makeKeyAndOrderFront();
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        // Playing, with the whole length known on the slider.
        ZebProgressSlider *slider = view->progressSlider();
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                return view->innerPlayer() && view->innerPlayer()->isPlaying() && slider->maximum() > kSeconds - 2
                       && slider->value() > 0.5;
            },
            60000))
            << qPrintable(view->messageLabel()->text());
        auto *playback = qobject_cast<QtMediaPlayback *>(view->innerPlayer());
        ASSERT_TRUE(playback);
        EXPECT_NEAR(slider->maximum(), kSeconds, 1.0);

        // Every position the player reports from the click on.
        QList<qint64> reported;
        QObject::connect(playback->player(), &BackgroundMediaPlayer::positionChanged, view,
                         [&reported](qint64 ms) { reported << ms; });
        const qint64 before = playback->player()->position();

        // A person's click: pressed and released at the middle of the slider as the window
        // shows it.
        const QPoint middle = slider->mapTo(window, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, middle);

        // The player goes on from about the middle, and the slider and the time shown follow.
        const double middleSeconds = slider->maximum() / 2;
        const auto nearMiddle = [&](double seconds) { return seconds > middleSeconds - 3 && seconds < middleSeconds + 6; };
        const auto shownSeconds = [&] {
            const QTime shown = QTime::fromString(view->currentLabel()->text(), QStringLiteral("hh:mm:ss"));
            return shown.isValid() ? QTime(0, 0).secsTo(shown) : -1;
        };
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                return view->innerPlayer()->isPlaying() && nearMiddle(playback->player()->position() / 1000.0)
                       && !reported.isEmpty() && nearMiddle(reported.last() / 1000.0) && nearMiddle(slider->value())
                       && nearMiddle(shownSeconds());
            },
            60000))
            << "position " << playback->player()->position() << " ms, reported " << reported.size()
            << " positions, the last " << (reported.isEmpty() ? -1 : reported.last()) << " ms, slider "
            << slider->value() << ", shown " << qPrintable(view->currentLabel()->text());
        // It gets there in one step rather than creeping from where it stood (as it would if the
        // seek were lost and playback went on), and on its way nothing short of where it stood
        // is reported (the slider would flick back towards the start).
        const auto landed = std::find_if(reported.cbegin(), reported.cend(),
                                         [&](qint64 ms) { return nearMiddle(ms / 1000.0); });
        ASSERT_TRUE(landed != reported.cend());
        const qint64 from = landed == reported.cbegin() ? before : *(landed - 1);
        EXPECT_GE(*landed - from, 5000) << "from " << from << " ms to " << *landed << " ms";
        const auto back = std::find_if(reported.cbegin(), landed, [&](qint64 ms) { return ms < before; });
        EXPECT_TRUE(back == landed) << *back << " ms reported on the way from " << before << " ms";
        EXPECT_FALSE(view->messageLabel()->isVisible()) << qPrintable(view->messageLabel()->text());
        // With a sound device the sound goes on as well: the sound server has a stream of this
        // program's again.
        if (playback->hasAudioOutput()) {
            EXPECT_TRUE(TestEnv::waitFor(playsSound, 30000)) << "no sound stream of this program's";
        }

        window->close();
        EXPECT_TRUE(TestEnv::waitFor([&] { return controller.isNull(); }));
        delete controller.data();
    }
}
