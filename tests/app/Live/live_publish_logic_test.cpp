// What the live window would publish, built without publishing: which picture goes out (the
// composed board, the camera), and the microphone picker with a single microphone. No RTMP
// server runs.

#include "LivePublishTestKit.h"

#include "Live/ZebAudioListViewController.h"
#include "Live/ZebPublishFrameSource.h"
#include "Live/ZebWBLivePauseView.h"
#include "Media/TestPatternCameraSource.h"
#include "Media/ZebCameraCapture.h"
#include "Media/ZebCameraImageView.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Kit/ZebVectorImageView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class LivePublish : public LivePublishWindowTest
{
};

} // namespace

TEST(PublishedPicture, TheComposedPictureIsChosenAfterAMoveAndInFullCamera)
{
    using Choice = ZebPublishFrameSource::Choice;
    struct Case {
        bool changed;
        double since;
        bool playing;
        bool full;
        Choice choice;
    };
    // The rows fix the rule: a change, or less than 2 s since the last one, gives the composed
    // picture, so 1.99 composes and 2.0 captures. After that only a playing camera in full view
    // composes; playing or full alone still captures.
    const Case cases[] = {
        {true, 0, false, false, Choice::composed},   {false, 1.99, false, false, Choice::composed},
        {false, 2.0, false, false, Choice::capture}, {false, 5, true, false, Choice::capture},
        {false, 5, false, true, Choice::capture},    {false, 5, true, true, Choice::composed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZebPublishFrameSource::choose(c.changed, c.since, c.playing, c.full), c.choice)
            << c.changed << " " << c.since << " " << c.playing << " " << c.full;
    }
}

// The picture is 60 by 20: the board takes the left 40 columns, the camera the upper right 20 by
// 10 and the card the area below it. Each checked pixel belongs to one layer, so a wrong rectangle
// or stacking order changes its colour.
TEST(PublishedPicture, TheCameraPictureFillsItsRectangleAndTheBoardLiesOnTop)
{
    QImage board(40, 20, QImage::Format_ARGB32_Premultiplied);
    board.fill(Qt::transparent);
    // One opaque pixel in a transparent board: it proves the board is drawn, while the rest lets
    // lower layers show through.
    board.setPixelColor(0, 0, Qt::red);
    QImage camera(40, 10, QImage::Format_RGB32); // wider than its rectangle: cut at both sides
    camera.fill(Qt::blue);
    QImage card(20, 10, QImage::Format_RGB32);
    card.fill(Qt::green);
    const QImage picture = ZebPublishFrameSource::generateImage(QSize(60, 20), board, QRectF(0, 0, 40, 20), camera,
                                                                QRectF(40, 0, 20, 10), card, QRectF(40, 10, 20, 10));
    ASSERT_EQ(picture.size(), QSize(60, 20));
    EXPECT_EQ(picture.pixelColor(50, 5), QColor(Qt::blue));
    EXPECT_EQ(picture.pixelColor(50, 15), QColor(Qt::green));
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red));
    // Not clipped: the camera reaches left under the (transparent) board.
    EXPECT_EQ(picture.pixelColor(35, 5), QColor(Qt::blue));
    // Without a board there is no picture at all, even with a camera image and a card at hand.
    EXPECT_TRUE(ZebPublishFrameSource::generateImage(QSize(60, 20), QImage(), {}, camera, {}, card, {}).isNull());
}

TEST_F(LivePublish, AMovedWindowPublishesTheComposedBoardForTwoSeconds)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    QImage white(1280, 720, QImage::Format_RGB32);
    white.fill(Qt::white);
    board->backgourdImageView()->setImage(white);
    // A dark panel lies over the board: the window shows it, the composed board not.
    QWidget cover(board->parentWidget());
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, Qt::black);
    cover.setPalette(palette);
    cover.setGeometry(QRect(board->mapTo(board->parentWidget(), QPoint(0, 0)), board->size()));
    cover.show();
    cover.raise();

    double now = 100;
    // The source reads the time through this lambda, so setting now moves its clock without any
    // real waiting.
    ZebPublishFrameSource source(window.get(), board, [&] { return now; });
    const auto dark = [](const QImage &frame) { return meanColor(frame).lightness() < 200; };
    struct Step {
        double at;
        bool move;
        bool composed;
    };
    // The first frame counts as a change, so the two seconds run from 100: 101.5 is still composed
    // and 102.1 is captured. The move at 110 starts them again, which makes 111.9 composed and
    // 112.1 captured.
    const Step steps[] = {{100, false, true}, {101.5, false, true}, {102.1, false, false},
                          {110, true, true},  {111.9, false, true}, {112.1, false, false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        now = step.at;
        if (step.move) {
            window->move(window->pos() + QPoint(30, 20));
            ASSERT_TRUE(TestEnv::waitFor([&] { return window->frameGeometry().topLeft() != QPoint(); }));
        }
        const QImage frame = source.buildFrame();
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), board->size());
        EXPECT_EQ(dark(frame), !step.composed);
    }
    // The countdown and pause card cover the board for the teacher only: while they show,
    // the board is drawn offscreen even where the window would be captured.
    screen->pauseView()->showPause();
    // 20 s after the last move, so only the visible pause view can be the reason for a composed
    // frame.
    now = 130;
    EXPECT_FALSE(dark(source.buildFrame()));
    screen->pauseView()->hide();
    // Hiding the pause view does not start another two seconds: the very next frame is captured
    // again.
    now = 131;
    EXPECT_TRUE(dark(source.buildFrame()));
}

