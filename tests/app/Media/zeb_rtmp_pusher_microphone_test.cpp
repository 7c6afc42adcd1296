// The publisher with the system's microphone through the test kit's private PulseAudio, to a
// real RTMP server: a microphone that gives no sound ends the publish and is kept only while it
// is listed, a sound server that stops answering never holds the interface thread, a stop whose
// publisher goes at once still sends the end of its stream, and a microphone that outlives the
// application object closes on its thread.

#include "LoopStall.h"
#include "OwnSoundServer.h"
#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "Media/QtAudioInput.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using State = ZebRtmpPusher::PublishState;

namespace {

// An input whose start fails at once: the publish hears of it in the turn after its start.
class UnstartableInput : public AudioInput
{
public:
    bool start(int, Sink, Failure) override { return false; }
    void stop() override {}
};

// The microphones of the sound server that `keep` lets through; a device once seen may be
// kept after it went (`keepGone`), so that it is listed and offered while it cannot open,
// and each may be handed out as an input that cannot start (`unstartable`).
class ChosenDevices : public AudioDeviceProvider
{
public:
    ChosenDevices(std::function<bool(const QString &id)> keep, bool keepGone, bool unstartable = false)
        : m_keep(std::move(keep)), m_keepGone(keepGone), m_unstartable(unstartable)
    {
    }
    QList<AudioDeviceInfo> audioDevices() const override
    {
        QList<AudioDeviceInfo> list;
        for (const QAudioDevice &device : known())
            list.append({QString::fromUtf8(device.id()), device.description()});
        return list;
    }
    std::optional<AudioDeviceInfo> defaultAudioDevice() const override
    {
        const QList<AudioDeviceInfo> list = audioDevices();
        return list.isEmpty() ? std::nullopt : std::optional<AudioDeviceInfo>(list.first());
    }
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &info) override
    {
        for (const QAudioDevice &device : known()) {
            if (QString::fromUtf8(device.id()) != info.uniqueID)
                continue;
            if (m_unstartable)
                return std::make_unique<UnstartableInput>();
            return std::make_unique<QtAudioInput>(device);
        }
        return nullptr;
    }

private:
    QList<QAudioDevice> known() const
    {
        QList<QAudioDevice> present;
        for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
            if (m_keep(QString::fromUtf8(device.id())))
                present.append(device);
        }
        if (!m_keepGone)
            return present;
        for (const QAudioDevice &device : present) {
            if (std::none_of(m_seen.begin(), m_seen.end(), [&](const QAudioDevice &d) { return d.id() == device.id(); }))
                m_seen.append(device);
        }
        return m_seen;
    }

    std::function<bool(const QString &)> m_keep;
    bool m_keepGone;
    bool m_unstartable;
    mutable QList<QAudioDevice> m_seen;
};

} // namespace

// A microphone that gives no sound ends the publish as failed, instead of a live that runs on
// silent. While it is listed it stays the publisher's microphone, and each later publish tries
// it again (the live is told its microphone is being dealt with, not that there is none); once
// it has left the list the publisher has none, and a publish fails as it is asked. The failure
// may come in the very turn after the start, so the states are read from what the delegate was
// told.
TEST(PublisherMicrophoneTest, AMicrophoneWithoutSoundEndsThePublish)
{
    SKIP_UNLESS_MICROPHONE();
    enum class Source {
        goneBeforePublish,  // listed, but gone from the server before the publish
        failsAsItStarts,    // listed and present, but its start fails at once
        unloadedDuringLive, // the only source, unloaded while the live runs
    };
    struct Case {
        const char *name;
        Source source;
        bool listed; // the source is still listed when the publish fails
    };
    const std::vector<Case> cases{
        {"a source that cannot be opened", Source::goneBeforePublish, true},
        {"a source whose start fails at once", Source::failsAsItStarts, true},
        {"the only source unloaded during the live", Source::unloadedDuringLive, false},
    };
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FedPipeSource fed;
        ASSERT_TRUE(fed.load(&error)) << error.toStdString();
        fed.feed(1.0);
        const QString id = fed.name();
        auto devices = std::make_shared<ChosenDevices>([id](const QString &d) { return d == id; },
                                                       c.source == Source::goneBeforePublish,
                                                       c.source == Source::failsAsItStarts);
        ASSERT_TRUE(TestEnv::waitFor([&] { return devices->defaultAudioDevice().has_value(); }));
        if (c.source == Source::goneBeforePublish) {
            fed.unload();
            ASSERT_TRUE(TestEnv::waitFor([&] {
                const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
                return std::none_of(inputs.begin(), inputs.end(),
                                    [&](const QAudioDevice &d) { return QString::fromUtf8(d.id()) == id; });
            }));
        }
        RecordingDelegate delegate;
        ZebRtmpPusher pusher(devices);
        pusher.setDelegate(&delegate);
        pusher.setFrameSource(whiteboardFrames());
        pusher.setup();
        ASSERT_TRUE(pusher.currentAudioDevice());
        pusher.setCourse(courseWith(server.publishUrl(QStringLiteral("mic%1").arg(QRandomGenerator::global()->generate()))));
        pusher.publish(nullptr, nullptr);
        if (c.source == Source::unloadedDuringLive) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 2.0; }, 15000));
            ASSERT_GT(pusher.rtmpStream()->statistics().audioSamplesHanded, 0u);
            fed.unload();
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000)) << allLogText().toStdString();
        // The publish started, then failed for the microphone, not for the connection.
        EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start, State::failed}));
        ASSERT_EQ(delegate.microphoneAtFailure.size(), 1u);
        EXPECT_EQ(delegate.microphoneAtFailure.front(), c.listed) << "whether the publisher kept its microphone";
        // The live is told that its microphone is being dealt with, not the network.
        if (c.listed) {
            EXPECT_EQ(delegate.failureCauses.front(), ZebRtmpPusher::ReconnectType::audioChanged);
        }
        delegate.states.clear();
        pusher.publish(nullptr, nullptr);
        if (c.listed) {
            // Tried again, and failing again for its microphone before anything is published.
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000)) << allLogText().toStdString();
            EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::failed}));
        } else {
            // No publish without a microphone: refused as it is asked.
            TestEnv::waitPast(0);
            EXPECT_EQ(delegate.states, std::vector<State>{State::failed});
        }
        pusher.teardown();
    }
}

