/*
 * Runs the ffmpeg and ffprobe programs as child processes to make short test media and to inspect
 * media files. The two file makers build an argument list and hand it to one runner, which blocks
 * until the program ends. Reading back goes through ffprobe's JSON, split into container, video
 * and audio objects, or through a single frame saved as PNG and loaded again. Nothing is kept
 * between calls except the files on disk.
 */
#pragma once

// Helpers for the recording tests: media files made by the ffmpeg program and read back
// by ffprobe, independent of the code under test.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace MediaTestKit {

// Runs ffmpeg with `args`; true on success.
inline bool ffmpeg(const QStringList &args)
{
    QProcess process;
    // -y lets a repeated call replace its earlier output; without it ffmpeg will not simply
    // overwrite an existing file.
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                        QStringLiteral("-y")} + args);
    // The wait is at most 60 s and is also false when the program cannot start. The exit code
    // counts only after a normal exit, so a crash is a failure too.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An MP4 of `seconds` with a test picture (H.264) and, when `audio`, a tone (AAC).
inline bool makeMp4(const QString &path, double seconds, bool audio = true)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=160x120:rate=15")};
    if (audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=22050");
    // Both generated inputs are endless, so -t, placed after them as an output option, is what
    // ends the file. The baseline profile needs 4:2:0 pixels, hence the explicit format for the
    // RGB test picture.
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-profile:v") << QStringLiteral("baseline") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    if (audio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << path;
    return ffmpeg(args);
}

// An ADTS AAC file of `seconds` of tone.
inline bool makeAac(const QString &path, double seconds)
{
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=330:sample_rate=22050"), QStringLiteral("-t"),
                   QString::number(seconds), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
}

struct Probe {
    bool ok = false;
    QJsonObject format;
    QJsonObject video;
    QJsonObject audio;
    double duration() const { return format.value(QStringLiteral("duration")).toString().toDouble(); }
    double startOf(const QJsonObject &stream) const
    {
        return stream.value(QStringLiteral("start_time")).toString().toDouble();
    }
};

inline Probe probe(const QString &file)
{
    Probe result;
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                   QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), file});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return result;
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    result.format = root.value(QStringLiteral("format")).toObject();
    for (const QJsonValue &s : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        // The first stream of each type is kept; later ones are ignored.
        if (type == QLatin1String("video") && result.video.isEmpty())
            result.video = stream;
        else if (type == QLatin1String("audio") && result.audio.isEmpty())
            result.audio = stream;
    }
    // Set even when no stream was found, so a missing track shows as an empty object.
    result.ok = true;
    return result;
}

// The frame at `seconds` decoded by ffmpeg, as an image.
inline QImage decodeFrame(const QString &file, double seconds, const QString &scratchDir)
{
    const QString png = QDir(scratchDir).filePath(QStringLiteral("frame.png"));
    // With -ss before -i ffmpeg seeks in the input rather than decoding everything up to that
    // time. Each call with the same folder reuses frame.png.
    if (!ffmpeg({QStringLiteral("-ss"), QString::number(seconds), QStringLiteral("-i"), file,
                 QStringLiteral("-frames:v"), QStringLiteral("1"), png}))
        return {};
    return QImage(png);
}

} // namespace MediaTestKit
