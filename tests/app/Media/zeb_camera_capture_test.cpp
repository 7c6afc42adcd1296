/*
 * Tests the camera capture from the choice of a format to the picture in a view, mostly with a
 * generated test pattern as the camera. A start either answers at once or sets up the camera in
 * the background and answers later through a completion, so the tests wait for the recorded answer
 * before they judge the outcome. A stop may come at any point of the set-up and must win over it.
 * The frame thinner is tested alone with a clock set by hand, and the last test uses the system's
 * camera if there is one.
 */
#include "Media/MediaAuthorization.h"
#include "Media/TestPatternCameraSource.h"
#include "Media/ZebCameraCapture.h"
#include "Media/ZebCameraImageView.h"

#include "TestEnv.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// The answer a start gave. The number of calls is kept because a completion must run once, even
// when a stop cuts in.
struct StartResult {
    bool called = false;
    bool started = false;
    bool authorized = false;
    int calls = 0;
};

// The returned function holds a reference, so the result must live until the answer has come.
ZebCameraCapture::Completion recordInto(StartResult &result)
{
    return [&result](bool started, bool authorized) {
        result.called = true;
        result.started = started;
        result.authorized = authorized;
        ++result.calls;
    };
}

CameraFormatInfo fmt(int w, int h, QVideoFrameFormat::PixelFormat pixel, double minRate, double maxRate, int index)
{
    return {QSize(w, h), pixel, minRate, maxRate, index};
}

// A test pattern whose open() waits until the test lets it go, so the test can act while
// the camera is being opened.
class GatedSource : public TestPatternCameraSource
{
public:
    // Atomic, because open() runs on the capture's worker while the test's thread reads these
    // flags.
    std::atomic<bool> entered{false};
    std::atomic<bool> open_{false};
    std::promise<void> release;
    // A shared future can be waited on repeatedly. Once the promise is fulfilled the gate stays
    // open, so a second open() passes straight through.
    std::shared_future<void> gate = release.get_future().share();

    bool open(const CameraDeviceInfo &device, const std::optional<CameraFormatInfo> &format, FrameSink sink,
              QString *error) override
    {
        // Set before the wait: it tells the test that the worker is now held inside open().
        entered = true;
        gate.wait();
        const bool ok = TestPatternCameraSource::open(device, format, std::move(sink), error);
        open_ = ok;
        return ok;
    }
    void close() override
    {
        open_ = false;
        TestPatternCameraSource::close();
    }
};

using Pix = QVideoFrameFormat::PixelFormat;

// The application runs Qt Multimedia on its ffmpeg backend; the system camera test does too.
struct MediaBackend : ::testing::Environment {
    // Runs before the first test, and leaves a backend chosen from outside as it is.
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    }
};
// The constant exists only so that the registration happens during static initialisation, before
// the tests run. GoogleTest owns the environment and deletes it.
const auto *const kMediaBackend = ::testing::AddGlobalTestEnvironment(new MediaBackend);

} // namespace