// The sound server stops answering (SIGSTOP) while the publish opens the microphone, while
// the microphone is switched, and while the publisher stops and goes: the interface thread
// keeps turning all the while.
TEST(PublisherMicrophoneTest, AFrozenSoundServerNeverHoldsTheInterfaceThread)
{
    // Frozen is a sound server of this test's own, so no other test hears of it.
    RUN_ON_OWN_SOUND_SERVER("PublisherMicrophoneTest.AFrozenSoundServer*", 90000);
    SKIP_UNLESS_MICROPHONE();
    const pid_t pulse = OwnSoundServer::serverPid();
    ASSERT_GT(pulse, 0) << "the private PulseAudio's process is not found";
    constexpr int kFrozenMs = 4000;
    bool frozen = false;
    const auto freeze = [&](bool on) {
        ::kill(pulse, on ? SIGSTOP : SIGCONT);
        frozen = on;
    };
    const auto thaw = qScopeGuard([&] {
        if (frozen)
            ::kill(pulse, SIGCONT);
    });
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<QtAudioDeviceProvider>();
    std::optional<AudioDeviceInfo> blocks;
    for (const AudioDeviceInfo &device : devices->audioDevices()) {
        if (device.uniqueID == QLatin1String("orvalis_sine_blocks"))
            blocks = device;
    }
    ASSERT_TRUE(blocks);
    RecordingDelegate delegate;
    auto pusher = std::make_unique<ZebRtmpPusher>(devices);
    pusher->setDelegate(&delegate);
    pusher->setFrameSource(whiteboardFrames());
    pusher->setup();
    const auto publish = [&] {
        // The microphone that gave no sound while the server was frozen is asked for again.
        pusher->setAudioDevice(devices->defaultAudioDevice());
        pusher->setCourse(courseWith(server.publishUrl(QStringLiteral("frozen%1").arg(QRandomGenerator::global()->generate()))));
        delegate.states.clear();
        pusher->publish(nullptr, nullptr);
        return TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000);
    };
    LoopStall stall;
    std::vector<std::pair<const char *, qint64>> figures;
    // Once with the server answering, so that what a first publish loads is loaded.
    ASSERT_TRUE(publish());
    ASSERT_TRUE(TestEnv::waitFor([&] { return pusher->rtmpStream()->statistics().audioSamplesHanded > 0; }, 15000));
    pusher->stop(false);
    TestEnv::waitFor([] { return false; }, 500);

    // Publishing: the microphone opens while the server is frozen.
    stall.reset();
    freeze(true);
    ASSERT_TRUE(publish());
    TestEnv::waitFor([] { return false; }, kFrozenMs);
    figures.emplace_back("publish", stall.longestMs);
    freeze(false);
    TestEnv::waitFor([] { return false; }, 500);

    // Switching: the old microphone closes and the new one opens while it is frozen.
    pusher->stop(false);
    ASSERT_TRUE(publish());
    ASSERT_TRUE(TestEnv::waitFor([&] { return pusher->rtmpStream()->statistics().audioSamplesHanded > 0; }, 15000));
    stall.reset();
    freeze(true);
    pusher->setAudioDevice(blocks);
    TestEnv::waitFor([] { return false; }, kFrozenMs);
    figures.emplace_back("switch", stall.longestMs);
    freeze(false);
    TestEnv::waitFor([] { return false; }, 500);

    // Stopping, and the publisher going at once (a window that closes with the stop).
    pusher->stop(false);
    ASSERT_TRUE(publish());
    ASSERT_TRUE(TestEnv::waitFor([&] { return pusher->rtmpStream()->statistics().audioSamplesHanded > 0; }, 15000));
    stall.reset();
    freeze(true);
    pusher->stop(false);
    pusher->teardown();
    pusher.reset();
    TestEnv::waitFor([] { return false; }, kFrozenMs);
    figures.emplace_back("stop", stall.longestMs);
    freeze(false);

    for (const auto &[step, ms] : figures) {
        std::printf("[ figures ] sound server frozen %d ms during the %s: the interface thread's longest stall %lld ms\n",
                    kFrozenMs, step, (long long)ms);
        // Frozen for seconds; a thread that waited on the server would stall as long.
        EXPECT_LT(ms, kFrozenMs / 4) << step;
    }
}

