// The publisher with the system's microphone through a real sound server (the test kit's
// private PulseAudio, whose default source is a 440 Hz sine), to a real RTMP server; the
// recording the server writes is read back with ffprobe and ffmpeg.

#include "PusherTestKit.h"
#include "QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "RtmpStream.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using State = ZebRtmpPusher::PublishState;

namespace {

constexpr int kRate = 16000;

#define SKIP_UNLESS_MICROPHONE()                                                                                       \
    ORVALIS_SKIP_UNLESS(!QMediaDevices::defaultAudioInput().isNull(),                                                  \
                        "a sound server with a microphone (tests/support/pulse-session.sh)")

} // namespace

// Every second of the microphone reaches the recording, as the tone it is, while the picture
// keeps its pace: nothing is dropped on the way, the sound has no hole, the tone is there from
// start to end and no frame is far from the one before. From a microphone that hands over
// small periods the sound covers the whole recording and the picture never waits longer than
// three frame periods; a source that renders two seconds at a time (a virtual device) can
// only be that late, loses nothing either, and the picture follows its clock, learnt only
// at its first block, with one step of less than half a second at most.
TEST(PublishedSoundTest, TheMicrophoneReachesTheRecordingWhole)
{
    SKIP_UNLESS_MICROPHONE();
    struct Case {
        const char *name;
        QString deviceId; // empty: the system's default microphone
        bool coversWholeRecording;
        qint64 largestVideoGapMs;
    };
    constexpr qint64 kFramePeriodMs = 1000 / 12;
    const std::vector<Case> cases{
        {"microphone", QString(), true, 3 * kFramePeriodMs},
        {"source rendering 2 s blocks", QStringLiteral("orvalis_sine_blocks"), false, 500},
    };
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<QtAudioDeviceProvider>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        ZebRtmpPusher pusher(devices);
        pusher.setDelegate(&delegate);
        pusher.setFrameSource(whiteboardFrames());
        pusher.setup();
        if (!c.deviceId.isEmpty()) {
            for (const AudioDeviceInfo &device : devices->audioDevices()) {
                if (device.uniqueID == c.deviceId)
                    pusher.setAudioDevice(device);
            }
            ASSERT_TRUE(pusher.currentAudioDevice() && pusher.currentAudioDevice()->uniqueID == c.deviceId)
                << "the sound server has no source " << c.deviceId.toStdString();
        }
        ASSERT_TRUE(pusher.currentAudioDevice());

        const QString key = QStringLiteral("sound%1").arg(QRandomGenerator::global()->generate());
        pusher.setCourse(courseWith(server.publishUrl(key)));
        pusher.publish(nullptr, nullptr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return pusher.state() == State::start; }, 15000)) << server.errorLog().toStdString();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 20.0; }, 60000)) << allLogText().toStdString();
        const RtmpStreamStatistics stats = pusher.rtmpStream()->statistics();
        pusher.stop(false);
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }, 5000));
        pusher.teardown();

        ProbeResult result;
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                result = probe(server.recordedFile(key));
                return result.ok && result.lastPts(QStringLiteral("video")) >= 19000;
            },
            15000))
            << result.error.toStdString();

        EXPECT_EQ(stats.audioSamplesDropped, 0u);
        const double packetMs = 1024.0 * 1000.0 / kRate;
        EXPECT_LE(largestGap(result, QStringLiteral("audio")), qint64(2 * packetMs));
        if (c.coversWholeRecording) {
            EXPECT_GE(audioCoverage(result, packetMs), 0.95);
        }
        EXPECT_LE(largestGap(result, QStringLiteral("video")), c.largestVideoGapMs);

        const std::vector<qint16> sound = decodeAudio(server.recordedFile(key), kRate);
        const double soundSeconds = double(result.lastPts(QStringLiteral("audio"))) / 1000.0;
        EXPECT_GE(double(sound.size()) / kRate, 0.95 * soundSeconds);
        // The tone in every quarter second, apart from the encoder's first frames.
        const size_t window = kRate / 4;
        int windows = 0, tone = 0;
        for (size_t at = kRate / 10; at + window <= sound.size(); at += window) {
            ++windows;
            tone += toneShare(sound.data() + at, window, kRate, 440.0) > 0.5 ? 1 : 0;
        }
        ASSERT_GT(windows, 0);
        EXPECT_GE(double(tone) / windows, 0.95) << tone << " of " << windows << " quarter seconds hold the tone";
    }
}
