// The program quits right after a live's publisher was stopped: the recording still ends with
// its sound, as the publisher sends its last sound before it lets the stream go. Through the
// program's own main (orvalisMain, in publish_exit_program) and a real RTMP server.
#include "RtmpServer.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Where each kind of stream of a recording ends, in seconds.
struct StreamEnds {
    double audio = -1;
    double video = -1;
};

std::optional<StreamEnds> streamEnds(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=codec_type,pts_time,duration_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), file});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return std::nullopt;
    StreamEnds ends;
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 3)
            continue;
        const double end = f.at(1).toDouble() + f.at(2).toDouble();
        double &kind = f.at(0) == "audio" ? ends.audio : ends.video;
        kind = std::max(kind, end);
    }
    return ends;
}

} // namespace

TEST(PublishExit, AQuitRightAfterTheStopLetsTheRecordingEndWithItsSound)
{
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    qputenv("ORVALIS_SERVICE_URL", "ws://127.0.0.1:1/");
    qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
    qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The sound's last moments may or may not be on their way when the program ends: a few runs.
    constexpr int kRuns = 3;
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << " of " << kRuns);
        const QString key = QStringLiteral("quit%1").arg(QRandomGenerator::global()->generate());
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/publish_exit_program"),
                      {server.publishUrl(key)});
        ASSERT_TRUE(program.waitForFinished(90000)) << "the program did not end";
        const QByteArray output = program.readAllStandardOutput();
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(program.exitCode(), 0) << output.constData();
        ASSERT_TRUE(output.contains("stopped")) << output.constData();

        // The server closes the recording once the client has gone.
        std::optional<StreamEnds> ends;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            ends = streamEnds(server.recordedFile(key));
            return ends && ends->audio > 0 && ends->video > 0;
        })) << server.errorLog().toStdString();
        EXPECT_GT(ends->video, 3.5);
        // The last frame lasts a twelfth of a second; the sound reaches into it.
        EXPECT_GE(ends->audio, ends->video - 0.15) << "sound ends at " << ends->audio << " s, picture at " << ends->video << " s";
    }
}
