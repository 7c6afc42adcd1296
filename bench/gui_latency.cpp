// How long the interface thread's event loop goes without a turn while the players meet
// sources that do not play, measured offscreen with a 10 ms timer on that thread:
//   1. the watch view retrying a live stream that is not up (its playlist answers 404);
//   2. the watch view retrying a stream whose server never answers;
//   3. a replay whose server stops sending a third into the video: played, paused, seeked
//      back from the slider, closed and destroyed while it stalls.
// The servers answer from a thread of their own, so only the application's work counts.
// Before them, the first watch view the process opens (goal: the interface thread blocked under
// 50 ms). Prints the largest gap of each phase (goal: under 50 ms) and how long each call of the
// third took. Figures only; nothing is asserted.
//
//   bench_gui_latency [--seconds N] [--without-preload]
//   (N is 60 by default: the length of phases 1 and 2; --without-preload opens the first watch
//   view without the live window's loading of the player libraries ahead)

#include "EventLoopGaps.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Media/MediaModule.h"
#include "Kit/ZebAssets.h"
#include "HttpFixture.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/ReplayInfo.h"
#include "TestEnv.h"
#include "Course/ZebCourseModel.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

ZebCourseModelPtr courseWith(const QUrl &hls)
{
    auto course = std::make_shared<ZebCourseModel>();
    course->roomID = 7;
    course->hlsUrl = hls.toString();
    return course;
}

void watchPhase(const char *name, const QUrl &stream, int seconds)
{
    QWidget window;
    window.resize(1000, 600);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 960, 540);
    window.show();
    GapMeter meter;
    meter.start();
    QPointer<ZebLivingWatchView> view = new ZebLivingWatchView(board->rect(), &window);
    view->setNextStatus(CourseLiveStatusCommand::start);
    view->setSnpView(board);
    view->setSmallLayout();
    view->show();
    view->load(courseWith(stream));
    runFor(1000);
    const double opening = meter.takeLargestMs();
    runFor(seconds * 1000);
    const double retrying = meter.takeLargestMs();
    const QString label = view ? view->label()->text() : QStringLiteral("(closed)");
    if (view)
        view->onClick(view->quitButton());
    runFor(200);
    std::printf("%s: %d s; largest gap while opening the view %.1f ms, while retrying %.1f ms, closing %.1f ms; "
                "status \"%s\"\n",
                name, seconds, opening, retrying, meter.takeLargestMs(), qPrintable(label));
}