TEST_F(LivePublish, FullCameraPublishesTheCameraImageAlone)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // The factory has to be in place before the camera button is clicked, since that click makes
    // the board create its capture.
    board->setCaptureFactory([this] {
        auto capture = std::make_unique<ZebCameraCapture>(std::make_unique<TestPatternCameraSource>(), &authorization);
        capture->setFrameRate(12);
        return capture;
    });
    screen->toolCameraButton()->click();
    ASSERT_TRUE(board->cameraCapture());
    // Playing alone is not enough: the sizes compared further down need a camera image that has
    // arrived.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return board->cameraCapture()->status() == ZebCameraCaptureStatus::playing
               && !board->cameraCapture()->cgImage().isNull();
    }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->toolCameraButton()->isEnabled(); }));

    double now = 0;
    ZebPublishFrameSource source(window.get(), board, [&] { return now; });
    // This frame's only purpose is to start the two seconds at 0, so that at 10 the source is past
    // them.
    source.buildFrame();
    now = 10; // long after the window settled
    // Column mode: the whole stage, board and column.
    EXPECT_EQ(source.buildFrame().size(), board->size());

    // The camera controls show while the pointer is over the picture; pressed where they show.
    const auto pressOverPicture = [&](QWidget *button) {
        QTest::mouseMove(window.get(), board->cameraImageView()->mapTo(window.get(), board->cameraImageView()->rect().center()));
        ASSERT_TRUE(TestEnv::waitFor([&] { return button->isVisible(); }));
        const QPoint centre = button->mapTo(window.get(), button->rect().center());
        QTest::mouseMove(window.get(), centre);
        // Makes sure the button is the topmost widget at that point, as a real click would need;
        // mouseClick alone would reach it even if something covered it.
        ASSERT_EQ(window->childAt(centre), button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    pressOverPicture(screen->cameraControlButton());
    ASSERT_TRUE(board->fullCamera());
    const QImage frame = source.buildFrame();
    // The frame has the size of the camera's own image, not of the board: in full camera nothing
    // is composed around it.
    EXPECT_EQ(frame.size(), board->cameraCapture()->cgImage().size());

    // The picture button stops the camera; the board is published again.
    pressOverPicture(screen->cameraPictureButton());
    EXPECT_EQ(board->cameraCapture()->status(), ZebCameraCaptureStatus::stoped);
    // The clock still stands at 10, so it is the stopped camera that brings the board's size back.
    EXPECT_EQ(source.buildFrame().size(), board->size());
}

TEST_F(LivePublish, ThePickerClosesOnAClickOutsideAndListsNothingWithoutOtherMicrophones)
{
    const AudioDeviceInfo only{QStringLiteral("tone-1"), QStringLiteral("Tone 1")};
    devices->setDevices({only}, only);
    makePusher();
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    screen->audioDeviceButton()->click();
    // A QPointer, because closing may either hide the picker or delete it; the wait at the end
    // accepts both.
    QPointer<ZebAudioListViewController> picker = screen->findChild<ZebAudioListViewController *>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->isVisible(); }));
    // The microphone in use is named in its own label and is left out of the list. With just one
    // device the list is therefore empty, the hint is shown and there is nothing to confirm.
    EXPECT_EQ(picker->currentDeviceLabel()->text(), only.localizedName);
    EXPECT_TRUE(picker->items().isEmpty());
    EXPECT_TRUE(picker->noDeviceLabel()->isVisible());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(TestEnv::waitFor([&] { return !picker || !picker->isVisible(); }));
}
