// The publisher with the system's microphone through a real sound server (the test kit's
// private PulseAudio, whose default source is a 440 Hz sine), to a real RTMP server; the
// recording the server writes is read back with ffprobe and ffmpeg.

#include "LoopStall.h"
#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <fcntl.h>
#include <unistd.h>

using State = ZebRtmpPusher::PublishState;

namespace {

constexpr int kRate = 16000;

} // namespace

// Every second of the microphone reaches the recording, as the tone it is, while the picture
// keeps its pace: nothing is dropped on the way, the sound has no hole, the tone is there from
// start to end and no frame is far from the one before. The sound covers the whole recording
// and ends with the picture, in a live and again after it was stopped and started again (a
// pause and its resume), also from a source that renders two seconds at a time (a virtual
// device), whose last block comes after the stop. From a microphone that hands over small
// periods the picture never waits longer than three frame periods; from the two-second
// source it follows the source's clock, learnt only at its first block, with one step of less
// than half a second at most.
TEST(PublishedSoundTest, TheMicrophoneReachesTheRecordingWhole)
{
    SKIP_UNLESS_MICROPHONE();
    struct Case {
        const char *name;
        QString deviceId; // empty: the system's default microphone
        qint64 largestVideoGapMs;
    };
    constexpr qint64 kFramePeriodMs = 1000 / 12;
    const std::vector<Case> cases{
        {"microphone", QString(), 3 * kFramePeriodMs},
        {"source rendering 2 s blocks", QStringLiteral("orvalis_sine_blocks"), 500},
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

        int windows = 0, tone = 0;
        for (const char *part : {"first live", "after a resume"}) {
            SCOPED_TRACE(part);
            const QString key = QStringLiteral("sound%1").arg(QRandomGenerator::global()->generate());
            pusher.setCourse(courseWith(server.publishUrl(key)));
            delegate.states.clear();
            delegate.lastDuration = 0;
            // The picture is made on the interface thread: a frame comes late when that thread
            // does not run, which a failure below reports beside the gap.
            LoopStall stall;
            pusher.publish(nullptr, nullptr);
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000))
                << server.errorLog().toStdString();
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 10.0; }, 60000))
                << allLogText().toStdString();
            pusher.stop(false);
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }));
            const RtmpStreamStatistics stats = pusher.rtmpStream()->statistics();
            const qint64 longestStallMs = stall.longestMs;

            // The stream's last sound may reach the server after the stop.
            const double packetMs = 1024.0 * 1000.0 / kRate;
            const auto soundEnd = [&](const ProbeResult &r) {
                return r.lastPts(QStringLiteral("audio")) + qint64(packetMs);
            };
            ProbeResult result;
            TestEnv::waitFor(
                [&] {
                    result = probe(server.recordedFile(key));
                    return result.ok && result.lastPts(QStringLiteral("video")) >= 9000
                           && soundEnd(result) >= result.lastPts(QStringLiteral("video")) - 200;
                },
                10000);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            ASSERT_GE(result.lastPts(QStringLiteral("video")), 9000);

            EXPECT_EQ(stats.audioSamplesDropped, 0u);
            EXPECT_LE(largestGap(result, QStringLiteral("audio")), qint64(2 * packetMs));
            EXPECT_GE(audioCoverage(result, packetMs), 0.95);
            // The picture follows the sound's clock within a tenth of a second.
            const qint64 lastVideo = result.lastPts(QStringLiteral("video"));
            EXPECT_GE(soundEnd(result), lastVideo - 200)
                << "the sound ends at " << soundEnd(result) << " ms, the picture at " << lastVideo;
            qint64 gapEnd = -1, lastDts = -1, gap = 0;
            for (const ProbedPacket &p : result.packets) {
                if (p.type != QLatin1String("video"))
                    continue;
                if (lastDts >= 0 && p.dtsMs - lastDts > gap) {
                    gap = p.dtsMs - lastDts;
                    gapEnd = p.dtsMs;
                }
                lastDts = p.dtsMs;
            }
            EXPECT_LE(gap, c.largestVideoGapMs)
                << "the largest gap ends at " << gapEnd << " ms of the picture; the interface thread's longest "
                << "stall was " << longestStallMs << " ms; " << stats.framesDropped << " of " << stats.framesHanded
                << " frames were dropped before the encoder";

            const std::vector<qint16> sound = decodeAudio(server.recordedFile(key), kRate);
            const double soundSeconds = double(result.lastPts(QStringLiteral("audio"))) / 1000.0;
            EXPECT_GE(double(sound.size()) / kRate, 0.95 * soundSeconds);
            // The tone in every quarter second, apart from the encoder's first frames.
            const size_t window = kRate / 4;
            for (size_t at = kRate / 10; at + window <= sound.size(); at += window) {
                ++windows;
                tone += toneShare(sound.data() + at, window, kRate, 440.0) > 0.5 ? 1 : 0;
            }
        }
        // Counted over both recordings together (some eighty quarter seconds).
        ASSERT_GT(windows, 0);
        EXPECT_GE(double(tone) / windows, 0.95) << tone << " of " << windows << " quarter seconds hold the tone";
        pusher.teardown();
    }
}

