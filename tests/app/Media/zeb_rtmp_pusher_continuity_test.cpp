// The published sound is the microphone's sound without a break or a blemish: through the test
// kit's private PulseAudio to a real RTMP server, each recording is decoded and judged window by
// window against a fitted 440 Hz sine (ToneWindows.h), which shows every sample cut, repeated or
// replaced on the way, a seam where the start's stale sound was left out, and a tone that swells
// or wobbles for a tenth of a second where the AAC encoder starved a frame. Sources: the server's
// sine source, which hands over two seconds at a time; the pipe source that stands in for a sound
// card; and a pipe source fed 0.2 % faster than real time, whose clock runs ahead of ours as a
// sound card's may (in a minute as far as one 100 ppm fast in twenty).

#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"
#include "ToneWindows.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>


using State = ZebRtmpPusher::PublishState;

namespace {

constexpr int kRate = 16000;
constexpr double kPacketMs = 1024.0 * 1000.0 / kRate;
constexpr double kFrameMs = 1000.0 / 12.2;
constexpr double kRecordSeconds = 60;
// The encoder's start and the stream's end: the first and last tenth of a second of the tone are
// not judged.
constexpr double kEdgeSeconds = 0.1;

// One line of figures, and where the faults are.
std::string describe(const ToneWindows::Report &r)
{
    std::string text = QStringLiteral("%1 windows, %2 over the residual limit, residual median %3 largest %4 of the amplitude, "
                                      "amplitude at most %5x or 1/%5 of the typical, phase off its course by at most %6 us, "
                                      "phase steps at most %7 degrees, %8 faults")
                           .arg(r.windowsJudged)
                           .arg(r.windowsOverResidual)
                           .arg(r.medianResidual, 0, 'f', 4)
                           .arg(r.largestResidual, 0, 'f', 4)
                           .arg(r.largestAmplitudeRatio, 0, 'f', 3)
                           .arg(r.largestPhaseDeviationUs, 0, 'f', 1)
                           .arg(r.largestPhaseStepDegrees, 0, 'f', 1)
                           .arg(r.faults.size())
                           .toStdString();
    for (size_t i = 0; i < std::min<size_t>(r.faults.size(), 8); ++i) {
        const ToneWindows::Fault &f = r.faults[i];
        text += QStringLiteral("\n    at %1 s: residual %2, amplitude %3x, phase %4 us, step %5 degrees")
                    .arg(f.seconds, 0, 'f', 3)
                    .arg(f.residual, 0, 'f', 3)
                    .arg(f.amplitudeRatio, 0, 'f', 2)
                    .arg(f.phaseDeviationUs, 0, 'f', 1)
                    .arg(f.phaseStepDegrees, 0, 'f', 1)
                    .toStdString();
    }
    return text;
}

// `samples` with a fault put in at the middle: the measure must find each.
struct PutFault {
    const char *name;
    std::function<void(std::vector<qint16> &, size_t middle)> apply;
};

const std::vector<PutFault> &putFaults()
{
    static const std::vector<PutFault> faults{
        {"one sample cut out", [](std::vector<qint16> &s, size_t m) { s.erase(s.begin() + qsizetype(m)); }},
        {"one sample repeated", [](std::vector<qint16> &s, size_t m) { s.insert(s.begin() + qsizetype(m), s[m]); }},
        {"a swell to 1.4x for 110 ms",
         [](std::vector<qint16> &s, size_t m) {
             const size_t length = size_t(0.11 * kRate);
             for (size_t i = 0; i < length; ++i) {
                 const double gain = 1.0 + 0.2 * (1.0 - std::cos(2 * std::numbers::pi * double(i) / double(length)));
                 s[m + i] = qint16(std::clamp(double(s[m + i]) * gain, -32768.0, 32767.0));
             }
         }},
        {"the phase moved by 60 us and back over 110 ms",
         [](std::vector<qint16> &s, size_t m) {
             // Read at a time that runs ahead and comes back (linear interpolation).
             const size_t length = size_t(0.11 * kRate);
             const std::vector<qint16> original(s.begin() + qsizetype(m), s.begin() + qsizetype(m + length + 2));
             for (size_t i = 0; i < length; ++i) {
                 const double shift = 0.96 * 0.5 * (1.0 - std::cos(2 * std::numbers::pi * double(i) / double(length)));
                 const double x = double(i) + shift;
                 const auto j = size_t(x);
                 const double f = x - double(j);
                 s[m + i] = qint16(std::lround(double(original[j]) * (1 - f) + double(original[j + 1]) * f));
             }
         }},
    };
    return faults;
}

} // namespace

enum class Source { blocks, pipe, fastPipe };

struct SourceCase {
    Source source;
    const char *name;
};

class PublishedSoundContinuityTest : public testing::TestWithParam<SourceCase>
{
};

