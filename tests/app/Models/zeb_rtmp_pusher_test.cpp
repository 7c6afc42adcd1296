// The publisher against a real RTMP server (nginx with its RTMP module, started here).

#include "PusherTestKit.h"
#include "RtmpServer.h"
#include "TestEnv.h"
#include "ToneAudioDeviceProvider.h"
#include "ZNFileLog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <gtest/gtest.h>

using State = ZebRtmpPusher::PublishState;
using Cause = ZebRtmpPusher::ReconnectType;

namespace {

// One server serves the whole suite, while each test gets a fresh pusher, device provider and
// delegate. Recordings stay apart because each test publishes under its own random key.
class RtmpPublishTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new RtmpServer;
        QString error;
        // A failed start is kept here and reported by SetUp, so each test fails with the server's
        // own message. An empty startError means the server is up.
        if (!server->start(&error))
            startError = error;
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        pusher = std::make_unique<ZebRtmpPusher>(devices);
        pusher->setDelegate(&delegate);
        pusher->setFrameSource(whiteboardFrames());
        pusher->setup();
    }
    void TearDown() override
    {
        // The pusher is null when SetUp stopped at its assertion, since TearDown still runs after
        // a fatal failure there.
        if (pusher)
            pusher->teardown();
        pusher.reset();
    }

    static QString uniqueKey()
    {
        return QStringLiteral("lesson%1").arg(QRandomGenerator::global()->generate());
    }

    static inline RtmpServer *server = nullptr;
    static inline QString startError;
    std::shared_ptr<ToneAudioDeviceProvider> devices = std::make_shared<ToneAudioDeviceProvider>();
    RecordingDelegate delegate;
    // Declared after the delegate, so it would be destroyed first even without the reset in
    // TearDown; the pusher holds a plain pointer to that delegate.
    std::unique_ptr<ZebRtmpPusher> pusher;
};

QString allLogText()
{
    // Flushes the log before reading, so that the latest lines are in the files. A file that
    // cannot be opened is skipped.
    ZNFileLog::standard().synchronizeFile();
    QString text;
    for (const QString &path : ZNFileLog::standard().logFiles()) {
        QFile file(ZNFileLog::standard().logDirPath() + QLatin1Char('/') + path);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace

TEST_F(RtmpPublishTest, PublishesH264AndAacThatTheServerRecords)
{
    const QString key = uniqueKey();
    pusher->setCoursePublishUrl(server->publishUrl(key));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return pusher->state() == State::start; }, 15000)) << server->errorLog().toStdString();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 6.0; }, 30000))
        << allLogText().toStdString() << server->errorLog().toStdString();
    pusher->stop(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }, 5000));

    ProbeResult result;
    // The file is probed again until its last video time reaches 5500 ms, because the server may
    // still be writing it after the stop. That allows half a second less than the 6 s waited for
    // above.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            result = probe(server->recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= 5500;
        },
        15000))
        << result.error.toStdString();

    EXPECT_EQ(result.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(result.video.value(QStringLiteral("profile")).toString(), QStringLiteral("High"));
    EXPECT_EQ(result.video.value(QStringLiteral("width")).toInt(), 1280);
    EXPECT_EQ(result.video.value(QStringLiteral("height")).toInt(), 720);
    EXPECT_EQ(result.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(result.audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));

    // Strictly increasing times per stream; a key frame first and then at most 5 s apart.
    std::map<QString, qint64> lastDts;
    qint64 lastKey = -1;
    int videoPackets = 0, audioPackets = 0;
    for (const ProbedPacket &p : result.packets) {
        // The first packet of a type has nothing to compare with: lastDts[p.type] would create a
        // 0, and a first time of 0 would fail the strict comparison.
        if (lastDts.count(p.type)) {
            EXPECT_GT(p.dtsMs, lastDts[p.type]) << p.type.toStdString();
        }
        lastDts[p.type] = p.dtsMs;
        if (p.type != QLatin1String("video")) {
            ++audioPackets;
            continue;
        }
        if (videoPackets++ == 0) {
            EXPECT_TRUE(p.key) << "the first video packet is a key frame";
        }
        if (p.key) {
            if (lastKey >= 0) {
                EXPECT_LE(p.ptsMs - lastKey, 5000);
            }
            lastKey = p.ptsMs;
        } else {
            // Checking the frames between key frames also catches a missing key frame at the end.
            // With the last key at 0 ms, a plain frame at 5083 ms fails even if no key follows.
            EXPECT_LE(p.ptsMs - lastKey, 5000) << "no key frame for more than 5 s";
        }
    }
    // About 12 frames and 15.6 AAC frames a second were published for 6 s.
    EXPECT_GT(videoPackets, 40);
    // 16000 / 1024 gives 15.6 frames a second, so 6 s hold about 93; 60 leaves room for a slow
    // start.
    EXPECT_GT(audioPackets, 60);

    // The whole sequence is compared, so a reconnect or a repeated state fails the test too.
    const std::vector<State> expected{State::connect, State::start, State::stop};
    EXPECT_EQ(delegate.states, expected);

    const QString log = allLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("click state stop"))) << log.toStdString();
    EXPECT_FALSE(log.contains(key)) << "the stream name reached the log";
}