// A source that nobody read for a while (a virtual device fed by a program, say) hands over
// everything it held as soon as it is recorded again, far faster than real time and over many
// reads. That sound is from before the start: the stream begins at the start all the same,
// with the picture and the sound of that moment, and nothing of what follows is lost.
TEST(PublishedSoundTest, SoundHeldFromBeforeTheStartIsNotPublished)
{
    SKIP_UNLESS_MICROPHONE();
    constexpr int kHeldSeconds = 10;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("held"));
    const QString sourceName = QStringLiteral("orvalis_held%1").arg(QCoreApplication::applicationPid());
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                          QStringLiteral("source_name=") + sourceName, QStringLiteral("file=") + fifo,
                                          QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(kRate),
                                          QStringLiteral("channels=1")});
    ASSERT_TRUE(pactl.waitForFinished(10000) && pactl.exitCode() == 0) << pactl.readAllStandardError().toStdString();
    const QString module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    const auto unload = qScopeGuard([&] { QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}); });

    // A program feeds the source in real time, and owes it what the source did not take while
    // nobody recorded: it makes that up as fast as the pipe takes it (a quarter of a second a
    // turn), so the held sound arrives over many reads once the recording starts.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    qint64 written = 0; // samples of the tone, its phase running on
    std::vector<qint16> tone;
    QElapsedTimer clock;
    clock.start();
    const auto feed = [&] {
        const qint64 owed = qint64(kHeldSeconds) * kRate + clock.elapsed() * kRate / 1000 - written;
        tone.resize(size_t(std::clamp<qint64>(owed, 0, kRate / 4)));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = qint16(12000 * std::sin(2 * std::numbers::pi * 440.0 * double(written + qint64(i)) / kRate));
        const ssize_t n = tone.empty() ? 0 : ::write(fd, tone.data(), tone.size() * sizeof(qint16));
        written += n > 0 ? n / qint64(sizeof(qint16)) : 0;
    };
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, feed);
    feeder.start(10);

    auto devices = std::make_shared<QtAudioDeviceProvider>();
    std::optional<AudioDeviceInfo> held;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        for (const AudioDeviceInfo &device : devices->audioDevices()) {
            if (device.uniqueID == sourceName)
                held = device;
        }
        return held.has_value();
    }));
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    RecordingDelegate delegate;
    ZebRtmpPusher pusher(devices);
    pusher.setDelegate(&delegate);
    pusher.setFrameSource(whiteboardFrames());
    pusher.setup();
    pusher.setAudioDevice(held);
    ASSERT_TRUE(pusher.currentAudioDevice() && pusher.currentAudioDevice()->uniqueID == sourceName);

    const QString key = QStringLiteral("held%1").arg(QRandomGenerator::global()->generate());
    pusher.setCourse(courseWith(server.publishUrl(key)));
    pusher.publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000)) << server.errorLog().toStdString();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 8.0; }, 30000)) << allLogText().toStdString();
    const RtmpStreamStatistics stats = pusher.rtmpStream()->statistics();
    pusher.stop(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }));
    pusher.teardown();

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            result = probe(server.recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= 7000;
        },
        15000))
        << result.error.toStdString();
    qint64 firstVideo = -1, firstAudio = -1;
    for (const ProbedPacket &p : result.packets) {
        qint64 &first = p.type == QLatin1String("video") ? firstVideo : firstAudio;
        if (first < 0)
            first = p.ptsMs;
    }
    EXPECT_EQ(stats.audioSamplesDropped, 0u);
    EXPECT_LT(firstAudio, 1000) << "the sound begins " << firstAudio << " ms into the stream";
    EXPECT_LT(firstVideo, 1000) << "the picture begins " << firstVideo << " ms into the stream";
    EXPECT_GE(audioCoverage(result, 1024.0 * 1000.0 / kRate), 0.95);
    EXPECT_LE(largestGap(result, QStringLiteral("video")), 3 * 1000 / 12);
}
