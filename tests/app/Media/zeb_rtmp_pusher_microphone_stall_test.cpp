// The microphone stalls for seconds during a live, through the test kit's private PulseAudio and
// a real RTMP server: its source suspended, or the whole sound server stopped. The stall ends
// the publish (the live does not go on silent), but a stall is not a removal: the microphone
// stays the publisher's while it is listed, and once it captures again the live's next attempt
// publishes with its sound.

#include "OwnSoundServer.h"
#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>

using State = ZebRtmpPusher::PublishState;

namespace {

// The system's microphones, counting the inputs made of them.
class CountedDevices : public QtAudioDeviceProvider
{
public:
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &device) override
    {
        ++made;
        return QtAudioDeviceProvider::createInput(device);
    }

    int made = 0;
};

// The live's outage as the publisher meets it: after each failure the publish is tried again,
// after a wait that doubles from 1 s up to 4 s, as the live session's attempts are.
class OutageDelegate : public RecordingDelegate
{
public:
    using RecordingDelegate::rtmp;
    void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::PublishState update) override
    {
        RecordingDelegate::rtmp(pusher, update);
        if (update == State::start)
            m_waitMs = 1000;
        if (update != State::failed)
            return;
        QTimer::singleShot(m_waitMs, this, [this] { publish(); });
        m_waitMs = std::min(2 * m_waitMs, 4000);
    }
    void publish()
    {
        if (!pusher)
            return;
        ++publishes;
        pusher->publish(nullptr, nullptr);
    }

    ZebRtmpPusher *pusher = nullptr;
    int publishes = 0;

private:
    int m_waitMs = 1000;
};

} // namespace

TEST(PublisherMicrophoneStallTest, AMicrophoneThatStalledPublishesAgainWithItsSoundOnceItCaptures)
{
    // What stalls is a sound server of this test's own, so no other test hears of it.
    RUN_ON_OWN_SOUND_SERVER("PublisherMicrophoneStallTest.*", 110000);
    SKIP_UNLESS_MICROPHONE();
    enum class Stall { sourceSuspended, serverStopped };
    struct Case {
        const char *name;
        Stall stall;
    };
    const std::vector<Case> cases{
        {"the microphone's source suspended", Stall::sourceSuspended},
        {"the sound server stopped (SIGSTOP)", Stall::serverStopped},
    };
    // Longer than a microphone may go without sound before it counts as failed.
    constexpr int kStallMs = 7000;
    constexpr int kRate = 16000;
    constexpr qint64 kPacketMs = 1024 * 1000 / kRate; // the sound of one AAC packet
    const pid_t pulse = OwnSoundServer::serverPid();
    ASSERT_GT(pulse, 0) << "the private PulseAudio's process is not found";
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto devices = std::make_shared<CountedDevices>();
    const std::optional<AudioDeviceInfo> microphone = devices->defaultAudioDevice();
    ASSERT_TRUE(microphone);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool stalled = false;
        const auto stall = [&](bool on) {
            if (c.stall == Stall::serverStopped)
                ::kill(pulse, on ? SIGSTOP : SIGCONT);
            else
                QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), microphone->uniqueID,
                                                            on ? QStringLiteral("1") : QStringLiteral("0")});
            stalled = on;
        };
        const auto resume = qScopeGuard([&] {
            if (stalled)
                stall(false);
        });
        devices->made = 0;
        OutageDelegate delegate;
        ZebRtmpPusher pusher(devices);
        pusher.setDelegate(&delegate);
        pusher.setFrameSource(whiteboardFrames());
        pusher.setup();
        ASSERT_TRUE(AudioDeviceInfo::sameDevice(pusher.currentAudioDevice(), microphone));
        const QString key = QStringLiteral("stall%1").arg(QRandomGenerator::global()->generate());
        pusher.setCourse(courseWith(server.publishUrl(key)));
        delegate.pusher = &pusher;
        delegate.publish();
        ASSERT_TRUE(TestEnv::waitFor(
            [&] { return pusher.state() == State::start && pusher.rtmpStream()->statistics().audioFrames >= 16; }, 15000))
            << allLogText().right(3000).toStdString();

        QElapsedTimer stallClock;
        stallClock.start();
        stall(true);
        // The microphone gives no sound for longer than it may: the publish ends.
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, kStallMs))
            << allLogText().right(3000).toStdString();
        TestEnv::waitPast(int(std::max<qint64>(0, kStallMs - stallClock.elapsed())));
        stall(false);
        // Meanwhile no attempt published: the live never ran on while the microphone gave nothing.
        const std::vector<State> duringStall = delegate.states;
        const auto firstFailure = std::find(duringStall.begin(), duringStall.end(), State::failed);
        EXPECT_EQ(std::find(firstFailure, duringStall.end(), State::start), duringStall.end())
            << "a publish started while the microphone was stalled";

        // The outage's attempts publish again, with the microphone's sound: seconds of it in a
        // publish that began after the first failure, so all captured after the stall.
        ASSERT_TRUE(TestEnv::waitFor(
            [&] { return pusher.state() == State::start && pusher.rtmpStream()->statistics().audioFrames >= 48; }, 30000))
            << allLogText().right(4000).toStdString();
        delegate.pusher = nullptr;
        pusher.stop(false);
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }));
        pusher.teardown();

        // Each failure left the publisher with its microphone, listed all along: the live is
        // never told there is none.
        EXPECT_EQ(delegate.microphoneAtFailure, std::vector<bool>(delegate.microphoneAtFailure.size(), true));
        EXPECT_TRUE(AudioDeviceInfo::sameDevice(pusher.currentAudioDevice(), microphone));
        // It was opened again by the publishes alone, once each at most, never by the watch in
        // between: beyond the set-up's, no more inputs than publishes.
        EXPECT_LE(devices->made, 1 + delegate.publishes);

        // The recording ends with the tone: the sound of the publish after the stall was taken,
        // and it reaches the end of the picture.
        ProbeResult result;
        TestEnv::waitFor(
            [&] {
                result = probe(server.recordedFile(key));
                return result.ok && result.lastPts(QStringLiteral("audio")) >= 0
                       && result.lastPts(QStringLiteral("audio")) + kPacketMs >= result.lastPts(QStringLiteral("video")) - 300;
            },
            15000);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_GE(result.lastPts(QStringLiteral("audio")) + kPacketMs, result.lastPts(QStringLiteral("video")) - 300)
            << "the recording's sound ends before its picture";
        const std::vector<qint16> sound = decodeAudio(server.recordedFile(key), kRate);
        ASSERT_GE(sound.size(), size_t(3 * kRate));
        // Eight quarter seconds, up to a quarter second before the end.
        const size_t window = kRate / 4;
        const size_t end = sound.size() - window;
        int windows = 0, tone = 0;
        for (size_t at = end - 8 * window; at + window <= end; at += window) {
            ++windows;
            tone += toneShare(sound.data() + at, window, kRate, 440.0) > 0.5 ? 1 : 0;
        }
        EXPECT_EQ(tone, windows) << "of the last two seconds' quarters, " << tone << " of " << windows
                                 << " hold the tone";
    }
}
