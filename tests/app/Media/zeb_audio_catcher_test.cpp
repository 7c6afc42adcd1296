/*
 * Runs the audio catcher on a tone instead of a real microphone and checks the stream description,
 * the delivered samples and the life cycle. A catcher must be created before it can start, and its
 * delegate then receives buffers of 1024 frames. The tests poll a collector for these buffers and
 * empty it whenever only later deliveries should count.
 */
#include "Media/MediaAuthorization.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/ZebAudioCatcher.h"

#include "TestEnv.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Keeps the delivered buffers under a lock, so that a delivery on another thread cannot collide
// with the test's polling.
class Collector : public ZebAudioCatcherDelegate
{
public:
    void audioCatcherDidOutputData(ZebAudioCatcher *, const QByteArray &data) override
    {
        std::lock_guard lock(mutex);
        buffers.append(data);
    }
    int count() const
    {
        std::lock_guard lock(mutex);
        return int(buffers.size());
    }
    // Empties the list in the same locked step, so no buffer is lost or returned twice and the
    // next count() starts from zero.
    QList<QByteArray> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(buffers, {});
    }

private:
    mutable std::mutex mutex;
    QList<QByteArray> buffers;
};

} // namespace

TEST(ZebAudioCatcher, DescriptionFromTheFormatCode)
{
    struct Case {
        unsigned code;
        uint32_t channels;
        unsigned effective;
        uint32_t flags, bits, bytesPerFrame;
    };
    // Codes outside 1 to 4 fall back to 3, as the rows for 0 and 5 show. Bytes per frame are bits
    // / 8 * channels: code 4 with two channels gives 32 / 8 * 2 = 8, and so a buffer of 8 * 1024 =
    // 8192 bytes.
    const Case cases[] = {
        {1, 1, 1, 17, 32, 4}, {2, 1, 2, 17, 64, 8}, {3, 1, 3, 20, 16, 2},
        {4, 2, 4, 20, 32, 8}, {0, 1, 3, 20, 16, 2}, {5, 2, 3, 20, 16, 4},
    };
    ToneAudioDeviceProvider provider;
    for (const Case &c : cases) {
        ZebAudioCatcher catcher(44100, c.code, c.channels, &provider);
        const PcmStreamDescription &d = catcher.audioDescription();
        EXPECT_EQ(d.formatCode, c.effective) << c.code;
        EXPECT_EQ(d.formatFlags, c.flags) << c.code;
        EXPECT_EQ(d.bitsPerChannel, c.bits) << c.code;
        EXPECT_EQ(d.bytesPerFrame, c.bytesPerFrame) << c.code;
        EXPECT_EQ(d.bytesPerPacket, c.bytesPerFrame) << c.code;
        EXPECT_EQ(d.framesPerPacket, 1u);
        EXPECT_EQ(catcher.audioBufferSizeInBytes(), uint64_t(c.bytesPerFrame) * 1024) << c.code;
    }
    ZebAudioCatcher standard;
    EXPECT_DOUBLE_EQ(standard.audioDescription().sampleRate, 22050);
    EXPECT_EQ(standard.audioDescription().formatCode, 3u);
    EXPECT_EQ(standard.audioBufferSizeInBytes(), 2048u);
}