TEST(ZebCameraCapture, FormatChoice)
{
    const auto yuyv = Pix::Format_YUYV, nv12 = Pix::Format_NV12, jpeg = Pix::Format_Jpeg, p010 = Pix::Format_P010;
    struct Case {
        const char *name;
        QList<CameraFormatInfo> formats;
        double frameRate;
        int expectedIndex; // -1: none
    };
    // Only the upper end of a range decides whether a format reaches the rate: 5 to 15 and 30 to
    // 60 both serve a rate of 15, while 5 to 10 does not. Each format's index is its place in the
    // list, so the expected number names the winner directly.
    const Case cases[] = {
        {"the smallest preset size wins over the camera's order",
         {fmt(1280, 720, yuyv, 5, 30, 0), fmt(640, 480, yuyv, 5, 30, 1)}, 15, 1},
        {"960x540 before 1280x720 before other sizes",
         {fmt(1920, 1080, nv12, 5, 30, 0), fmt(1280, 720, nv12, 5, 30, 1), fmt(960, 540, nv12, 5, 30, 2)}, 15, 2},
        {"a size whose range stays below the rate is passed over",
         {fmt(640, 480, yuyv, 5, 10, 0), fmt(1280, 720, yuyv, 5, 30, 1)}, 15, 1},
        {"a range reaching exactly the rate is taken", {fmt(640, 480, yuyv, 5, 15, 0)}, 15, 0},
        {"a range starting above the rate still reaches it", {fmt(640, 480, yuyv, 30, 60, 0)}, 15, 0},
        {"raw pixels before JPEG at one size",
         {fmt(640, 480, jpeg, 5, 30, 0), fmt(640, 480, yuyv, 5, 30, 1)}, 15, 1},
        {"JPEG when only JPEG reaches the rate",
         {fmt(640, 480, yuyv, 5, 10, 0), fmt(640, 480, jpeg, 5, 30, 1)}, 15, 1},
        {"layouts that cannot be converted are skipped",
         {fmt(640, 480, p010, 5, 30, 0), fmt(960, 540, nv12, 5, 30, 1)}, 15, 1},
        {"formats without a range are skipped", {fmt(640, 480, yuyv, 0, 0, 0), fmt(1280, 720, yuyv, 5, 30, 1)}, 15, 1},
        {"every format below the rate: the camera keeps its own",
         {fmt(640, 480, yuyv, 5, 10, 0), fmt(1280, 720, nv12, 5, 7.5, 1)}, 15, -1},
        {"the live's lower rate lets a slower format in", {fmt(640, 480, yuyv, 5, 12, 0)}, 12, 0},
        {"no formats", {}, 15, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = ZebCameraCapture::chooseFormat(c.formats, c.frameRate);
        // No choice is a valid answer: it leaves the camera on its own format.
        if (c.expectedIndex < 0) {
            EXPECT_FALSE(chosen.has_value());
        } else {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->index, c.expectedIndex);
        }
    }
}

TEST(FrameThinner, KeepsOneFramePerGap)
{
    struct Case {
        double gap;
        std::vector<double> arrivals;
        std::vector<bool> kept;
    };
    // A frame is kept once the full gap has passed since the last kept one, with the exact gap
    // included. In the first row 1062.5 is kept, 1124.9 comes only 62.4 later and is dropped, and
    // 1125.0 is kept. The second row shows that a dropped frame does not restart the gap: 1062.5
    // passes although 1062.4 was just refused. In the third the gap is about 75.76, and 151.6
    // comes 75.84 after the frame kept at 75.76.
    const Case cases[] = {
        {62.5, {1000.0, 1062.5, 1124.9, 1125.0}, {true, true, false, true}},
        {62.5, {1000.0, 1062.4, 1062.5}, {true, false, true}},
        {1000.0 / 13.2, {0.0, 75.7, 75.76, 151.0, 151.6}, {true, false, true, false, true}},
        // The first frame is always kept, whatever the clock reads.
        {62.5, {0.0, 1.0}, {true, false}},
    };
    for (const Case &c : cases) {
        // A new thinner for each row, since the first frame is kept only where none came before.
        FrameThinner thinner(c.gap);
        double now = 0;
        // The clock reads the variable by reference, so setting it below moves the time.
        thinner.setClock([&now] { return now; });
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            now = c.arrivals[i];
            EXPECT_EQ(thinner.admit(), c.kept[i]) << "gap " << c.gap << " at " << now;
        }
    }
}

