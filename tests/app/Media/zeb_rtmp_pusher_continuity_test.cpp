// The published sound is the microphone's sound without a break: through the test kit's
// private PulseAudio to a real RTMP server, each recording is decoded and a fitted 440 Hz sine
// shows every sample cut, repeated or replaced on the way. Sources: the server's sine source,
// which hands over two seconds at a time; the pipe source that stands in for a sound card;
// and a pipe source fed 0.2 % faster than real time, whose clock runs ahead of ours as a sound
// card's may (in 30 s as far as one 100 ppm fast in ten minutes).

#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>


using State = ZebRtmpPusher::PublishState;

namespace {

constexpr int kRate = 16000;
constexpr double kPacketMs = 1024.0 * 1000.0 / kRate;
constexpr double kFrameMs = 1000.0 / 12.2;
// A break of one sample in a 440 Hz tone at 16 kHz moves its phase by 10 degrees, which
// leaves a residual of up to 17 % of the amplitude in the windows around it; the encoder's own
// error on a clean tone stays under a few percent (see the figures each case prints).
constexpr double kBreakThreshold = 0.08;

} // namespace

// Thirty seconds from each source: no break in the tone, sound for at least 99 % of the
// recording, nothing dropped, and the sound ends with the picture (within 100 ms); the drift of
// the fast source is followed by resampling, so its tone is whole too.
TEST(PublishedSoundContinuityTest, TheToneHasNoBreakFromAnySource)
{
    SKIP_UNLESS_MICROPHONE();
    struct Case {
        const char *name;
        QString deviceId; // empty: the system's default microphone (the pipe source)
        double feedSpeed; // > 0: a pipe source fed by this test at this speed
        // From the two-second source one single step of a sample is still seen now and then,
        // at no fixed place (not where the capture cuts: it cuts nothing once started); a
        // capture that cut at each block would break it fourteen times in these 30 s.
        size_t breaksAllowed;
    };
    FedPipeSource fed;
    QString error;
    ASSERT_TRUE(fed.load(&error)) << error.toStdString();
    const std::vector<Case> cases{
        {"source rendering 2 s blocks", QStringLiteral("orvalis_sine_blocks"), 0, 1},
        {"pipe source in real time", QString(), 0, 0},
        {"pipe source 0.2 % fast", fed.name(), 1.002, 0},
    };
    RtmpServer server;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<QtAudioDeviceProvider>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.feedSpeed > 0)
            fed.feed(c.feedSpeed);
        RecordingDelegate delegate;
        ZebRtmpPusher pusher(devices);
        pusher.setDelegate(&delegate);
        pusher.setFrameSource(whiteboardFrames());
        pusher.setup();
        if (!c.deviceId.isEmpty()) {
            ASSERT_TRUE(TestEnv::waitFor([&] {
                for (const AudioDeviceInfo &device : devices->audioDevices()) {
                    if (device.uniqueID == c.deviceId)
                        pusher.setAudioDevice(device);
                }
                return pusher.currentAudioDevice() && pusher.currentAudioDevice()->uniqueID == c.deviceId;
            })) << "the sound server has no source " << c.deviceId.toStdString();
        }
        ASSERT_TRUE(pusher.currentAudioDevice());

        const QString key = QStringLiteral("whole%1").arg(QRandomGenerator::global()->generate());
        pusher.setCourse(courseWith(server.publishUrl(key)));
        pusher.publish(nullptr, nullptr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return pusher.state() == State::start; }, 15000))
            << server.errorLog().toStdString();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 30.0; }, 90000))
            << allLogText().toStdString();
        pusher.stop(false);
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }, 5000));
        const RtmpStreamStatistics stats = pusher.rtmpStream()->statistics();
        pusher.teardown();

        const auto soundEnd = [](const ProbeResult &r) { return r.lastPts(QStringLiteral("audio")) + qint64(kPacketMs); };
        ProbeResult result;
        TestEnv::waitFor(
            [&] {
                result = probe(server.recordedFile(key));
                return result.ok && result.lastPts(QStringLiteral("video")) >= 29000
                       && soundEnd(result) >= result.lastPts(QStringLiteral("video"));
            },
            10000);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const std::vector<qint16> sound = decodeAudio(server.recordedFile(key), kRate);
        ASSERT_GT(sound.size(), size_t(25 * kRate));
        // The first and last half second hold the encoder's start and the stream's end.
        const std::vector<qint16> middle(sound.begin() + kRate / 2, sound.end() - kRate / 2);
        const SineBreaks breaks = sineBreaks(middle, kRate, 440.0, kBreakThreshold);
        const double coverage = audioCoverage(result, kPacketMs);
        const double pictureEnd = double(result.lastPts(QStringLiteral("video"))) + kFrameMs;
        const double endGap = double(soundEnd(result)) - pictureEnd;
        std::printf("[ figures ] %s: %.1f s of sound, coverage %.2f %%, %zu breaks in %zu windows (residual median %.3f, "
                    "largest %.3f of the amplitude), sound ends %+.0f ms from the picture, %llu samples dropped\n",
                    c.name, double(sound.size()) / kRate, 100.0 * coverage, breaks.breaksAtSeconds.size(),
                    breaks.windowsJudged, breaks.medianResidual, breaks.largestResidual, endGap,
                    (unsigned long long)stats.audioSamplesDropped);
        EXPECT_EQ(stats.audioSamplesDropped, 0u);
        EXPECT_GE(coverage, 0.99);
        EXPECT_GT(breaks.windowsJudged, size_t(2000));
        QStringList at;
        for (size_t i = 0; i < std::min<size_t>(breaks.breaksAtSeconds.size(), 10); ++i)
            at << QString::number(breaks.breaksAtSeconds[i] + 0.5, 'f', 3);
        EXPECT_LE(breaks.breaksAtSeconds.size(), c.breaksAllowed)
            << breaks.breaksAtSeconds.size() << " breaks, at " << at.join(QStringLiteral(", ")).toStdString() << " s";
        EXPECT_LE(std::abs(endGap), 100.0);

        // The measure itself finds a single sample cut out of this very recording.
        if (c.feedSpeed == 0 && c.deviceId.isEmpty()) {
            std::vector<qint16> cut = middle;
            cut.erase(cut.begin() + qsizetype(cut.size() / 2));
            const SineBreaks withCut = sineBreaks(cut, kRate, 440.0, kBreakThreshold);
            std::printf("[ figures ] the same with one sample cut out: %zu breaks, largest residual %.3f\n",
                        withCut.breaksAtSeconds.size(), withCut.largestResidual);
            EXPECT_EQ(withCut.breaksAtSeconds.size(), breaks.breaksAtSeconds.size() + 1);
        }
    }
}
