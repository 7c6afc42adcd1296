// A program that plays a video file with sound, lets go of the player while it plays and ends
// at once, as the application does when it quits during a replay. The player test runs it.
//
//   player_exit_program VIDEO
//
// Exit codes: 0 the program ended cleanly with no player thread left, 2 the video did not
// play, 3 no sound device to play into, 4 a player thread outlived the application object.
#include "Media/BackgroundMediaPlayer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QUrl>

namespace {

int playerThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "media-player")
            ++n;
    }
    return n;
}

int play(const QString &video)
{
    auto *player = new BackgroundMediaPlayer;
    player->setSource(QUrl::fromLocalFile(video));
    player->play();
    const QDeadlineTimer deadline(60000);
    while (player->position() < 300 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    if (player->position() < 300)
        return 2;
    if (!player->hasAudioOutput())
        return 3;
    delete player;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 64;
    int code = 0;
    {
        QGuiApplication app(argc, argv);
        code = play(QString::fromLocal8Bit(argv[1]));
    }
    if (code == 0 && playerThreads() > 0)
        code = 4;
    return code;
}
