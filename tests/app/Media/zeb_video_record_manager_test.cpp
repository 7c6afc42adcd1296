/*
 * Records a live widget and a generated tone through ZebVideoRecordManager and checks what comes
 * out, both as an MP4 file and as frames and sound handed to a delegate. The board supplies a
 * known colour and a changing label, the observer counts what it is handed and answers the control
 * questions, and the stop handler stores its result for the test to read. When a file is written
 * that result arrives later and has to be waited for; without a file it is there as soon as the
 * stop call returns.
 */
#include "MediaTestKit.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/ZebVideoRecordManager.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The starting duration of -100 cannot be mistaken for the -1 that a stop without a file reports.
struct Stopped {
    bool called = false;
    std::optional<QString> path;
    double duration = -100;
};

// The handler keeps a reference to `s`, so `s` must live until the handler has been called. That
// is why a test waits for `called` before it ends.
ZebVideoRecordManager::Handler into(Stopped &s)
{
    return [&s](const std::optional<QString> &path, double duration) {
        s.called = true;
        s.path = path;
        s.duration = duration;
    };
}

// Serves as both delegates. The two flags are read at each question, so a test can change the
// answers in the middle of a recording; they matter only where the observer is also set as control
// delegate.
class Observer : public QObject, public ZebVideoRecordManagerDelegate, public ZebVideoRecordManagerControlDelegate
{
public:
    bool needImage = true;
    bool canUseLast = false;
    int images = 0;
    int audioChunks = 0;
    int failures = 0;
    double lastDuration = 0;
    QImage lastImage;

    void recordManagerVideoRecordFailed(ZebVideoRecordManager *) override { ++failures; }
    void recordManagerRecordDuration(ZebVideoRecordManager *, double d) override { lastDuration = d; }
    void recordManagerRecordImage(ZebVideoRecordManager *, const QImage &image, double) override
    {
        ++images;
        lastImage = image;
    }
    void recordManagerRecordAudio(ZebVideoRecordManager *, const QByteArray &, double) override { ++audioChunks; }
    bool recordManagerNeedCaptureImage(ZebVideoRecordManager *) override { return needImage; }
    bool recordManagerCanUseLastImage(ZebVideoRecordManager *) override { return canUseLast; }
};

// A small board-like widget: a coloured area with a ticking label, so frames change.
struct Board {
    QWidget widget;
    QLabel *label;
    Board()
    {
        widget.resize(320, 240);
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, QColor(20, 120, 200));
        widget.setPalette(palette);
        // The widget is the label's parent and deletes it.
        label = new QLabel(QStringLiteral("0"), &widget);
        // The label covers x 10 to 109 and y 10 to 39, so the pixel at (200, 150) that the tests
        // sample shows plain background.
        label->setGeometry(10, 10, 100, 30);
        widget.show();
    }
};

} // namespace

TEST(ZebVideoRecordManager, TickIntervals)
{
    // The interval is cut, not rounded: 1000000000 / 15 is 66666666.67 and gives 66666666.
    EXPECT_EQ(ZebVideoRecordManager::tickIntervalNs(12), 83333333);
    EXPECT_EQ(ZebVideoRecordManager::tickIntervalNs(15), 66666666);
}

