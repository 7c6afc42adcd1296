/*
 * Drives a camera session from a synthetic picture source and checks what its delegate hears:
 * states, errors, and the layout and colours of the image planes. The tests that run a session
 * give it a Recorder, call start, then poll with TestEnv::waitFor until the awaited report has
 * been stored. The session gets only a raw pointer to the Recorder, so the Recorder is declared
 * first and is destroyed after the session.
 */
#include "Media/MediaAuthorization.h"
#include "Media/MetalCameraSession.h"
#include "Media/TestPatternCameraSource.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Stores what the session reports so that the test can poll it. Every access takes the mutex, so
// callbacks may arrive on a different thread from the one that polls.
class Recorder : public MetalCameraSessionDelegate
{
public:
    struct Change {
        MetalCameraSessionState state;
        std::optional<MetalCameraSessionError> error;
    };
    void cameraSessionReceivedPlanes(MetalCameraSession *, const std::vector<CameraPlane> &p, double ts) override
    {
        std::lock_guard lock(mutex);
        planes = p;
        timestamp = ts;
        ++frames;
    }
    void cameraSessionChangedState(MetalCameraSession *, MetalCameraSessionState state,
                                   std::optional<MetalCameraSessionError> error) override
    {
        std::lock_guard lock(mutex);
        changes.push_back({state, error});
    }
    // Searches the whole history, so an error still counts after later changes. An entry without
    // an error never matches, as an empty optional is unequal to any value.
    bool sawError(MetalCameraSessionError e) const
    {
        std::lock_guard lock(mutex);
        for (const Change &c : changes)
            if (c.error == e)
                return true;
        return false;
    }
    // Counts only changes that came without an error; a state reported together with one is not a
    // match.
    bool sawState(MetalCameraSessionState s) const
    {
        std::lock_guard lock(mutex);
        for (const Change &c : changes)
            if (c.state == s && !c.error)
                return true;
        return false;
    }
    int frameCount() const
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::vector<CameraPlane> lastPlanes() const
    {
        std::lock_guard lock(mutex);
        return planes;
    }
    // Locks separately from lastPlanes, so while frames are arriving the two calls may describe
    // different frames.
    double lastTimestamp() const
    {
        std::lock_guard lock(mutex);
        return timestamp;
    }

private:
    mutable std::mutex mutex;
    std::vector<Change> changes;
    std::vector<CameraPlane> planes;
    // Negative until a frame arrives, so a check for at least 0 cannot pass on the initial value.
    double timestamp = -1;
    int frames = 0;
};

} // namespace

TEST(MetalCameraSession, ErrorsHaveFixedTextsAndSomeStopStreaming)
{
    EXPECT_EQ(metalCameraSessionErrorDescription(MetalCameraSessionError::requestedHardwareNotFound),
              QStringLiteral("Specified hardware is not available on this device"));
    EXPECT_EQ(metalCameraSessionErrorDescription(MetalCameraSessionError::failedToRetrieveTimestamp),
              QStringLiteral("Failed to retrieve timestamp from the sample buffer"));
    // The expectation rests on the numeric order of the enum: 5 must stop streaming and 6 must
    // not. Reordering the enumerators breaks this loop.
    for (int e = 0; e <= 10; ++e)
        EXPECT_EQ(metalCameraSessionErrorStopsStreaming(MetalCameraSessionError(e)), e <= 5) << e;
}

TEST(MetalCameraSession, StartupErrors)
{
    struct Case {
        const char *name;
        bool noDevices;
        bool refuse;
        QString openError;
        MetalCameraSessionError expected;
    };
    const Case cases[] = {
        {"no camera", true, false, {}, MetalCameraSessionError::requestedHardwareNotFound},
        {"camera in use", false, false, QStringLiteral("busy"), MetalCameraSessionError::inputDeviceNotAvailable},
        {"access refused", false, true, {}, MetalCameraSessionError::noHardwareAccess},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<TestPatternCameraSource>();
        if (c.noDevices)
            source->setDevices({}, std::nullopt);
        source->setOpenError(c.openError);
        MediaAuthorization authorization;
        if (c.refuse) {
            // The status must be undecided for the prepared answer, a refusal, to come into play.
            authorization.setStatus(MediaAuthorization::MediaType::video, MediaAuthorization::Status::notDetermined);
            authorization.setRequestAnswer(MediaAuthorization::MediaType::video, false);
        }
        Recorder delegate;
        // The session also keeps to a raw pointer for the authorization, which is therefore
        // declared before it.
        MetalCameraSession session(MetalCameraPixelFormat::yCbCr, 1, &delegate, std::move(source), &authorization);
        EXPECT_EQ(session.state(), MetalCameraSessionState::waiting);
        session.start();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.sawError(c.expected); }));
        // A refusal does not hold back the set-up posted with the question: it reports its
        // own outcome afterwards.
        if (!c.refuse) {
            EXPECT_EQ(session.state(), MetalCameraSessionState::error);
        }
    }
}