TEST(ZebAudioCatcher, DeliversFullBuffersOfTheMicrophone)
{
    ToneAudioDeviceProvider provider;
    ZebAudioCatcher catcher(22050, 3, 1, &provider);
    Collector collector;
    catcher.setDelegate(&collector);
    EXPECT_FALSE(catcher.startCatcher()) << "no microphone input before createCatcher";
    EXPECT_FALSE(catcher.isStarted());
    ASSERT_TRUE(catcher.createCatcher());
    ASSERT_TRUE(catcher.createCatcher()) << "a second create keeps the input";
    ASSERT_TRUE(catcher.startCatcher());
    EXPECT_FALSE(catcher.startCatcher()) << "already started";
    ASSERT_TRUE(TestEnv::waitFor([&] { return collector.count() >= 3; }));
    const QList<QByteArray> buffers = collector.take();
    double peak = 0;
    for (const QByteArray &b : buffers) {
        ASSERT_EQ(b.size(), 2048);
        for (int i = 0; i < 1024; ++i) {
            // Copying the bytes avoids reading an int16_t through a pointer of another type.
            int16_t s;
            std::memcpy(&s, b.constData() + 2 * i, 2);
            peak = std::max(peak, std::abs(double(s)));
        }
    }
    // An amplitude of 0.3 is a peak near 9830; the tolerance admits about 8192 to 11468.
    EXPECT_NEAR(peak / 32767.0, 0.3, 0.05) << "the tone's amplitude";

    // Paused: nothing arrives; started again: delivery resumes.
    ASSERT_TRUE(catcher.pauseCatcher());
    EXPECT_FALSE(catcher.pauseCatcher());
    // Drops what arrived before the pause. At 22050 frames a second a buffer lasts about 46 ms, so
    // the 200 ms below would bring about four if delivery went on.
    collector.take();
    QTest::qWait(200);
    EXPECT_EQ(collector.count(), 0);
    ASSERT_TRUE(catcher.startCatcher());
    ASSERT_TRUE(TestEnv::waitFor([&] { return collector.count() >= 1; }));

    // Disposed: create and start work again.
    catcher.disposeCatcher();
    EXPECT_FALSE(catcher.isStarted());
    EXPECT_FALSE(catcher.hasAudioQueue());
    // Without this, buffers from before the disposal could satisfy the wait below.
    collector.take();
    ASSERT_TRUE(catcher.createCatcher());
    ASSERT_TRUE(catcher.startCatcher());
    ASSERT_TRUE(TestEnv::waitFor([&] { return collector.count() >= 1; }));
    // The collector is declared after the catcher and so is destroyed first; the catcher must not
    // keep a pointer to it.
    catcher.setDelegate(nullptr);
}

TEST(ZebAudioCatcher, SixtyFourBitFloatIsWidenedAndChannelsRepeated)
{
    ToneAudioDeviceProvider provider;
    ZebAudioCatcher catcher(16000, 2, 2, &provider);
    Collector collector;
    catcher.setDelegate(&collector);
    ASSERT_TRUE(catcher.createCatcher());
    ASSERT_TRUE(catcher.startCatcher());
    ASSERT_TRUE(TestEnv::waitFor([&] { return collector.count() >= 1; }));
    const QByteArray b = collector.take().first();
    ASSERT_EQ(b.size(), 1024 * 2 * 8);
    double peak = 0;
    for (int i = 0; i < 1024; ++i) {
        // A frame is 16 bytes, the left sample first and the right one 8 bytes later. Both repeat
        // one microphone sample, so they must be exactly equal.
        double left, right;
        std::memcpy(&left, b.constData() + 16 * i, 8);
        std::memcpy(&right, b.constData() + 16 * i + 8, 8);
        ASSERT_EQ(left, right);
        ASSERT_LE(std::abs(left), 1.0);
        peak = std::max(peak, std::abs(left));
    }
    EXPECT_NEAR(peak, 0.3, 0.05);
    catcher.setDelegate(nullptr);
}

TEST(ZebAudioCatcher, NoMicrophoneOrNoAccessCreatesNothing)
{
    ToneAudioDeviceProvider none;
    // No devices and no default one.
    none.setDevices({}, std::nullopt);
    ZebAudioCatcher withoutMicrophone(22050, 3, 1, &none);
    EXPECT_FALSE(withoutMicrophone.createCatcher());
    EXPECT_FALSE(withoutMicrophone.startCatcher());

    ToneAudioDeviceProvider provider;
    MediaAuthorization authorization;
    // The provider keeps its standard devices here, so only the denied access can make the
    // creation fail.
    authorization.setStatus(MediaAuthorization::MediaType::audio, MediaAuthorization::Status::denied);
    ZebAudioCatcher refused(22050, 3, 1, &provider, &authorization);
    EXPECT_FALSE(refused.createCatcher());
    EXPECT_FALSE(refused.startCatcher());
}