TEST(ZebVideoRecordManager, ThreeSecondsOfAWidgetAndATone)
{
    ToneAudioDeviceProvider microphone;
    Board board;
    Observer observer;
    ZebVideoRecordManager manager(&microphone);
    manager.setDelegate(&observer);
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("lesson.mp4"));
    ASSERT_TRUE(manager.startRecordToPath(path, &board.widget, QSizeF(320, 240)));
    EXPECT_TRUE(manager.isRecording());
    // The refused start must leave the running recording alone; the checks on the file below
    // depend on it.
    EXPECT_FALSE(manager.startRecordToPath(path, &board.widget, QSizeF(320, 240))) << "already recording";
    for (int i = 1; i <= 30; ++i) {
        // qWait keeps the event loop running, unlike a plain sleep, so timers and painting go on.
        // Thirty steps of 100 ms make the 3 seconds expected below.
        QTest::qWait(100);
        board.label->setText(QString::number(i));
    }
    Stopped stopped;
    manager.stopRecordWithHandler(into(stopped));
    // The manager stops counting as recording at once, although the file is finished later.
    EXPECT_FALSE(manager.isRecording());
    ASSERT_TRUE(TestEnv::waitFor([&] { return stopped.called; }, 60000));
    ASSERT_TRUE(stopped.path.has_value());
    EXPECT_EQ(*stopped.path, path);
    EXPECT_NEAR(stopped.duration, 3.0, 0.6);
    // The limits lie well below what 3 seconds should bring, so a slow machine still passes.
    EXPECT_GT(observer.images, 20);
    EXPECT_GT(observer.audioChunks, 20);
    EXPECT_GT(observer.lastDuration, 2.0);
    EXPECT_EQ(observer.failures, 0);

    const auto probe = MediaTestKit::probe(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    // Only part of the name is compared, so "Constrained Baseline" passes too.
    EXPECT_TRUE(probe.video.value(QStringLiteral("profile")).toString().contains(QStringLiteral("Baseline")));
    EXPECT_EQ(probe.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(probe.duration(), 3.0, 0.6);
    // Nothing of the audio lies before the first frame.
    EXPECT_GE(probe.startOf(probe.audio), probe.startOf(probe.video) - 0.05);
    const QImage frame = MediaTestKit::decodeFrame(path, 1.5, TestEnv::dataDir());
    ASSERT_FALSE(frame.isNull());
    const QColor middle = frame.pixelColor(200, 150);
    // Encoding and colour conversion shift the values a little, hence the margin of 16 on each
    // channel.
    EXPECT_NEAR(middle.red(), 20, 16);
    EXPECT_NEAR(middle.green(), 120, 16);
    EXPECT_NEAR(middle.blue(), 200, 16);

    // A start after a stop reuses the writer and the microphone capture.
    ZebMp4Creater *writer = manager.mp4Creater();
    ZebAudioCatcher *catcher = manager.audioCatcher();
    ASSERT_TRUE(manager.startRecordToPath(QDir(TestEnv::dataDir()).filePath(QStringLiteral("second.mp4")),
                                          &board.widget, QSizeF(320, 240)));
    EXPECT_EQ(manager.mp4Creater(), writer);
    EXPECT_EQ(manager.audioCatcher(), catcher);
    Stopped second;
    manager.stopRecordWithHandler(into(second));
    // This recording is stopped right after its start, so only the handler's call is checked, not
    // its result. The wait is still needed because the handler refers to `second`.
    ASSERT_TRUE(TestEnv::waitFor([&] { return second.called; }, 60000));
}

TEST(ZebVideoRecordManager, StopWithoutStart)
{
    ZebVideoRecordManager manager;
    Stopped stopped;
    manager.stopRecordWithHandler(into(stopped));
    // No waiting here: with nothing recorded the handler is called before stopRecordWithHandler
    // returns.
    ASSERT_TRUE(stopped.called);
    EXPECT_FALSE(stopped.path.has_value());
    EXPECT_DOUBLE_EQ(stopped.duration, -1.0);
    EXPECT_FALSE(manager.startRecordToPath(QString(), nullptr, QSizeF(0, 0)));
    Board board;
    // A real view is not enough; an empty path with a zero size is still refused.
    EXPECT_FALSE(manager.startRecordToPath(QString(), &board.widget, QSizeF(0, 0)));
    EXPECT_FALSE(manager.isRecording());
}

TEST(ZebVideoRecordManager, RecordingWithoutAudioIsKept)
{
    Board board;
    ZebVideoRecordManager manager;
    // Sound is switched off before the start, so no microphone capture is created and the file is
    // still kept.
    manager.setEnableAudio(false);
    manager.setFrameRate(12);
    const QString path = QDir(TestEnv::dataDir()).filePath(QStringLiteral("silent.mp4"));
    ASSERT_TRUE(manager.startRecordToPath(path, &board.widget, QSizeF(320, 240)));
    EXPECT_EQ(manager.audioCatcher(), nullptr);
    QTest::qWait(1000);
    Stopped stopped;
    manager.stopRecordWithHandler(into(stopped));
    ASSERT_TRUE(TestEnv::waitFor([&] { return stopped.called; }, 60000));
    ASSERT_TRUE(stopped.path.has_value());
    EXPECT_TRUE(QFile::exists(path));
    const auto probe = MediaTestKit::probe(path);
    EXPECT_EQ(probe.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
}

TEST(ZebVideoRecordManager, FramesForTheDelegateOnlyAndControlAnswers)
{
    ToneAudioDeviceProvider microphone;
    Board board;
    Observer observer;
    ZebVideoRecordManager manager(&microphone);
    // With no file to write, the empty path is accepted at the start below.
    manager.setCreateMp4(false);
    manager.setDelegate(&observer);
    manager.setControlDelegate(&observer);

    // Nothing wanted: no frame at all, rendered or repeated.
    observer.needImage = false;
    observer.canUseLast = true;
    ASSERT_TRUE(manager.startRecordToPath(QString(), &board.widget, QSizeF(320, 240)));
    // Sound arriving proves that the recording runs; without this wait, zero images could simply
    // mean that it had not begun.
    ASSERT_TRUE(TestEnv::waitFor([&] { return observer.audioChunks > 2; }));
    EXPECT_EQ(observer.images, 0);

    // The last image may be used before any exists: the view is rendered.
    observer.needImage = true;
    ASSERT_TRUE(TestEnv::waitFor([&] { return observer.images > 0; }));
    EXPECT_EQ(observer.lastImage.size(), QSize(320, 240));
    // This image never went through an encoder, so the colour must match exactly.
    EXPECT_EQ(observer.lastImage.pixelColor(200, 150), QColor(20, 120, 200));
    const QImage first = observer.lastImage;
    // From then on the last image is repeated, not drawn: a change of the view does not show.
    board.label->setText(QStringLiteral("changed"));
    board.label->setStyleSheet(QStringLiteral("background: red"));
    const int before = observer.images;
    // Several more images are waited for, so that the comparison uses one delivered after the
    // label changed.
    ASSERT_TRUE(TestEnv::waitFor([&] { return observer.images > before + 3; }));
    EXPECT_EQ(observer.lastImage, first);
    // Told that the view changed: it is drawn again.
    observer.canUseLast = false;
    ASSERT_TRUE(TestEnv::waitFor([&] { return observer.lastImage != first; }));

    Stopped stopped;
    manager.stopRecordWithHandler(into(stopped));
    ASSERT_TRUE(stopped.called);
    EXPECT_FALSE(stopped.path.has_value());
    EXPECT_DOUBLE_EQ(stopped.duration, -1.0);
    // No writer is created at any point when MP4 output is off.
    EXPECT_EQ(manager.mp4Creater(), nullptr);
}
