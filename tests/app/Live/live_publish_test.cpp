// What the live window publishes, and its microphone picker, against a real RTMP server
// (nginx with its RTMP module) and the engine's tone microphones.

#include "LivePublishTestKit.h"

#include "Kit/AlertQueue.h"
#include "RtmpServer.h"
#include "Media/PublishConfig.h"
#include "Media/TestPatternCameraSource.h"
#include "Live/ZebAudioDeviceCollectionViewItem.h"
#include "Live/ZebAudioListViewController.h"
#include "Media/ZebCameraCapture.h"
#include "Live/ZebPublishFrameSource.h"
#include "Kit/ZebVectorImageView.h"
#include "Kit/ZebLoadingView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Finds a button by its exact text in the alert now on screen. It gives null while no alert is
// visible or none of its buttons matches, so it can be polled until the question appears.
QAbstractButton *alertButton(const QString &title)
{
    QMessageBox *alert = AlertQueue::shared().currentAlert();
    if (!alert || !alert->isVisible())
        return nullptr;
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

// One server serves the whole suite, as starting it for each test is not needed: the tests stay
// apart through their stream keys. A failed start is only remembered here, and each test asserts
// that startError is empty before it does anything else.
class LivePublish : public LivePublishWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        server = new RtmpServer;
        QString error;
        if (!server->start(&error))
            startError = error;
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // A random key per stream keeps the recordings apart, since recordedFile() looks a recording
    // up by its key.
    static QString uniqueKey() { return QStringLiteral("class%1").arg(QRandomGenerator::global()->generate()); }

    static inline RtmpServer *server = nullptr;
    static inline QString startError;
};

} // namespace

TEST_F(LivePublish, ARedBoardIsPublishedRed)
{
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    QImage red(1280, 720, QImage::Format_RGB32);
    red.fill(QColor(230, 20, 20));
    board->backgourdImageView()->setImage(red);

    const AudioDeviceInfo mic{QStringLiteral("tone-1"), QStringLiteral("Tone 1")};
    devices->setDevices({mic}, mic);
    makePusher();
    // The frame source and the course with its address are set before publish(), which then has
    // both to work with.
    pusher->setFrameSource(ZebPublishFrameSource::make(window.get(), board));
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(server->publishUrl(key)));
    pusher->publish(window.get(), board);
    // Waiting for 3 s of stream ensures that the frame at 2 s, read below, exists in the
    // recording.
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.lastDuration >= 3.0; }, 30000))
        << server->errorLog().toStdString();
    pusher->stop(false);
    // The recording is read only after the publisher has reported its stop.
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.saw(ZebRtmpPusher::PublishState::stop); }, 5000));

    // One frame from the middle of the recording, decoded by the ffmpeg program.
    QImage decoded;
    // The recording may not be complete or readable right after the stop, so a failed or empty
    // decode counts as not yet and is tried again.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            QProcess ffmpeg;
            // Seeks to 2 s in the input, takes a single video frame and writes it as PNG to
            // standard output, so no temporary file is needed.
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QStringLiteral("2"),
                          QStringLiteral("-i"), server->recordedFile(key), QStringLiteral("-frames:v"),
                          QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("image2pipe"),
                          QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-")});
            if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
                return false;
            decoded = QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
            return !decoded.isNull();
        },
        20000));
    const QColor mean = meanColor(decoded);
    // Video encoding shifts colours a little, so each channel gets 50 levels of room: the red of
    // 230 must stay above 180 and the 20 of green and blue below 70.
    EXPECT_GT(mean.red(), 180) << mean.name().toStdString();
    EXPECT_LT(mean.green(), 70) << mean.name().toStdString();
    EXPECT_LT(mean.blue(), 70) << mean.name().toStdString();
}

