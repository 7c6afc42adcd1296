// The publisher's pure rules and its microphone watch, without a server.

#include "Common/NotificationCenter.h"
#include "PusherTestKit.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/ToneAudioInput.h"
#include "Shell/ZebNotificationNames.h"
#include "Media/ZebRtmpPusher.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Status = ZebRtmpPusher::NetworkStatus;

TEST(ZebRtmpPusherRules, PublishUrlSplitsAtLive)
{
    // An empty optional means the URL was refused, while an empty QString means it was accepted
    // with no stream name after the slash. The comparisons below keep the two apart.
    struct Case {
        std::optional<QString> url;
        std::optional<QString> rtmpUrl;
        std::optional<QString> rtmpKey;
    };
    const std::vector<Case> cases{
        {QStringLiteral("rtmp://host/app/live/abc"), QStringLiteral("rtmp://host/app/live"), QStringLiteral("abc")},
        {QStringLiteral("rtmp://host/live/"), QStringLiteral("rtmp://host/live"), QString()},
        {QStringLiteral("rtmp://host/live/a?sign=1"), QStringLiteral("rtmp://host/live"), QStringLiteral("a?sign=1")},
        {QStringLiteral("rtmp://host/live/a/live/b"), std::nullopt, std::nullopt},
        {QStringLiteral("rtmp://host/app/abc"), std::nullopt, std::nullopt},
        {QStringLiteral("rtmp://host/live"), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    // One pusher goes through all the cases, so a refused URL must also clear what the accepted
    // one before it left behind.
    ZebRtmpPusher pusher(std::make_shared<ToneAudioDeviceProvider>());
    for (const Case &c : cases) {
        pusher.setCourse(courseWith(c.url));
        const std::string label = c.url.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_EQ(pusher.rtmpUrl(), c.rtmpUrl) << label;
        EXPECT_EQ(pusher.rtmpKey(), c.rtmpKey) << label;
    }
    // The last case left both parts empty, so a good URL is set first; otherwise clearing with a
    // null course would prove nothing.
    pusher.setCourse(courseWith(QStringLiteral("rtmp://host/live/abc")));
    pusher.setCourse(nullptr);
    EXPECT_FALSE(pusher.rtmpUrl() || pusher.rtmpKey());
}

TEST(ZebRtmpPusherRules, NetworkQualityComparesSentWithHandedFrames)
{
    struct Case {
        unsigned streamFps;
        int handed;
        Status expected;
    };
    // The cases pin the steps of sent over handed: 4 of 10 is bad, 6 of 12 and 6 of 10 are medium,
    // 7 and 8 of 10 are good, 10 of 12 (0.83) is excellent. With no frame handed there is no ratio
    // to take, and the answer is excellent whatever was sent.
    const std::vector<Case> cases{
        {6, 12, Status::medium}, {10, 12, Status::excellent}, {0, 0, Status::excellent}, {4, 10, Status::bad},
        {5, 0, Status::excellent}, {0, 12, Status::bad},       {8, 10, Status::good},     {6, 10, Status::medium},
        {7, 10, Status::good},    {12, 12, Status::excellent},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZebRtmpPusher::networkStatusFor(c.streamFps, c.handed), c.expected)
            << c.streamFps << " of " << c.handed;
    }
}

namespace {

// A device list that counts how often it is read, so a test knows the watch has ticked, and
// whose devices named in `unopenable` cannot be opened.
class WatchedDevices : public ToneAudioDeviceProvider
{
public:
    QList<AudioDeviceInfo> audioDevices() const override
    {
        ++reads;
        return ToneAudioDeviceProvider::audioDevices();
    }
    std::unique_ptr<AudioInput> createInput(const AudioDeviceInfo &device) override
    {
        // The device stays in the list and only opening it fails, which is how a test tells a
        // present but unusable microphone from an unplugged one.
        if (unopenable.contains(device.uniqueID))
            return nullptr;
        return ToneAudioDeviceProvider::createInput(device);
    }
    // Mutable because audioDevices() is const and still has to count.
    mutable int reads = 0;
    QStringList unopenable;
};

// Starts each test with microphones a and b listed, a current and the watch ticking fast. A test
// changes the device list, waits some ticks and compares the notification names in `posted`, which
// keeps them in order of arrival.
class MicrophoneWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The publisher's lines reach the file log as in the application.
        ZNFileLog::installMessageHandler(ZNFileLog::standard());
        devices->setDevices({a, b}, a);
        pusher = std::make_unique<ZebRtmpPusher>(devices);
        pusher->setAudioCheckInterval(5);
        // The name is captured by value because the loop's list is gone by the time a notification
        // arrives.
        for (const QString &name : {QString(ZebNotificationRtmpPusherAudioChanged), QString(ZebNotificationRtmpPusherAudioCountChanged)})
            NotificationCenter::defaultCenter().addObserver(&observer, name, [this, name](const QVariantMap &) { posted.push_back(name); });
        pusher->setup();
        ASSERT_EQ(pusher->currentAudioDevice()->uniqueID, a.uniqueID);
        // Setting up may itself post notifications, so the watch is left to settle and the record
        // emptied before the test body begins.
        waitTicks(2);
        posted.clear();
    }
    // `posted` is destroyed before the pusher, so the observer has to go first; a notification
    // sent during the pusher's destruction would otherwise write to a dead vector.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(&observer); }

    // Waits for n more reads from now: at 7 reads, waitTicks(2) waits for 9. The count rises
    // before the reader has the list in hand, so the tests ask for at least two. A timeout fails
    // the test but returns only from this helper.
    void waitTicks(int n)
    {
        const int target = devices->reads + n;
        ASSERT_TRUE(TestEnv::waitFor([&] { return devices->reads >= target; }));
    }

    const AudioDeviceInfo a{QStringLiteral("a"), QStringLiteral("A")};
    const AudioDeviceInfo b{QStringLiteral("b"), QStringLiteral("B")};
    const AudioDeviceInfo c{QStringLiteral("c"), QStringLiteral("C")};
    std::shared_ptr<WatchedDevices> devices = std::make_shared<WatchedDevices>();
    std::unique_ptr<ZebRtmpPusher> pusher;
    QObject observer;
    std::vector<QString> posted;
};

} // namespace