// A minute from the source: the tone whole in every window (no residual over 8 % of the
// amplitude, no swell, no slip or wobble of its phase, also where the start's stale sound was
// left out and where the resampling begins to follow the clock), sound for at least 99 % of the
// recording, nothing dropped, and the sound ends with the picture (within 100 ms). A recording
// with a fault is kept among the test's artifacts.
TEST_P(PublishedSoundContinuityTest, TheToneIsWhole)
{
    SKIP_UNLESS_MICROPHONE();
    const SourceCase &c = GetParam();
    QString error;
    FedPipeSource fed;
    QString deviceId; // empty: the system's default microphone (the pipe source)
    if (c.source == Source::blocks) {
        deviceId = QStringLiteral("orvalis_sine_blocks");
    } else if (c.source == Source::fastPipe) {
        ASSERT_TRUE(fed.load(&error)) << error.toStdString();
        deviceId = fed.name();
        fed.feed(1.002);
    }
    RtmpServer server;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<QtAudioDeviceProvider>();
    RecordingDelegate delegate;
    ZebRtmpPusher pusher(devices);
    pusher.setDelegate(&delegate);
    pusher.setFrameSource(whiteboardFrames());
    pusher.setup();
    if (!deviceId.isEmpty()) {
        ASSERT_TRUE(TestEnv::waitFor([&] {
            for (const AudioDeviceInfo &device : devices->audioDevices()) {
                if (device.uniqueID == deviceId)
                    pusher.setAudioDevice(device);
            }
            return pusher.currentAudioDevice() && pusher.currentAudioDevice()->uniqueID == deviceId;
        })) << "the sound server has no source " << deviceId.toStdString();
    }
    ASSERT_TRUE(pusher.currentAudioDevice());

    const QString key = QStringLiteral("whole%1").arg(QRandomGenerator::global()->generate());
    pusher.setCourse(courseWith(server.publishUrl(key)));
    pusher.publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000)) << server.errorLog().toStdString();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= kRecordSeconds; }, int(kRecordSeconds * 1000) + 60000))
        << allLogText().toStdString();
    pusher.stop(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }));
    const RtmpStreamStatistics stats = pusher.rtmpStream()->statistics();
    pusher.teardown();

    const auto soundEnd = [](const ProbeResult &r) { return r.lastPts(QStringLiteral("audio")) + qint64(kPacketMs); };
    const auto lastPicture = qint64(kRecordSeconds * 1000) - 1000;
    ProbeResult result;
    TestEnv::waitFor(
        [&] {
            result = probe(server.recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= lastPicture
                   && soundEnd(result) >= result.lastPts(QStringLiteral("video"));
        },
        10000);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const std::vector<qint16> sound = decodeAudio(server.recordedFile(key), kRate);
    ASSERT_GT(sound.size(), size_t((kRecordSeconds - 5) * kRate));
    const ToneWindows::Report tone = ToneWindows::judge(sound, kRate, 440.0, kEdgeSeconds);
    const double coverage = audioCoverage(result, kPacketMs);
    const double pictureEnd = double(result.lastPts(QStringLiteral("video"))) + kFrameMs;
    const double endGap = double(soundEnd(result)) - pictureEnd;
    std::printf("[ figures ] %s: %.1f s of sound, coverage %.2f %%, sound ends %+.0f ms from the picture, %llu samples "
                "dropped; the tone: %s\n",
                c.name, double(sound.size()) / kRate, 100.0 * coverage, endGap, (unsigned long long)stats.audioSamplesDropped,
                describe(tone).c_str());
    if (!tone.faults.empty()) {
        const QString kept = TestEnv::artifactsDir() + QStringLiteral("/continuity-%1.flv").arg(key);
        QFile::copy(server.recordedFile(key), kept);
        std::printf("[ figures ] the recording is kept as %s\n", qPrintable(kept));
    }
    EXPECT_EQ(stats.audioSamplesDropped, 0u);
    EXPECT_GE(coverage, 0.99);
    EXPECT_GT(tone.windowsJudged, size_t((kRecordSeconds - 5) * 400));
    EXPECT_LT(tone.silentLeadSeconds, 0.5);
    EXPECT_EQ(tone.windowsOverResidual, 0u);
    EXPECT_TRUE(tone.faults.empty()) << describe(tone);
    EXPECT_LE(std::abs(endGap), 100.0);

    // The measure itself finds each kind of fault put into this very recording, once.
    if (c.source == Source::pipe) {
        for (const PutFault &put : putFaults()) {
            SCOPED_TRACE(put.name);
            std::vector<qint16> changed = sound;
            put.apply(changed, changed.size() / 2);
            const ToneWindows::Report found = ToneWindows::judge(changed, kRate, 440.0, kEdgeSeconds);
            std::printf("[ figures ] the same with %s: %s\n", put.name, describe(found).c_str());
            EXPECT_EQ(found.faults.size(), tone.faults.size() + 1);
        }
    }
}

// The server's sine source hands over two seconds at a time; the pipe source stands in for a
// sound card; the fed pipe source's clock runs 0.2 % fast.
INSTANTIATE_TEST_SUITE_P(Sources, PublishedSoundContinuityTest,
                         testing::Values(SourceCase{Source::blocks, "source rendering 2 s blocks"},
                                         SourceCase{Source::pipe, "pipe source in real time"},
                                         SourceCase{Source::fastPipe, "pipe source 0.2 % fast"}),
                         [](const testing::TestParamInfo<SourceCase> &info) {
                             switch (info.param.source) {
                             case Source::blocks:
                                 return std::string("BlockSource");
                             case Source::pipe:
                                 return std::string("PipeSource");
                             case Source::fastPipe:
                                 return std::string("FastPipeSource");
                             }
                             return std::string();
                         });