// A stop whose publisher goes in the same turn (the live window closing with the stop): the
// recording's picture and sound both reach the stop's moment, also from a source that hands
// over its sound two seconds at a time, which the stop waits for.
TEST(PublisherMicrophoneTest, AStopThatClosesKeepsTheEndOfTheStream)
{
    SKIP_UNLESS_MICROPHONE();
    struct Case {
        const char *name;
        QString deviceId; // empty: the system's default microphone
    };
    const std::vector<Case> cases{
        {"microphone", QString()},
        {"source rendering 2 s blocks", QStringLiteral("orvalis_sine_blocks")},
    };
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<QtAudioDeviceProvider>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        auto pusher = std::make_unique<ZebRtmpPusher>(devices);
        pusher->setDelegate(&delegate);
        pusher->setFrameSource(whiteboardFrames());
        pusher->setup();
        for (const AudioDeviceInfo &device : devices->audioDevices()) {
            if (device.uniqueID == c.deviceId)
                pusher->setAudioDevice(device);
        }
        ASSERT_TRUE(pusher->currentAudioDevice());
        const QString key = QStringLiteral("quit%1").arg(QRandomGenerator::global()->generate());
        pusher->setCourse(courseWith(server.publishUrl(key)));
        pusher->publish(nullptr, nullptr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000));
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 6.0; }, 30000));
        const double stopAtMs = (ZebRtmpPusher::mediaTime() - pusher->startTs()) * 1000.0;
        pusher->stop(false);
        pusher->teardown();
        pusher.reset();

        const double packetMs = 1024.0 * 1000.0 / 16000;
        ProbeResult result;
        TestEnv::waitFor(
            [&] {
                result = probe(server.recordedFile(key));
                return result.ok && double(result.lastPts(QStringLiteral("audio"))) + packetMs >= stopAtMs - 200
                       && double(result.lastPts(QStringLiteral("video"))) >= stopAtMs - 200;
            },
            15000);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const double soundEnd = double(result.lastPts(QStringLiteral("audio"))) + packetMs;
        const double pictureEnd = double(result.lastPts(QStringLiteral("video"))) + 1000.0 / 12.2;
        std::printf("[ figures ] %s: stopped at %.0f ms; the recording's sound ends at %.0f ms (%+.0f), its picture at "
                    "%.0f ms (%+.0f)\n",
                    c.name, stopAtMs, soundEnd, soundEnd - stopAtMs, pictureEnd, pictureEnd - stopAtMs);
        EXPECT_GE(soundEnd, stopAtMs - 200);
        EXPECT_GE(pictureEnd, stopAtMs - 200);
    }
}

// A microphone that still captures when the application object goes (a stream left to take
// its last sound, at the process's end) is closed on its capture thread, which is then gone:
// closed from the ending thread instead, its device's timers are stopped from a thread not
// theirs (a separate program, as only the end of a process shows it).
TEST(PublisherMicrophoneTest, AMicrophoneThatOutlivesTheApplicationClosesOnItsOwnThread)
{
    SKIP_UNLESS_MICROPHONE();
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/microphone_exit_program"));
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed:\n" << qPrintable(output);
    // 2: no sound, 3: no microphone, 4: the capture thread outlived the input, 5: Qt warned.
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(output);
}