TEST_F(MicrophoneWatchTest, RemovingTheCurrentMicrophoneTakesTheDefault)
{
    devices->setDevices({b}, b);
    waitTicks(2);
    // The order matters: the new current microphone is announced before the new count. Two ticks
    // were waited for, yet each name appears once, since b is settled after the first.
    EXPECT_EQ(posted, (std::vector<QString>{QString(ZebNotificationRtmpPusherAudioChanged),
                                            QString(ZebNotificationRtmpPusherAudioCountChanged)}));
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, b.uniqueID);
    ASSERT_EQ(pusher->audioList().size(), 1);
    EXPECT_EQ(pusher->state(), ZebRtmpPusher::PublishState::stop) << "idle: a switch only attaches";
}

TEST_F(MicrophoneWatchTest, RemovingAnotherMicrophoneOnlyCountsIt)
{
    devices->setDevices({a}, a);
    waitTicks(2);
    // The count goes from 2 to 1 while a stays current, so there is no change of microphone to
    // announce.
    EXPECT_EQ(posted, std::vector<QString>{QString(ZebNotificationRtmpPusherAudioCountChanged)});
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, a.uniqueID);
}

TEST_F(MicrophoneWatchTest, SwappingAtEqualCountKeepsTheListAndStaysQuiet)
{
    devices->setDevices({a, c}, a);
    waitTicks(3);
    // The watch goes by the number of devices: {a, b} and {a, c} are both 2, so nothing is posted
    // and the list still shows b in second place.
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(pusher->audioList().size(), 2);
    EXPECT_EQ(pusher->audioList()[1].uniqueID, b.uniqueID);
}

TEST_F(MicrophoneWatchTest, NoMicrophoneAtAllIsAnnouncedEveryTick)
{
    devices->setDevices({}, std::nullopt);
    waitTicks(3);
    EXPECT_FALSE(pusher->currentAudioDevice().has_value());
    // At least 2 and not 3, because the third read may be counted before its announcement is out.
    // The count notification comes once, for the step from 2 to 0.
    EXPECT_GE(std::count(posted.begin(), posted.end(), QString(ZebNotificationRtmpPusherAudioChanged)), 2);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), QString(ZebNotificationRtmpPusherAudioCountChanged)), 1);
}

TEST_F(MicrophoneWatchTest, ChoosingAMicrophoneThatCannotBeOpenedKeepsTheCurrentOne)
{
    devices->unopenable = {b.uniqueID};
    // Nothing is waited for before the checks, so the failed opening, the notification and the log
    // line must all be done when this call returns.
    pusher->setAudioDevice(b);
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, a.uniqueID);
    EXPECT_TRUE(pusher->rtmpStream()->hasAudio());
    EXPECT_EQ(posted, std::vector<QString>{QString(ZebNotificationRtmpPusherAudioChanged)}) << "the picker is told";
    EXPECT_TRUE(allLogText().contains(QStringLiteral("the microphone cannot be opened: B")));
    waitTicks(2);
    EXPECT_EQ(posted.size(), 1u) << "the watch is content with the current microphone";
}

