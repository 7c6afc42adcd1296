// A program that ends while media plays, as the application does when it quits. The player
// test runs it. It starts the media code as the application does (the module's entry runs
// first, choosing the media back end).
//
//   player_exit_program VIDEO
//     plays a video file with sound, lets go of the player while it plays and ends at once.
//   player_exit_program --stalled REPLAY STREAM PROBE
//     plays the replay at REPLAY until it has played a little (its server then stops sending),
//     opens a watch view on the live stream STREAM (whose segment never comes whole) and reads
//     the tracks of PROBE (whose server never answers), then quits with all three stuck and
//     prints "exit took N ms": from the end of the event loop to the application object's end.
//
// Exit codes: 0 the program ended cleanly with no media thread left, 2 the video did not
// play, 3 no sound device to play into, 4 a media thread outlived the application object.
#include "Media/BackgroundMediaPlayer.h"
#include "Media/MediaModule.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Replays/Player/MediaTrackProbe.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

QByteArrayList mediaThreads()
{
    QByteArrayList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "media-player" || name == "media-relay")
            names.append(name);
    }
    return names;
}

void runFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

bool playsFor(BackgroundMediaPlayer *player, qint64 ms)
{
    const QDeadlineTimer deadline(60000);
    while (player->position() < ms && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return player->position() >= ms;
}

int play(const QString &video)
{
    auto *player = new BackgroundMediaPlayer;
    player->setSource(QUrl::fromLocalFile(video));
    player->play();
    if (!playsFor(player, 300))
        return 2;
    if (!player->hasAudioOutput())
        return 3;
    delete player;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool stalled = argc == 5 && qstrcmp(argv[1], "--stalled") == 0;
    if (argc != 2 && !stalled)
        return 64;
    int code = 0;
    QElapsedTimer exit; // from the end of the event loop
    {
        QApplication app(argc, argv);
        MediaModule::useLinked(orvalis_media_module());
        if (!stalled) {
            code = play(QString::fromLocal8Bit(argv[1]));
        } else {
            auto replay = std::make_unique<BackgroundMediaPlayer>();
            replay->setSource(QUrl(QString::fromLocal8Bit(argv[2])));
            replay->play();
            if (!playsFor(replay.get(), 300))
                return 2;

            QWidget window;
            window.resize(800, 500);
            auto *board = new QWidget(&window);
            board->setGeometry(0, 0, 640, 360);
            window.show();
            auto *view = new ZebLivingWatchView(board->rect(), &window);
            view->setNextStatus(CourseLiveStatusCommand::start);
            view->setSnpView(board);
            view->setSmallLayout();
            view->show();
            auto course = std::make_shared<ZebCourseModel>();
            course->roomID = 7;
            course->hlsUrl = QString::fromLocal8Bit(argv[3]);
            if (!view->load(course))
                return 2;

            bool probed = false;
            MediaTrackProbe::probeAsync(QUrl(QString::fromLocal8Bit(argv[4])), &window,
                                        [&](const MediaTrackProbe::TrackRanges &) { probed = true; });
            // The replay runs into its stall, the stream's player into its segment, the probe
            // waits for its server.
            runFor(1500);

            // The application quits: its event loop ends, its windows go, its shared objects
            // end their media readings, then the application object goes.
            QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
            app.exec();
            exit.start();
            replay.reset();
            delete view;
            MediaTrackProbe::shutdown();
            std::printf("probe readings ended after %lld ms\n", static_cast<long long>(exit.elapsed()));
            std::printf("in flight at the exit: probe %s\n", probed ? "no (answered)" : "yes");
        }
        // The application object goes at the end of this block.
    }
    if (exit.isValid())
        std::printf("exit took %lld ms\n", static_cast<long long>(exit.elapsed()));
    // Qt's threads are detached: a joined thread has done all its work, and the system then
    // ends it in its own time, which a busy machine may not have given it yet. One still there
    // after a second is left running.
    if (code == 0) {
        const QDeadlineTimer grace(1000);
        while (!mediaThreads().isEmpty() && !grace.hasExpired())
            QThread::msleep(20);
        if (const QByteArrayList left = mediaThreads(); !left.isEmpty()) {
            std::printf("left running: %s\n", left.join(", ").constData());
            code = 4;
        }
    }
    std::fflush(stdout);
    return code;
}
