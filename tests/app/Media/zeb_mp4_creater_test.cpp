/*
 * Records short MP4 files from generated frames and tones, then judges them by the reported path
 * and duration and by probing or decoding the file. A recording runs from startRecordWithSize
 * through timestamped recordImage and recordAudio calls to stopRecordWithHandler, whose handler
 * delivers the outcome. Stopping an open recording finishes later, so those tests wait for the
 * handler, while a stop with nothing open has run it by the time it returns.
 */
#include "MediaTestKit.h"
#include "Media/ZebMp4Creater.h"
#include "Media/ZebRecorderUtils.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

// Outcome of one stop. The duration starts at -100 so that a reported 0.0 can be told from a
// handler that set nothing.
struct Finished {
    std::atomic<bool> called{false};
    std::optional<QString> path;
    double duration = -100;
};

ZebMp4Creater::Handler into(Finished &f)
{
    // Captures by reference, so the Finished must outlive the pending stop.
    return [&f](const std::optional<QString> &path, double duration) {
        f.path = path;
        f.duration = duration;
        // Set last: whoever sees the flag true can then read path and duration, which are not
        // atomic themselves.
        f.called = true;
    };
}

// 16-bit mono tone of `frames` samples.
QByteArray tone(int frames, int rate, int offset = 0)
{
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(bytes.data());
    // The offset continues the wave where the previous block ended, so blocks made with offsets 0,
    // 1024, 2048 join without a jump in phase.
    for (int i = 0; i < frames; ++i)
        s[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * (offset + i) / rate));
    return bytes;
}

// Collects the recorder's reports. The members are atomic so that the test can poll them whichever
// thread the calls arrive on.
class DurationWatch : public ZebMp4CreaterDelegate
{
public:
    std::atomic<double> duration{0};
    std::atomic<int> failures{0};
    void mp4CreaterWriteFailed(ZebMp4Creater *) override { ++failures; }
    void mp4CreaterRecordDuration(ZebMp4Creater *, double d) override { duration = d; }
};

// Compares each channel separately, because lossy video coding doesn't return exact colours.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(ZebMp4Creater, EncoderFigures)
{
    ZebMp4Creater creater;
    // 1024 x 768 is 786432 pixels, and the expected rate is twice that.
    EXPECT_EQ(ZebMp4Creater::videoBitRate(QSizeF(1024, 768)), 1572864);
    EXPECT_EQ(creater.keyFrameInterval(), 45);
    EXPECT_FALSE(creater.isRecording());
}

TEST(ZebMp4Creater, StopWithoutStartGivesNoPath)
{
    ZebMp4Creater creater;
    Finished f;
    creater.stopRecordWithHandler(into(f));
    ASSERT_TRUE(f.called);
    EXPECT_FALSE(f.path.has_value());
    EXPECT_DOUBLE_EQ(f.duration, 0.0);
}