TEST_F(MicrophoneWatchTest, ReplacementThatCannotBeOpenedLeavesNoMicrophoneUntilItCan)
{
    devices->unopenable = {c.uniqueID};
    devices->setDevices({c}, c); // the current one unplugged; the default cannot be opened
    waitTicks(3);
    EXPECT_FALSE(pusher->currentAudioDevice().has_value());
    EXPECT_FALSE(pusher->rtmpStream()->hasAudio()) << "the unplugged microphone is let go";
    EXPECT_EQ(allLogText().count(QStringLiteral("the microphone cannot be opened: C")), 1) << "said once, tried every tick";

    // Nothing signals that c can be opened again; the watch finds out by trying at its next tick.
    devices->unopenable.clear();
    waitTicks(2);
    ASSERT_TRUE(pusher->currentAudioDevice().has_value());
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, c.uniqueID);
    EXPECT_TRUE(pusher->rtmpStream()->hasAudio());
}

TEST(ZebRtmpPusherRules, DefaultMicrophoneThatCannotBeOpenedIsNotTakenAtSetUp)
{
    auto devices = std::make_shared<WatchedDevices>();
    // The provider keeps its built-in list here, and its default device has this ID.
    devices->unopenable = {QStringLiteral("tone")};
    ZebRtmpPusher pusher(devices);
    RecordingDelegate delegate;
    pusher.setDelegate(&delegate);
    pusher.setup();
    EXPECT_FALSE(pusher.currentAudioDevice().has_value());
    EXPECT_FALSE(pusher.rtmpStream()->hasAudio());
    pusher.setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1:1/live/abc")));
    pusher.publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !delegate.states.empty(); }));
    // The list holds failed alone: without a microphone, publishing ends before a connect state is
    // reported.
    EXPECT_EQ(delegate.states, std::vector<ZebRtmpPusher::PublishState>{ZebRtmpPusher::PublishState::failed});
    // The delegate is declared after the pusher and so is destroyed before it; teardown has to run
    // while the delegate still exists.
    pusher.teardown();
}

namespace {

// Builds a 16-bit PCM WAV in memory with the same sine in every channel, so mixing down to mono
// keeps the tone. One second of 44100 Hz stereo is 44100 frames and 176400 bytes of samples after
// a 44-byte header.
QByteArray wavFile(int rate, int channels, double frequency, double seconds)
{
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
        for (int ch = 0; ch < channels; ++ch)
            qToLittleEndian<qint16>(v, pcm.data() + (i * channels + ch) * 2);
    }
    QByteArray out;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    u32(quint32(36 + pcm.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    out.append("data");
    u32(quint32(pcm.size()));
    out.append(pcm);
    return out;
}

} // namespace

// A 44.1 kHz stereo WAV comes out as mono at 16 kHz with its pitch intact.
TEST(ToneAudioInputTest, WavFileIsResampledToTheAskedRate)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/tone.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wavFile(44100, 2, 1000.0, 1.0));
    file.close();

    QString error;
    auto input = ToneAudioInput::fromWavFile(path, &error);
    ASSERT_TRUE(input) << error.toStdString();
    input->setTickInterval(5);
    std::vector<float> samples;
    ASSERT_TRUE(input->start(16000, [&](const float *s, int n, AudioInput::Clock::time_point) { samples.insert(samples.end(), s, s + n); }));
    // 8000 samples are half a second at 16 kHz, well within the one second the file holds.
    ASSERT_TRUE(TestEnv::waitFor([&] { return samples.size() >= 8000; }));
    input->stop();

    // A sine changes sign twice a period. Samples 1000 to 7999 last 0.4375 s, so 1000 Hz gives
    // about 875 crossings, and 875 / 2 / 0.4375 is 1000. Samples passed on without resampling
    // would measure about 363 Hz.
    int crossings = 0;
    for (size_t i = 1000; i < 8000; ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double frequency = crossings / 2.0 / (7000.0 / 16000.0);
    EXPECT_NEAR(frequency, 1000.0, 30.0);

    QFile bad(TestEnv::dataDir() + QStringLiteral("/bad.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Cutting at 50 bytes keeps the whole header and 6 bytes of sound, while the header promises
    // 17640; such a file must be refused with an error text.
    bad.write(wavFile(44100, 2, 1000.0, 0.1).left(50));
    bad.close();
    EXPECT_FALSE(ToneAudioInput::fromWavFile(bad.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ZebRtmpPusherRules, CurrentIsTheNewestLivingPusher)
{
    auto devices = std::make_shared<ToneAudioDeviceProvider>();
    auto first = std::make_unique<ZebRtmpPusher>(devices);
    EXPECT_EQ(ZebRtmpPusher::current(), first.get());
    auto second = std::make_unique<ZebRtmpPusher>(devices);
    EXPECT_EQ(ZebRtmpPusher::current(), second.get());
    second.reset();
    // Destroying the newest pusher does not hand the place back to the first, which is still
    // alive; current() is then null.
    EXPECT_EQ(ZebRtmpPusher::current(), nullptr);
}