// The first watch view the process opens: the picture area is the first media object it makes.
// The window stands for the live window, which has drawn text and pictures and, at its start,
// has what the watch view needs loaded on workers (unless `preload` is false) a while before the
// teacher opens the watch view.
void firstWatchView(const QUrl &stream, bool preload)
{
    QWidget window;
    window.resize(1000, 600);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 960, 540);
    auto *title = new QLabel(QStringLiteral("直播中"), &window);
    title->setGeometry(0, 550, 200, 40);
    auto *picture = new QLabel(&window);
    picture->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("P-volume"))));
    picture->setGeometry(220, 550, 40, 40);
    window.show();
    if (preload)
        ZebLivingWatchView::loadAhead();
    runFor(3000);
    GapMeter meter;
    meter.start();
    QPointer<ZebLivingWatchView> view;
    const double opening = timed([&] {
        view = new ZebLivingWatchView(board->rect(), &window);
        view->setNextStatus(CourseLiveStatusCommand::start);
        view->setSnpView(board);
        view->setSmallLayout();
        view->show();
        view->load(courseWith(stream));
    });
    runFor(1000);
    std::printf("first open of the watch view (%s): the interface thread blocked %.1f ms (making and showing "
                "the view took %.1f ms)\n",
                preload ? "loaded ahead at the window's start" : "nothing loaded ahead",
                meter.takeLargestMs(), opening);
    if (view)
        view->onClick(view->quitButton());
    runFor(200);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::prepareProcess();
    QApplication app(argc, argv);
    // The media code is linked here: its entry runs as it does when the application loads the
    // module, choosing the media back end before anything is played.
    MediaModule::useLinked(orvalis_media_module());
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Length of the watch view phases."),
                      QStringLiteral("N"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("without-preload"),
                      QStringLiteral("Open the first watch view without loading the player libraries ahead.")});
    parser.process(app);
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());

    const QString video = TestEnv::dataDir() + QStringLiteral("/bench-replay.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=640x360:rate=25:duration=30"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=30"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                  QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-y"), video});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::printf("cannot make the video: %s\n", ffmpeg.readAllStandardError().constData());
        return 1;
    }
    QFile file(video);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray body = file.readAll();

    QThread serverThread;
    serverThread.start();
    auto *http = new HttpFixture;
    http->moveToThread(&serverThread);
    QUrl notUp, silentStream, stalling;
    QMetaObject::invokeMethod(
        http,
        [&] {
            if (!http->listen())
                return;
            http->serve(QStringLiteral("/live/notup.m3u8"), HttpFixture::Response(404, "no stream", "text/plain"));
            HttpFixture::Response silent;
            silent.noResponse = true;
            http->serve(QStringLiteral("/live/silent.m3u8"), silent);
            HttpFixture::Response stalls(200, body, "video/mp4");
            stalls.stallAfterBytes = body.size() / 3;
            http->serve(QStringLiteral("/r/stalls.mp4"), stalls);
            notUp = http->url(QStringLiteral("/live/notup.m3u8"));
            silentStream = http->url(QStringLiteral("/live/silent.m3u8"));
            stalling = http->url(QStringLiteral("/r/stalls.mp4"));
        },
        Qt::BlockingQueuedConnection);
    if (notUp.isEmpty())
        return 1;

    std::printf("time-outs: probe %d ms, answer %d ms\n", BackgroundMediaPlayer::timings().probeTimeoutMs,
                BackgroundMediaPlayer::timings().answerTimeoutMs);
    firstWatchView(notUp, !parser.isSet(QStringLiteral("without-preload")));
    watchPhase("watch view, stream not up", notUp, seconds);
    watchPhase("watch view, server never answers", silentStream, seconds);

    // The stalled replay: the largest gap of each step, and how long each call took.
    {
        GapMeter meter;
        meter.start();
        QPointer<ZebPlayerWindowController> controller = ZebPlayerWindowController::loadFromStoryboard();
        auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
        auto item = std::make_shared<ReplayInfo>();
        item->roomID = 0; // no billing without a service
        item->title = QStringLiteral("卡住的回放");
        item->replayUrl = stalling.toString();
        view->setInfo(item);
        const double show = timed([&] { controller->makeKeyAndOrderFront(); });
        const bool played = runUntil([&] { return view->progressSlider()->value() > 1.0; }, 60000);
        const double opening = meter.takeLargestMs();
        // Let it run into the stall: the position stands still for a second.
        double stalledAt = -1;
        QElapsedTimer stallClock;
        stallClock.start();
        for (double before = -2; stalledAt != before && stallClock.elapsed() <= 30000;) {
            before = view->progressSlider()->value();
            runFor(1000);
            stalledAt = view->progressSlider()->value();
        }
        const double playing = meter.takeLargestMs();
        const double pause = timed([&] { view->onPlayPause(); });
        runFor(300);
        const double afterPause = meter.takeLargestMs();
        const double seek = timed([&] {
            view->progressSlider()->setValue(view->progressSlider()->maximum() / 4);
            view->durationDidChange();
        });
        runFor(300);
        const double afterSeek = meter.takeLargestMs();
        const double close = timed([&] { controller->window()->close(); });
        runFor(300);
        const double afterClose = meter.takeLargestMs();
        const double destroy = timed([&] { delete controller.data(); });
        runFor(500);
        const double afterDestroy = meter.takeLargestMs();
        std::printf("stalled replay: played %s, stalled at %.1f s\n", played ? "yes" : "no", stalledAt);
        std::printf("  largest gap: opening %.1f ms (showing the window took %.1f ms), playing into the stall "
                    "%.1f ms, pause %.1f ms, seek %.1f ms, close %.1f ms, destroy %.1f ms; overall %.1f ms\n",
                    opening, show, playing, afterPause, afterSeek, afterClose, afterDestroy, meter.overallMs());
        std::printf("  calls: pause %.2f ms, seek %.2f ms, close %.2f ms, destroy %.2f ms\n", pause, seek, close,
                    destroy);
    }

    QMetaObject::invokeMethod(http, [http] { delete http; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