TEST_F(LivePublish, ACameraThatFailedToStartPublishesNoBoxInItsColumn)
{
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    ZebCoursePublishViewController *screen = makeScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // The camera source is made to fail on opening, and the factory is set before the camera
    // button is pressed so that the click meets this failure.
    board->setCaptureFactory([this] {
        auto camera = std::make_unique<TestPatternCameraSource>();
        camera->setOpenError(QStringLiteral("no camera here"));
        return std::make_unique<ZebCameraCapture>(std::move(camera), &authorization);
    });
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // Lifting the minimum size lets the window take exactly the size asked for. At 1408 by 796 the
    // board comes out at 1280 by 720.
    window->setMinimumSize(0, 0);
    window->resize(1408, 796);
    // The board's size must be settled before publishing, because decoded frames are later
    // compared with it pixel by pixel.
    ASSERT_TRUE(TestEnv::waitFor([&] { return board->size() == QSize(1280, 720); }));
    QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
    // The failure is told and the board takes its whole place back: no column is left open.
    ASSERT_TRUE(TestEnv::waitFor([&] { return board->lastAlert().has_value() && !board->cameraColumnShown(); }));
    const QRect place = board->rect(); // nowhere in the picture may a dark box stand

    const AudioDeviceInfo mic{QStringLiteral("tone-1"), QStringLiteral("Tone 1")};
    devices->setDevices({mic}, mic);
    makePusher();
    pusher->setFrameSource(ZebPublishFrameSource::make(window.get(), board));
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(server->publishUrl(key)));
    pusher->publish(window.get(), board);
    // 4 s of stream leave room for the later of the two frames, at 3 s.
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.lastDuration >= 4.0; }, 30000))
        << server->errorLog().toStdString();
    pusher->stop(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.saw(ZebRtmpPusher::PublishState::stop); }, 5000));

    // Frames from the start (the window had just changed) and from later, as the students got them.
    for (const QString &at : {QStringLiteral("0.5"), QStringLiteral("3")}) {
        SCOPED_TRACE(at.toStdString());
        QImage decoded;
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                QProcess ffmpeg;
                ffmpeg.start(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), at, QStringLiteral("-i"),
                              server->recordedFile(key), QStringLiteral("-frames:v"), QStringLiteral("1"),
                              QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-vcodec"),
                              QStringLiteral("png"), QStringLiteral("-")});
                if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
                    return false;
                decoded = QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
                return !decoded.isNull();
            },
            20000));
        // Equal sizes make the board's coordinates valid in the decoded frame; without this the
        // loops below could read outside it.
        ASSERT_EQ(decoded.size(), board->size());
        int dark = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x)
                dark += QColor(decoded.pixel(x, y)).lightness() < 40;
        // Fewer than one pixel in a hundred may be dark, which is 9216 of 1280 by 720. Thin lines
        // and text on the board pass, while a solid box of 96 by 96 already fails.
        EXPECT_LT(dark, place.width() * place.height() / 100) << "a dark box in the published picture";
    }
}

TEST_F(LivePublish, TheMicrophonePickerSwitchesTheMicrophoneOnlyAfterTheQuestion)
{
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
    const AudioDeviceInfo first{QStringLiteral("tone-1"), QStringLiteral("Tone 1")};
    const AudioDeviceInfo second{QStringLiteral("tone-2"), QStringLiteral("Tone 2")};
    devices->setDevices({first, second}, first);
    makePusher();
    // The pictures come from the test kit, so publish() gets neither a window nor a board; this
    // test is about the sound.
    pusher->setFrameSource(whiteboardFrames());
    pusher->setCourse(courseWith(server->publishUrl(uniqueKey())));
    pusher->publish(nullptr, nullptr);
    // A second duration report shows that the stream is really running before the microphone is
    // changed under it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.durationReports >= 2; }, 20000))
        << server->errorLog().toStdString();

    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    screen->audioDeviceButton()->click();
    QPointer<ZebAudioListViewController> picker = screen->findChild<ZebAudioListViewController *>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->isVisible(); }));
    // The microphone in use appears only in the label, so of two devices the list holds just the
    // second. Nothing is chosen yet, and confirming stays disabled until a row is.
    EXPECT_EQ(picker->currentDeviceLabel()->text(), first.localizedName);
    ASSERT_EQ(picker->items().size(), 1);
    ZebAudioDeviceCollectionViewItem *row = picker->items().first();
    EXPECT_EQ(row->titleLabel()->text(), second.localizedName);
    EXPECT_FALSE(picker->noDeviceLabel()->isVisible());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    QTest::mouseClick(row, Qt::LeftButton);
    // The row is fetched again instead of reusing the pointer from before the click, so the check
    // holds even if the list was rebuilt.
    EXPECT_TRUE(picker->items().first()->isSelect());
    ASSERT_TRUE(picker->confirmButton()->isEnabled());

    // "取消" leaves everything as it was and the picker open.
    picker->confirmButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alertButton(QStringLiteral("取消")) != nullptr; }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("提醒"));
    alertButton(QStringLiteral("取消"))->click();
    // Lets queued calls run first, so that a switch or a close wrongly set off by the cancel
    // button would have happened before the checks.
    ASSERT_TRUE(LiveTestKit::queuedCallsRan());
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, first.uniqueID);

    // While the question is up a click elsewhere does not close the picker.
    picker->confirmButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([] { return alertButton(QStringLiteral("切换")) != nullptr; }));
    // The first click lands on the question itself, beside its buttons, the second on the window
    // where a click would otherwise close the picker.
    QTest::mouseClick(AlertQueue::shared().currentAlert(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(LiveTestKit::queuedCallsRan());
    ASSERT_TRUE(picker && picker->isVisible());
    alertButton(QStringLiteral("切换"))->click();

    // The engine takes the new microphone and ends the stream so that it reconnects with it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.saw(ZebRtmpPusher::PublishState::failed); }, 15000));
    EXPECT_EQ(recorder.failureCauses, std::vector<ZebRtmpPusher::ReconnectType>{ZebRtmpPusher::ReconnectType::audioChanged});
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, second.uniqueID);
    // The picker goes away only after the switch was confirmed, either hidden or deleted.
    EXPECT_TRUE(TestEnv::waitFor([&] { return !picker || !picker->isVisible(); }));
}