TEST(ZebCameraCapture, TestPatternReachesThePictureView)
{
    auto source = std::make_unique<TestPatternCameraSource>();
    // The capture takes over the source. This pointer is only for looking at it and holds no
    // longer than the capture does.
    auto *sourcePtr = source.get();
    ZebCameraCapture capture(std::move(source), nullptr);
    EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
    // A gap of 62.5 ms allows 16 frames a second, slightly more than the 15 asked for, so evenly
    // spaced frames 66.7 ms apart all pass.
    EXPECT_DOUBLE_EQ(capture.captureGap(), 62.5);
    EXPECT_DOUBLE_EQ(capture.frameRate(), 15.0);

    ZebCameraImageView view;
    view.resize(320, 240);
    view.show();
    StartResult result;
    capture.start(&view, recordInto(result));
    // The worker may already have opened the source and be playing.
    EXPECT_NE(capture.status(), ZebCameraCaptureStatus::stoped);
    // The completion arrives through the event loop, which this wait keeps running.
    ASSERT_TRUE(TestEnv::waitFor([&] { return result.called; }));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.authorized);
    EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::playing);
    ASSERT_TRUE(sourcePtr->openedFormat().has_value());
    EXPECT_EQ(sourcePtr->openedFormat()->pixelFormat, Pix::Format_YUYV);

    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.renderedImage().isNull(); }));
    const QImage image = capture.cgImage();
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(640, 480));

    // The view shows the bars of the pattern: each bar's colour at the same place.
    const QImage shown = view.grab().toImage();
    // Drawn at the view's size, so one pair of coordinates serves both images. The 640x480 picture
    // has the same 4:3 shape as the view and leaves no bands.
    const QImage pattern = TestPatternCameraSource::patternImage(QSize(320, 240));
    for (int bar = 0; bar < 8; ++bar) {
        // A bar is 40 pixels wide and 20 more reaches its middle, away from the blurred edges: bar
        // 3 is read at x = 140.
        const int x = 320 * bar / 8 + 20, y = 60;
        const QColor want = pattern.pixelColor(x, y), got = shown.pixelColor(x, y);
        // The colours went through YUV and were scaled, so they match only nearly.
        EXPECT_NEAR(got.red(), want.red(), 24) << "bar " << bar;
        EXPECT_NEAR(got.green(), want.green(), 24) << "bar " << bar;
        EXPECT_NEAR(got.blue(), want.blue(), 24) << "bar " << bar;
    }

    // A second start while playing is refused and keeps the view.
    StartResult again;
    // A null view makes a wrong takeover visible: showView() would no longer return the first
    // view. The refusal still says authorized, because access was not the reason.
    capture.start(nullptr, recordInto(again));
    EXPECT_TRUE(again.called);
    EXPECT_FALSE(again.started);
    EXPECT_TRUE(again.authorized);
    EXPECT_EQ(capture.showView(), &view);

    capture.stop();
    EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
    EXPECT_EQ(capture.showView(), nullptr);
    EXPECT_FALSE(capture.cgImage().isNull()) << "a stop keeps the last image";
    // The status changes at once, but the source is closed later, so this has to be waited for.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !sourcePtr->isOpen(); }));
    // The stop must not call the completion a second time.
    EXPECT_EQ(result.calls, 1);
}

TEST(ZebCameraCapture, StopDuringSetUpWins)
{
    // Stop before the set-up runs.
    {
        ZebCameraCapture capture(std::make_unique<TestPatternCameraSource>(), nullptr);
        ZebCameraImageView view;
        StartResult result;
        capture.start(&view, recordInto(result));
        // Stopping in the same turn of the event loop still brings an answer, a negative one; a
        // caller is not left waiting.
        capture.stop();
        ASSERT_TRUE(TestEnv::waitFor([&] { return result.called; }));
        EXPECT_FALSE(result.started);
        EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
    }
    // Stop while the camera is being opened.
    auto source = std::make_unique<GatedSource>();
    GatedSource *gated = source.get();
    ZebCameraCapture capture(std::move(source), nullptr);
    ZebCameraImageView view;
    view.resize(160, 120);
    view.show();
    StartResult result;
    capture.start(&view, recordInto(result));
    // Only now is the worker surely inside open(); an earlier stop would repeat the case above.
    ASSERT_TRUE(TestEnv::waitFor([&] { return gated->entered.load(); }));
    // The stop must return while open() is still blocked. If it waited for the worker, the line
    // that opens the gate would never be reached.
    capture.stop();
    gated->release.set_value();
    ASSERT_TRUE(TestEnv::waitFor([&] { return result.called; }));
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.authorized);
    EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
    // The open itself succeeds after the stop, so the capture has to close the source again.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !gated->open_.load(); }));
    // Time for a late frame to reach the view, which would be an error.
    QTest::qWait(200);
    EXPECT_TRUE(view.renderedImage().isNull()) << "a stopped capture shows nothing";
    EXPECT_EQ(result.calls, 1);

    // The same object starts again afterwards.
    StartResult second;
    // The gate was opened for good above, and a promise can be fulfilled only once, so it is not
    // released again here.
    capture.start(&view, recordInto(second));
    ASSERT_TRUE(TestEnv::waitFor([&] { return second.called; }));
    EXPECT_TRUE(second.started);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.renderedImage().isNull(); }));
}