TEST(ZebMp4Creater, Rgb888ImageKeepsItsColours)
{
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("colours.mp4"));
    ZebMp4Creater creater;
    DurationWatch watch;
    creater.setDelegate(&watch);
    ASSERT_TRUE(creater.startRecordWithSize(QSizeF(320, 240), 22050, 3, 1, path));
    ASSERT_TRUE(creater.startRecordWithSize(QSizeF(640, 480), 44100, 3, 1)) << "already open: true, untouched";
    EXPECT_EQ(creater.outputPath(), path);

    QImage image(320, 240, QImage::Format_RGB888);
    const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 210), QColor(240, 220, 40)};
    // Four vertical bars, each 80 pixels wide. Swapping red and blue would turn the first from
    // (220, 30, 30) into (30, 30, 220), far outside the tolerance used below.
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 240; ++y)
            for (int x = i * 80; x < i * 80 + 80; ++x)
                image.setPixelColor(x, y, colours[i]);
    for (int i = 0; i < 30; ++i) {
        // Timestamps start at 100 s, yet the durations expected below count from the first frame:
        // frame 15 is stamped 101.0 and must be reported as about 1.0.
        creater.recordImage(image, 100.0 + i / 15.0);
        creater.recordAudio(tone(1024, 22050, i * 1024), 100.0 + i / 15.0 + 0.01);
        // The queue is bounded: give the encoder time, as a real source's pace does.
        const double encoded = i / 15.0 - 0.001;
        ASSERT_TRUE(TestEnv::waitFor([&] { return watch.duration.load() >= encoded; }));
    }
    // A stop drops what has not started; wait until the last frame is in.
    ASSERT_TRUE(TestEnv::waitFor([&] { return watch.duration.load() >= 29 / 15.0 - 0.001; }));
    Finished f;
    creater.stopRecordWithHandler(into(f));
    // Recording counts as over once stop returns, even if the handler has yet to run.
    EXPECT_FALSE(creater.isRecording());
    ASSERT_TRUE(TestEnv::waitFor([&] { return f.called.load(); }));
    ASSERT_TRUE(f.path.has_value());
    EXPECT_GE(f.duration, 29 / 15.0 - 0.001);
    // The last frame lies 29/15 = 1.933 s after the first and the last audio block is stamped 0.01
    // s later, so the duration may end at either stamp.
    EXPECT_LE(f.duration, 29 / 15.0 + 0.011);
    EXPECT_EQ(watch.failures.load(), 0);

    const auto probe = MediaTestKit::probe(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_TRUE(probe.video.value(QStringLiteral("profile")).toString().contains(QStringLiteral("Baseline")));
    EXPECT_EQ(probe.video.value(QStringLiteral("color_primaries")).toString(), QStringLiteral("bt709"));
    // Still the first call's width, which shows that the second start's 640x480 was not applied.
    EXPECT_EQ(probe.video.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(probe.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));

    const QImage decoded = MediaTestKit::decodeFrame(path, 1.0, TestEnv::dataDir());
    ASSERT_FALSE(decoded.isNull());
    for (int i = 0; i < 4; ++i) {
        // Samples the middle of each bar, x = 40, 120, 200 and 280, away from the edges where
        // coding blends neighbouring colours.
        const QColor got = decoded.pixelColor(i * 80 + 40, 120);
        EXPECT_TRUE(near(got, colours[i], 16)) << i << ": " << got.name().toStdString() << " for "
                                               << colours[i].name().toStdString();
    }
}

TEST(ZebMp4Creater, AudioBeforeTheFirstFrameIsDropped)
{
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("late-video.mp4"));
    ZebMp4Creater creater;
    ASSERT_TRUE(creater.startRecordWithSize(QSizeF(160, 120), 22050, 3, 1, path));
    // These blocks are stamped 10.0 to 10.874, all before the first frame at 11.0. The 0.046 step
    // is about the length of a block, 1024 / 22050 s.
    for (int i = 0; i < 20; ++i)
        creater.recordAudio(tone(1024, 22050, i * 1024), 10.0 + i * 0.046);
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int i = 0; i < 15; ++i) {
        creater.recordImage(image, 11.0 + i / 15.0);
        // Audio stamped before the first frame, arriving after it, is dropped too.
        creater.recordAudio(tone(1024, 22050), 10.5);
        // A stop drops what has not started, so the pauses let frames be taken up first.
        QThread::msleep(5);
    }
    Finished f;
    creater.stopRecordWithHandler(into(f));
    ASSERT_TRUE(TestEnv::waitFor([&] { return f.called.load(); }));
    ASSERT_TRUE(f.path.has_value());
    // The audio track exists but holds nothing: the file is whole without sound only.
    EXPECT_FALSE(ZebRecorderUtils::checkMp4FileValid(path, true));
    EXPECT_TRUE(ZebRecorderUtils::checkMp4FileValid(path, false));
}

TEST(ZebMp4Creater, FileThatCannotBeWrittenDoesNotStart)
{
    ZebMp4Creater creater;
    // The parent folder is not created here, so the file can't be opened.
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("missing-folder/x.mp4"));
    EXPECT_FALSE(creater.startRecordWithSize(QSizeF(160, 120), 22050, 3, 1, path));
    EXPECT_FALSE(creater.isRecording());
    creater.recordImage(QImage(16, 16, QImage::Format_RGB32), 1.0); // nothing open: ignored
    Finished f;
    creater.stopRecordWithHandler(into(f));
    EXPECT_TRUE(f.called);
    EXPECT_FALSE(f.path.has_value());
}

TEST(ZebMp4Creater, RecordingWithoutFramesIsRemoved)
{
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("empty.mp4"));
    ZebMp4Creater creater;
    ASSERT_TRUE(creater.startRecordWithSize(QSizeF(160, 120), 22050, 3, 1, path));
    Finished f;
    creater.stopRecordWithHandler(into(f));
    ASSERT_TRUE(TestEnv::waitFor([&] { return f.called.load(); }));
    EXPECT_FALSE(f.path.has_value());
    // Checked straight after the handler was seen, so the file must be gone before the handler
    // reports.
    EXPECT_FALSE(QFile::exists(path));
}
