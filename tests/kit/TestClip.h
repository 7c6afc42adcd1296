#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// `seconds` of a 320x180 test picture at 25 frames a second (H.264) with a 440 Hz tone (AAC),
// made by the ffmpeg program; `output` holds the options of the output and, last, where it
// goes. `picture` is the lavfi source of the picture (a plain colour: "color=c=0xFF00FF").
// False with ffmpeg's complaint in `error` when that fails.
inline bool makeTestClip(int seconds, const QStringList &output, QString *error,
                         const QString &picture = QStringLiteral("testsrc"))
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     picture + (picture.contains(QLatin1Char('=')) ? QLatin1Char(':') : QLatin1Char('=')) +
                         QStringLiteral("size=320x180:rate=25:duration=%1").arg(seconds), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:v"),
                     QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                     QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), QStringLiteral("-y")};
    args += output;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}