TEST(ZebCameraCapture, NoCameraOrCameraThatFailsDoesNotStart)
{
    struct Case {
        const char *name;
        bool noDevices;
        QString openError;
        QString expectedError;
    };
    // The two failures happen at different steps, finding a camera and opening it, yet both end as
    // stopped, with access granted, the view let go and the reason in lastError().
    const Case cases[] = {
        {"empty device list", true, {}, QStringLiteral("no camera")},
        {"camera that does not open", false, QStringLiteral("device busy"), QStringLiteral("device busy")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<TestPatternCameraSource>();
        if (c.noDevices)
            source->setDevices({}, std::nullopt);
        source->setOpenError(c.openError);
        ZebCameraCapture capture(std::move(source), nullptr);
        ZebCameraImageView view;
        StartResult result;
        capture.start(&view, recordInto(result));
        ASSERT_TRUE(TestEnv::waitFor([&] { return result.called; }));
        EXPECT_FALSE(result.started);
        EXPECT_TRUE(result.authorized);
        EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
        EXPECT_EQ(capture.lastError(), c.expectedError);
        EXPECT_EQ(capture.showView(), nullptr);
        EXPECT_TRUE(capture.cgImage().isNull());
    }
}

TEST(ZebCameraCapture, RefusedAccessAnswersUnauthorisedUntilStopped)
{
    MediaAuthorization authorization;
    authorization.setStatus(MediaAuthorization::MediaType::video, MediaAuthorization::Status::denied);
    auto source = std::make_unique<TestPatternCameraSource>();
    auto *sourcePtr = source.get();
    ZebCameraCapture capture(std::move(source), &authorization);
    ZebCameraImageView view;

    StartResult refused;
    capture.start(&view, recordInto(refused));
    // Checked without waiting: when access is already denied, the answer comes inside start()
    // itself.
    ASSERT_TRUE(refused.called);
    EXPECT_FALSE(refused.started);
    EXPECT_FALSE(refused.authorized);
    // A refusal leaves the capture in config, not stopped. The next start is therefore turned down
    // as one already under way, which is why it reports authorized although access is denied.
    EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::config);
    StartResult second;
    capture.start(&view, recordInto(second));
    EXPECT_FALSE(second.started);
    EXPECT_TRUE(second.authorized);
    // Gives a worker started by mistake the time to open the source.
    QTest::qWait(100);
    EXPECT_FALSE(sourcePtr->openedFormat().has_value()) << "no camera is opened without access";

    // A question not yet answered is asked; the user's refusal arrives later.
    capture.stop();
    authorization.setStatus(MediaAuthorization::MediaType::video, MediaAuthorization::Status::notDetermined);
    // Prepares the answer that the request will get, here a refusal.
    authorization.setRequestAnswer(MediaAuthorization::MediaType::video, false);
    StartResult asked;
    capture.start(&view, recordInto(asked));
    // The question is answered later, so start() has to return before the completion runs.
    EXPECT_FALSE(asked.called);
    ASSERT_TRUE(TestEnv::waitFor([&] { return asked.called; }));
    EXPECT_FALSE(asked.authorized);
    EXPECT_EQ(authorization.authorizationStatus(MediaAuthorization::MediaType::video),
              MediaAuthorization::Status::denied);

    // Granted after a stop: the camera runs.
    capture.stop();
    // A changed permission is not enough by itself: the stop above must first take the capture out
    // of config.
    authorization.setStatus(MediaAuthorization::MediaType::video, MediaAuthorization::Status::authorized);
    StartResult granted;
    capture.start(&view, recordInto(granted));
    ASSERT_TRUE(TestEnv::waitFor([&] { return granted.called; }));
    EXPECT_TRUE(granted.started);
    capture.stop();
}

TEST(ZebCameraCapture, SystemCamera)
{
    ZebCameraCapture capture; // the system's cameras through QMediaDevices
    ZebCameraImageView view;
    view.resize(320, 240);
    view.show();
    StartResult result;
    capture.start(&view, recordInto(result));
    // A real camera can take long to open, hence 30 seconds here and for the first picture.
    ASSERT_TRUE(TestEnv::waitFor([&] { return result.called; }, 30000));
    // Without a camera the negative answer is still checked before the skip ends the test. With
    // one, a failed start fails the test and prints the reason.
    if (QMediaDevices::videoInputs().isEmpty()) {
        EXPECT_FALSE(result.started);
        EXPECT_TRUE(result.authorized);
        EXPECT_EQ(capture.status(), ZebCameraCaptureStatus::stoped);
        GTEST_SKIP() << "this machine has no camera: only the no-camera answer was checked";
    }
    ASSERT_TRUE(result.started) << capture.lastError().toStdString();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view.renderedImage().isNull(); }, 30000));
    EXPECT_EQ(capture.cgImage().format(), QImage::Format_RGB32);
    capture.stop();
}
