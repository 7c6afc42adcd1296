/*
 * Runs ffmpeg as a child process and turns its end into one call of the callback. A process that
 * ran reports through finished(), one that never started through errorOccurred(), and each path
 * deletes the process object. If the owner goes first, the connections go with it and the callback
 * is not called.
 */
#include "DemoVideo.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace DemoVideo {

void make(const QString &path, QObject *owner, std::function<void(const QString &error)> done)
{
    auto *ffmpeg = new QProcess(owner);
    const pid_t service = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ffmpeg->setChildProcessModifier([service] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The kernel signals only a parent's death that happens after prctl. If the parent died
        // earlier, the child already has another parent, which the comparison with the id taken
        // before the fork shows.
        if (::getppid() != service) // the service died before the line above
            ::_exit(1);
    });
    QObject::connect(ffmpeg, &QProcess::finished, owner, [ffmpeg, done](int exitCode, QProcess::ExitStatus status) {
        // The exit code means something only after a normal exit, so the status is tested first.
        const QString error = status != QProcess::NormalExit || exitCode != 0
                                  ? QStringLiteral("ffmpeg could not make the demo video: %1")
                                        .arg(QString::fromLocal8Bit(ffmpeg->readAllStandardError()).trimmed())
                                  : QString();
        // Deferred, because the object is still emitting the signal that led here and its output
        // was just read.
        ffmpeg->deleteLater();
        done(error);
    });
    QObject::connect(ffmpeg, &QProcess::errorOccurred, owner, [ffmpeg, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash also ends with finished()
        ffmpeg->deleteLater();
        done(QStringLiteral("cannot start ffmpeg: %1").arg(ffmpeg->errorString()));
    });
    // Started after both connections are made, so no outcome is missed. The log level keeps stderr
    // to errors, which become the error text, and faststart puts the index at the front of the
    // file so that playback can begin before all of it is loaded.
    ffmpeg->start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc=size=640x360:rate=25:duration=%1").arg(kSeconds), QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(kSeconds),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                   QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-y"), path});
}

} // namespace DemoVideo