namespace {

// The live window with its session, publishing to the suite's RTMP server.
class LiveMicrophone : public LiveSessionWindowTest
{
protected:
    LiveMicrophone() : LiveSessionWindowTest(9301, QStringLiteral("10301"))
    {
        // The teacher list holds the same id and number as the session's own teacher given to the
        // base class.
        teachers = {listedTeacher(9301, QStringLiteral("10301"), 5)};
    }
    void SetUp() override
    {
        LiveSessionWindowTest::SetUp();
        // A failed ASSERT in the base class only returns from its own SetUp, so it has to be asked
        // for here before the server is started.
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(rtmp.start(&error)) << error.toStdString();
    }
    // The words of the banner over the board, empty while none shows.
    QString bannerText() const
    {
        for (ZebLoadingView *banner : screen->findChildren<ZebLoadingView *>()) {
            if (banner->isVisible())
                return banner->statusLabel()->text();
        }
        return QString();
    }
    // Belongs to the single test rather than the suite, so this fixture may use a fixed stream
    // key.
    RtmpServer rtmp;
};

} // namespace

// The only microphone goes during a live: the live pauses and the teacher reads that there is
// no microphone, not that one is being switched to; once a microphone is back the live goes
// on by itself.
TEST_F(LiveMicrophone, ALiveWithoutAMicrophoneSaysSoAndGoesOnWhenOneIsBack)
{
    openCourse(makeCourse(QStringLiteral("麦克风"), rtmp.publishUrl(QStringLiteral("s9301"))));
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    // The live is followed in two stages: first the publisher must run, then, after the test has
    // moved its own clock on, the session must report the live as started.
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
        << qPrintable(allLogText().right(3000));
    clock += 3.5;
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));

    // The provider is changed behind the session's back, as when a device is unplugged. The cast
    // also asserts that the tone microphones are in use and no real ones.
    auto devices = std::dynamic_pointer_cast<ToneAudioDeviceProvider>(session->rtmpPusher()->deviceProvider());
    ASSERT_TRUE(devices);
    // Remembered so that the very same devices and default can be put back later.
    const QList<AudioDeviceInfo> present = devices->audioDevices();
    const std::optional<AudioDeviceInfo> chosen = devices->defaultAudioDevice();
    devices->setDevices({}, std::nullopt);
    // The banner is waited for before the status, and the text it showed last is printed if the
    // wait runs out.
    ASSERT_TRUE(TestEnv::waitFor([&] { return bannerText() == QStringLiteral("无麦克风设备，无法进行直播"); }))
        << qPrintable(bannerText());
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    // It stays so while there is none, however often the publisher is tried: the microphones
    // have been looked at again, and the publisher tried again.
    ASSERT_TRUE(LiveTestKit::timersDueWithin(PublishConfig::audioCheckIntervalMs));
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(bannerText(), QStringLiteral("无麦克风设备，无法进行直播"));
    EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);

    devices->setDevices(present, chosen);
    // Nothing is clicked here: the return of the devices alone must bring back both the live
    // status and the publisher. Both are tested in one condition, so they have to hold at the same
    // moment.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->liveStatus() == CourseLiveStatusCommand::start
            && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }, 20000));
    EXPECT_TRUE(TestEnv::waitFor([&] { return bannerText().isEmpty(); }));
}
