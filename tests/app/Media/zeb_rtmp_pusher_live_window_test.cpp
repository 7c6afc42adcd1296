// A live started through the live window as a teacher does, with the system's microphone
// through a real sound server (the test kit's private PulseAudio) and a real RTMP server; the
// recording the server writes is read back with ffprobe and ffmpeg.

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "Live/DisplaySleepInhibitor.h"
#include "MediaTestKit.h"
#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "SoloLiveCourse.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"
#include "Log/ZNFileLog.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebWBLivePauseView.h"
#include "Board/ZebWhiteBoardView.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <cstring>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kRoom = 9301;
const QString kMe = QStringLiteral("10001");

// Small grey pictures of the recording, `perSecond` of them a second, by the ffmpeg program.
std::vector<QImage> thumbnails(const QString &file, int perSecond, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-an"),
                  QStringLiteral("-vf"),
                  QStringLiteral("fps=%1,scale=%2:%3:flags=area").arg(perSecond).arg(size.width()).arg(size.height()),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
                  QStringLiteral("-")});
    std::vector<QImage> images;
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return images;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(size.width()) * size.height();
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        QImage image(size, QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(image.scanLine(y), bytes.constData() + at + qsizetype(y) * size.width(), size_t(size.width()));
        images.push_back(image);
    }
    return images;
}

// The largest difference of grey between two pictures of one size, 0 to 255.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
    }
    return largest;
}

} // namespace

// The teacher presses the live button, the countdown runs, the live goes on for 20 s: from
// its first picture the stream shows the board (never the countdown lying over it for the
// teacher), with the microphone from the same moment; the sound covers the recording with
// the tone, and no picture waits longer than three frame periods for the next.
TEST(PublishedLiveWindowTest, FromTheFirstFrameTheBoardWithItsSound)
{
    ORVALIS_SKIP_UNLESS(!QMediaDevices::defaultAudioInput().isNull(),
                        "a sound server with a microphone (tests/kit/pulse-session.sh)");
    ZNFileLog::installMessageHandler(ZNFileLog::standard());
    FakeCourseService service;
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    ZNWebSocketMgr::standard().close();
    ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
    SoloLiveCourse::signIn(kMe, QStringLiteral("我"));
    SoloLiveCourse::serve(service, kRoom, kMe);
    RtmpServer rtmp;
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << error.toStdString();

    const QString key = QStringLiteral("w9301");
    const ZebCourseModelPtr course = SoloLiveCourse::course(kRoom, QStringLiteral("直播课"), rtmp.publishUrl(key));
    QPointer<ZebCoursePublishWindow> window = new ZebCoursePublishWindow;
    QPointer<ZebCoursePublishViewController> screen = new ZebCoursePublishViewController;
    window->setCentralWidget(screen);
    window->resize(1280, 800);
    ZebCourseLiveObject::Dependencies deps;
    deps.audioDevices = std::make_shared<QtAudioDeviceProvider>();
    auto session = ZebCourseLiveObject::create(screen, course, std::move(deps));
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->isViewLoaded() && session->teacherCtrl()->teachers().size() > 0; }));

    QTest::mouseClick(screen->videoControlButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible(); })) << "no countdown";
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }, 30000))
        << allLogText().right(3000).toStdString();
    ZebRtmpPusher *pusher = session->rtmpPusher();
    QElapsedTimer live;
    live.start();
    TestEnv::waitFor([&] { return live.elapsed() >= 20000; }, 30000);
    ASSERT_EQ(pusher->state(), ZebRtmpPusher::PublishState::start) << allLogText().right(4000).toStdString();
    // The board as the window shows it, which is what the audience should see.
    ZebWhiteBoardView *board = screen->whiteBoardView();
    const QImage shown = window->grab(QRect(board->mapTo(window, QPoint(0, 0)), board->size())).toImage();
    const RtmpStreamStatistics stats = pusher->rtmpStream()->statistics();
    session->removeFromMemory();
    window->close();
    delete window;
    const std::weak_ptr<ZebCourseLiveObject> gone = session;
    session.reset();
    // The session ends with the window, well before the application object does.
    EXPECT_TRUE(TestEnv::waitFor([&] { return gone.expired(); }, 10000)) << "the live session outlived its window";

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            result = probe(rtmp.recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= 19000;
        },
        15000))
        << result.error.toStdString();
    ZNWebSocketMgr::standard().close();
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);

    // Picture and sound begin together.
    qint64 firstVideo = -1, firstAudio = -1;
    for (const ProbedPacket &p : result.packets) {
        qint64 &first = p.type == QLatin1String("video") ? firstVideo : firstAudio;
        if (first < 0)
            first = p.ptsMs;
    }
    ASSERT_GE(firstVideo, 0);
    ASSERT_GE(firstAudio, 0);
    EXPECT_LE(std::abs(firstVideo - firstAudio), 200) << "video from " << firstVideo << " ms, sound from " << firstAudio << " ms";

    // Every picture, the first included, is the board.
    const QSize small(64, 36);
    const QImage expected = shown.convertToFormat(QImage::Format_Grayscale8)
                                .scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const std::vector<QImage> pictures = thumbnails(rtmp.recordedFile(key), 4, small);
    ASSERT_GE(pictures.size(), size_t(4 * 19));
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_LT(largestDifference(pictures[i], expected), 48) << "the picture at " << double(i) / 4 << " s is not the board";

    EXPECT_EQ(stats.audioSamplesDropped, 0u);
    constexpr qint64 kFramePeriodMs = 1000 / 12;
    EXPECT_LE(largestGap(result, QStringLiteral("video")), 3 * kFramePeriodMs);
    constexpr int kRate = 16000;
    EXPECT_GE(audioCoverage(result, 1024.0 * 1000.0 / kRate), 0.95);
    const std::vector<qint16> sound = decodeAudio(rtmp.recordedFile(key), kRate);
    const size_t window4 = kRate / 4;
    int windows = 0, tone = 0;
    for (size_t at = kRate / 10; at + window4 <= sound.size(); at += window4) {
        ++windows;
        tone += toneShare(sound.data() + at, window4, kRate, 440.0) > 0.5 ? 1 : 0;
    }
    ASSERT_GT(windows, 0);
    EXPECT_GE(double(tone) / windows, 0.95) << tone << " of " << windows << " quarter seconds hold the tone";
}
