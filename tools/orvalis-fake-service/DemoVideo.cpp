#include "DemoVideo.h"

#include "HttpFixture.h"

#include <QFile>
#include <QProcess>

namespace DemoVideo {

QUrl start(HttpFixture &server, const QString &folder, QString *error)
{
    const QString path = folder + QStringLiteral("/demo-replay.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=640x360:rate=25:duration=20"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=20"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"),
                  QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-y"), path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg could not make the demo video: %1")
                     .arg(QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed());
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the demo video: %1").arg(file.errorString());
        return {};
    }
    if (!server.listen()) {
        *error = QStringLiteral("cannot serve the demo video");
        return {};
    }
    const QString route = QStringLiteral("/replay/demo-replay.mp4");
    server.serve(route, HttpFixture::Response(200, file.readAll(), "video/mp4"));
    return server.url(route);
}

} // namespace DemoVideo