TEST(MetalCameraSession, PlanesOfTheTestPattern)
{
    for (auto format : {MetalCameraPixelFormat::yCbCr, MetalCameraPixelFormat::rgb}) {
        Recorder delegate;
        MetalCameraSession session(format, 1, &delegate, std::make_unique<TestPatternCameraSource>());
        session.start();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.frameCount() >= 2; }));
        EXPECT_EQ(session.state(), MetalCameraSessionState::streaming);
        EXPECT_TRUE(delegate.sawState(MetalCameraSessionState::streaming));
        const std::vector<CameraPlane> planes = delegate.lastPlanes();
        if (format == MetalCameraPixelFormat::yCbCr) {
            ASSERT_EQ(planes.size(), 2u);
            EXPECT_EQ(planes[0].size, QSize(640, 480));
            EXPECT_EQ(planes[0].bytesPerLine, 640);
            EXPECT_EQ(planes[0].bytes.size(), 640 * 480);
            // Chroma is halved in both directions, but each sample holds two bytes: 320 * 2 gives
            // 640 bytes per line, and 240 lines give 153600 bytes.
            EXPECT_EQ(planes[1].size, QSize(320, 240));
            EXPECT_EQ(planes[1].bytesPerLine, 640);
            EXPECT_EQ(planes[1].bytes.size(), 640 * 240);
            // The first bar is white: luma near the top of the video range, chroma neutral.
            EXPECT_NEAR(uint8_t(planes[0].bytes.at(640 * 10 + 10)), 235, 4);
            // Byte 10 of chroma row 5 starts pair 5, which covers the luma pixel at column 10, row
            // 10 checked just above.
            EXPECT_NEAR(uint8_t(planes[1].bytes.at(640 * 5 + 10)), 128, 4);
        } else {
            ASSERT_EQ(planes.size(), 1u);
            EXPECT_EQ(planes[0].size, QSize(640, 480));
            EXPECT_EQ(planes[0].bytesPerLine, 640 * 4);
            // A pixel of the red bar (sixth of eight) in B G R A order.
            const int x = 640 * 5 / 8 + 20;
            // Bars are 640 / 8 = 80 pixels wide, so the sixth spans columns 400 to 479 and x is
            // 420, well inside it. With 2560 bytes per line, row 100 gives the offset 256000 +
            // 1680 = 257680.
            const auto *p = reinterpret_cast<const uint8_t *>(planes[0].bytes.constData()) + 100 * 2560 + x * 4;
            EXPECT_LT(p[0], 30);
            EXPECT_LT(p[1], 30);
            EXPECT_GT(p[2], 225);
        }
        EXPECT_GE(delegate.lastTimestamp(), 0.0);
        session.stop();
        // The stop is waited for, not assumed to be complete when stop() returns.
        ASSERT_TRUE(TestEnv::waitFor([&] { return session.state() == MetalCameraSessionState::stopped; }));
        EXPECT_TRUE(delegate.sawState(MetalCameraSessionState::stopped));
    }
}

TEST(MetalCameraSession, FrameAndRuntimeErrors)
{
    auto source = std::make_unique<TestPatternCameraSource>();
    source->setStampFrames(false);
    // Taken before the move below empties the unique_ptr; usable only while the session keeps the
    // source alive.
    TestPatternCameraSource *pattern = source.get();
    Recorder delegate;
    MetalCameraSession session(MetalCameraPixelFormat::rgb, 1, &delegate, std::move(source));
    session.start();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.sawError(MetalCameraSessionError::failedToRetrieveTimestamp); }));
    EXPECT_EQ(session.state(), MetalCameraSessionState::streaming) << "a lost frame does not stop the session";
    // A frame without a timestamp is reported as an error and its planes are not delivered.
    EXPECT_EQ(delegate.frameCount(), 0);
    // With the source as context object, the call runs on the thread the source lives in, queued
    // if that is not this one.
    QMetaObject::invokeMethod(pattern, [pattern] { pattern->simulateRuntimeError(QStringLiteral("unplugged")); });
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.sawError(MetalCameraSessionError::captureSessionRuntimeError); }));
    EXPECT_EQ(session.state(), MetalCameraSessionState::error);
}
