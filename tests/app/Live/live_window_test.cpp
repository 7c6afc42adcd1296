/*
 * Checks the live window from its size rules to its closing: plain calls to the layout and alert
 * functions, and tests that drive a real window with clicks, pointer moves, strokes and a
 * test-pattern camera. The window tests build the screen through the fixture and then read the
 * result from widget geometry, from the calls the delegate recorded, from stored vectors or from
 * pixels. Much of what they trigger arrives on a later turn of the event loop, so a step waits for
 * its effect before the next one relies on it. The drawing tool, the line colour and the
 * discussion panel's registration live in shared managers outside the window, so a test sets the
 * tool it needs before it draws.
 */
#include "LiveWindowTestKit.h"

#include "../ScreenshotCheck.h"
#include "Media/AudioDeviceProvider.h"
#include "Media/MediaAuthorization.h"
#include "Media/MediaModule.h"
#include "PlistCodec.h"
#include "Media/TestPatternCameraSource.h"
#include "Media/ZebCameraCapture.h"
#include "Media/ZebCameraImageView.h"
#include "Materials/ZebPageSwitchViewController.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/ZebWBLivePauseView.h"
#include "Kit/Buttons/ZebActionButton.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QHelpEvent>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <memory>

#include "TestImages.h"
#include "Kit/ZebAssets.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Live/ZebPublishFrameSource.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBColorButton.h"
#include "Board/ZebWBImageView.h"
#include "Board/ZebWBToolDetailView.h"
#include "Board/ZebWbExternalBorderView.h"
#include "Board/ZebWbExternalView.h"
#include "Vector/ZebWbVectorDefines.h"

// The expected boards follow from taking 128 off the container's width and 76 off its height and
// fitting 16:9 into the rest. 1024x1000 leaves 896x924, so the width decides and the height is 896
// * 9 / 16 = 504. 2000x796 leaves 1872x720, so the height decides and the width is 1280.
TEST(LiveWindowLayout, TheBoardIsTheLargest16By9AreaAndTheCameraPictureStaysInItsColumn)
{
    struct Case {
        QSizeF container;
        bool fullCamera;
        QSizeF board;
        QRectF picture;
    };
    // Outside full camera the picture is a quarter of the board's width in 4:3, which makes its
    // height 3/16 of that width: 1280 gives 320x240 and 896 gives 224x168. In full camera the
    // picture is the board's own rectangle.
    const Case cases[] = {
        {{1408, 796}, false, {1280, 720}, {0, 0, 320, 240}},
        {{1408, 796}, true, {1280, 720}, {0, 0, 1280, 720}},
        // Height-limited: a very wide container.
        {{2000, 796}, false, {1280, 720}, {0, 0, 320, 240}},
        // Width-limited: a tall container.
        {{1024, 1000}, false, {896, 504}, {0, 0, 224, 168}},
        // Fractions are dropped.
        {{1000, 600}, false, {872, 490}, {0, 0, 218, 872.0 * 3 / 16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.container.width()).arg(c.container.height()).toStdString());
        const auto layout = ZebCoursePublishViewController::boardLayout(c.container, c.fullCamera);
        // The board comes out in whole pixels while the picture keeps its fraction, hence the
        // tolerance below. A 1000x600 container leaves 872 of width, and 872 * 9 / 16 = 490.5
        // becomes 490, yet the picture is 218 by 163.5.
        EXPECT_EQ(layout.board, c.board);
        EXPECT_NEAR(layout.cameraPicture.x(), c.picture.x(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.y(), c.picture.y(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.width(), c.picture.width(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.height(), c.picture.height(), 1e-9);
    }
}

// A narrow screen gives 85 percent of its width, 1440 * 0.85 = 1224 and 1366 * 0.85 = 1161.1, with
// the height following the ratio of the minimum size passed in. For 2560 that share would be 2176,
// and the result is the best size of 1408x796 instead. The title's limit depends on the screen
// too: 35 at 1366, but 160 at 1440.
TEST(LiveWindowLayout, TheWindowFitsEightyFivePercentOfANarrowScreenAndTheBestSizeOfAWideOne)
{
    // An empty min or content is an expected result in its own right: it says that this size is to
    // be left as it is.
    struct Case {
        double screen;
        QSizeF minSize;
        bool asWide;
        double titleMax;
        std::optional<QSizeF> min;
        std::optional<QSizeF> content;
    };
    // Only the ratio of this size enters the narrow results: a width of 1224 gives a height of
    // 1224 * 540 / 960 = 688.5.
    const QSizeF aspect(960, 540);
    const Case cases[] = {
        {1440, aspect, false, 160, QSizeF(1224, 1224 * 540.0 / 960), QSizeF(1224, 1224 * 540.0 / 960)},
        {1366, aspect, false, 35, QSizeF(1161.1, 1161.1 * 540.0 / 960), QSizeF(1161.1, 1161.1 * 540.0 / 960)},
        {2560, aspect, false, 160, QSizeF(1408, 796), QSizeF(1408, 796)},
        // Already at the best size on a wide screen: nothing changes.
        {2560, QSizeF(1408, 796), false, 160, std::nullopt, std::nullopt},
        // A window as wide as the screen keeps its size; only the minimum changes.
        {1440, aspect, true, 160, QSizeF(1224, 1224 * 540.0 / 960), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        const auto fit = ZebCoursePublishViewController::windowFit(c.screen, c.minSize, c.asWide);
        EXPECT_EQ(fit.titleMaxWidth, c.titleMax);
        // Both optionals must agree on being set before the comparisons below read through them,
        // because reading an empty optional is undefined.
        ASSERT_EQ(fit.minSize.has_value(), c.min.has_value());
        ASSERT_EQ(fit.contentSize.has_value(), c.content.has_value());
        if (c.min) {
            EXPECT_NEAR(fit.minSize->width(), c.min->width(), 1e-6);
            EXPECT_NEAR(fit.minSize->height(), c.min->height(), 1e-6);
        }
        if (c.content) {
            EXPECT_NEAR(fit.contentSize->width(), c.content->width(), 1e-6);
        }
    }
}

// The blank whiteboard has file id 0 but a board id of its own that is not 0. Anything that
// remembers pages has to use the board id, as 0 says no more than that there is no file behind the
// board.
TEST_F(LiveWindowTest, TheFirstPageIsTheBlankWhiteboardWithItsBoardIdentity)
{
    ZebCoursePublishViewController *screen = makeScreen();
    ASSERT_TRUE(screen->resourceManager());
    ASSERT_FALSE(screen->resourceManager()->resources().isEmpty());
    const auto blank = screen->resourceManager()->resources().first();
    ASSERT_EQ(blank->fileID(), 0);
    ASSERT_NE(blank->WBID(), 0);

    ASSERT_TRUE(screen->currentPage());
    EXPECT_EQ(screen->currentPage()->WBID, blank->WBID());
    EXPECT_EQ(screen->currentPage()->curPage, 1u);
    EXPECT_EQ(screen->currentPage()->totalPage, 1u);
    EXPECT_EQ(screen->currentResource(), blank);
    // The delegate hears of the load after the first page is on the board.
    EXPECT_EQ(delegate->calls, QStringList{QStringLiteral("viewDidLoad")});
    // The remembered page is kept under the board's own identity.
    EXPECT_TRUE(screen->resourceManager()->pageInfo().contains(blank->WBID()));
    // A single entry shows that the page was not remembered a second time under another key, such
    // as the file id 0.
    EXPECT_EQ(screen->resourceManager()->pageInfo().size(), 1);
}

// The stroke gives the page something to write, so that the files on disk and the vectors read
// back from them prove the allowed close saved it. The storage pointer is fetched before closing
// and used afterwards, which works because closing leaves the window object alive in the fixture.
TEST_F(LiveWindowTest, ACloseTheDelegateRefusesKeepsTheWindowAndAnAllowedOneWritesThePages)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    ZebWhiteBoardView *board = screen->whiteBoardView();
    board->externalMouseDown(QPointF(100, 100));
    board->externalMouseDragged(QPointF(200, 200));
    board->externalMouseUp(QPointF(300, 300));
    ZWBVectorStorage *storage = board->storage();
    ASSERT_TRUE(storage);

    // QWidget::close() returns false when the close event is ignored. The count of one shows that
    // the delegate was asked once for this attempt, not again on the way out.
    delegate->allowClose = false;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->calls.count(QStringLiteral("shouldCloseWindow")), 1);

    delegate->allowClose = true;
    EXPECT_TRUE(window->close());
    // The files are looked for only after the storage's pending writes are done; straight after
    // close() they might not be on disk yet.
    storage->waitForWrites();
    EXPECT_TRUE(QFile::exists(storage->wholeFile()));
    EXPECT_TRUE(QFile::exists(storage->pageFile()));
    // Reading the course folder again finds the stroke on the page.
    ZWBVectorStorage again(QFileInfo(storage->folder()).path());
    // The second storage is handed the parent of the first one's folder, since QFileInfo::path()
    // drops the last part of a path. It shares nothing in memory with the first, so the page and
    // its vectors can only come from the files.
    const auto page = again.latestPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->WBID, screen->currentPage()->WBID);
    EXPECT_FALSE(again.switchPage(page).isEmpty());
    // Never the registry's job from here.
    EXPECT_FALSE(delegate->calls.contains(QStringLiteral("removeFromMemory")));
}

TEST_F(LiveWindowTest, WindowEventsReachTheDelegateAfterTheScreenActed)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // The filter keeps the recorded calls that contain a lower-case "view", so resize and other
    // window calls between them do not disturb the order. Looking at the first three leaves room
    // for later calls of the same kind.
    const QStringList lifeCycle = delegate->calls.filter(QStringLiteral("view"));
    EXPECT_EQ(lifeCycle.mid(0, 3), (QStringList{QStringLiteral("viewDidLoad"), QStringLiteral("viewWillAppear"),
                                                      QStringLiteral("viewDidAppear")}));
    // Showing the window may already have recorded a resize. Clearing the list makes sure that the
    // wait below answers to this resize and not to an earlier one.
    delegate->calls.clear();
    window->resize(1300, 760);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("publishWindowDidResize")); }));
    // When the delegate's call is seen, the board must already have its new size. The layout rule
    // gives 1172x659 for a content of 1300x760: 1300 - 128 = 1172, and 1172 * 9 / 16 = 659.25
    // loses its fraction.
    EXPECT_EQ(screen->whiteBoardView()->size(),
              ZebCoursePublishViewController::boardLayout(QSizeF(screen->size()), false).board.toSize());

    delegate->calls.clear();
    window->showMinimized();
    ASSERT_TRUE(TestEnv::waitFor(
        [&] { return delegate->calls.contains(QStringLiteral("publishWindowWillMiniaturize")); }, 3000))
        << "this platform plugin may not report minimising";

    // The control buttons go to the delegate as their actions; the page buttons do not.
    delegate->actions.clear();
    for (ZebActionButton *button : {screen->videoControlButton(), screen->previewButton(), screen->courseSharedButton(),
                                    screen->peopleOnlineButton1(), screen->lastPageButton()}) {
        // click() does nothing on a disabled button, and which buttons are enabled depends on the
        // session's state, so each is enabled first. Five clicks must leave four actions, as the
        // page button at the end of the list reports none.
        button->setEnabled(true);
        button->click();
    }
    EXPECT_EQ(delegate->actions,
              (QList<ZebCoursePublishButtonAction>{ZebCoursePublishButtonAction::videoControl,
                                                   ZebCoursePublishButtonAction::preview,
                                                   ZebCoursePublishButtonAction::share,
                                                   ZebCoursePublishButtonAction::people}));
}

TEST_F(LiveWindowTest, ScreenshotOfTheLiveWindowWithCameraColumnPageSwitcherDiscussionWindowAndPauseOverlay)
{
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    screen->whiteBoardView()->setCaptureFactory([&authorization] {
        return std::make_unique<ZebCameraCapture>(std::make_unique<TestPatternCameraSource>(), &authorization);
    });
    // The best size, as on a wide screen (the test screen is small).
    ASSERT_TRUE(showAtBestSize(screen));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    ZWBToolManager::sharedManager().setLineColor(QStringLiteral("#1F5FD6FF"));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    board->externalMouseDown(QPointF(200, 200));
    board->externalMouseDragged(QPointF(420, 380));
    board->externalMouseUp(QPointF(640, 260));
    // The discussion window beside the live window, as the live session shows it.
    ZebBarrageView *barrage = screen->barrageView();
    barrage->resize(320, 600);
    barrage->show();
    // A slash in the page control's text shows that the page numbers have been filled in, so the
    // picture is not taken with an empty control.
    ASSERT_TRUE(TestEnv::waitFor([&] { return barrage->isVisible() && screen->pageControlButton()->text().contains('/'); }));

    // The camera column, opened from its tool with a test-pattern camera.
    screen->toolCameraButton()->click();
    // The column is shown before the camera delivers, so its visibility alone is not enough. The
    // wait also asks for a playing capture, a first image and a tool button that is enabled again,
    // which marks the end of the opening.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return board->cameraColumnShown() && board->cameraCapture()
               && board->cameraCapture()->status() == ZebCameraCaptureStatus::playing
               && !board->cameraCapture()->cgImage().isNull() && screen->toolCameraButton()->isEnabled();
    }));
    // The column shows a few camera frames.
    {
        // Counted on the capture's thread, which may still report one after the counter went.
        auto frames = std::make_shared<std::atomic<int>>(0);
        // This object is the connection's context, so leaving the block disconnects the lambda.
        // The direct connection runs the lambda on the thread that emits, which is why the count
        // is atomic and shared instead of a plain local.
        QObject counter;
        QObject::connect(board->cameraCapture(), &ZebCameraCapture::imageCaptured, &counter, [frames] { ++*frames; },
                         Qt::DirectConnection);
        ASSERT_TRUE(TestEnv::waitFor([&] { return *frames >= 3; }));
        ASSERT_TRUE(LiveTestKit::queuedCallsRan());
    }

    // The page switcher, opened from the page control as a teacher opens it.
    screen->pageControlButton()->click();
    // The switcher is deleted some time after it closes. The QPointer then turns null by itself,
    // which picture() relies on to leave the switcher out and which the wait after close() uses as
    // its signal.
    QPointer<ZebPageSwitchViewController> pages;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        pages = screen->findChild<ZebPageSwitchViewController *>();
        return pages && pages->isVisible();
    }));
    ASSERT_TRUE(pages->currentPage());
    EXPECT_EQ(pages->currentPage()->WBID, screen->currentPage()->WBID);

    // Builds one image from separate windows, because grab() renders a widget with its children
    // but no other top-level window. Passing true also puts the pause overlay up and leaves it
    // there, so the plain picture has to be taken first.
    const auto picture = [&](bool paused) {
        if (paused) {
            screen->pauseView()->showPause();
            screen->pauseView()->pauseLabel()->setText(QStringLiteral("直播暂停中..."));
            screen->pauseView()->timeLabel()->setText(ZebWBLivePauseView::timeText(25 * 60));
            // The overlay lays out its new texts on a later turn.
            LiveTestKit::queuedCallsRan();
        }
        QImage live = window->grab().toImage();
        if (pages && pages->isVisible()) {
            // The switcher is a window of its own: laid over the live window where it opened.
            QPainter over(&live);
            over.drawImage(window->mapFromGlobal(pages->pos()), pages->grab().toImage());
        }
        const QImage side = barrage->grab().toImage();
        // The two windows stand side by side with a gap of 16 pixels, as high as the taller one:
        // 1408x796 beside 320x600 makes 1408 + 16 + 320 = 1744 by 796.
        QImage both(live.width() + side.width() + 16, std::max(live.height(), side.height()), QImage::Format_RGB32);
        both.fill(QColor(0x50, 0x50, 0x55));
        QPainter painter(&both);
        painter.drawImage(0, 0, live);
        painter.drawImage(live.width() + 16, 0, side);
        return both;
    };
    const QImage plain = picture(false);
    // The whole screen with the discussion window in its place is live_window.png (the screen
    // sizes' test); this one shows the page switcher open.
    ASSERT_TRUE(plain.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("live_window_page_switcher.png"))));
    // The parts a teacher looks for are on screen.
    for (QWidget *part : {static_cast<QWidget *>(board), screen->toolsView(), screen->pageControlBgView(),
                          screen->videoControlBgView(), static_cast<QWidget *>(board->cameraImageView()), board->instructView()})
        EXPECT_GT(ScreenshotCheck::visibleShare(*window, part), 0.05) << part->objectName().toStdString();
    // The switcher lies over the window in the picture, not off it.
    const QRect switcherInPicture(window->mapFromGlobal(pages->pos()), pages->size());
    // Only the switcher's centre has to lie in the window, so a popover that reaches a little over
    // the edge still passes.
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(switcherInPicture.center()));
    pages->close();
    // The paused picture must wait for the switcher to be gone, or it would be painted over the
    // overlay.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !pages; }));
    const QImage paused = picture(true);
    ASSERT_TRUE(paused.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("live_window_paused.png"))));
    EXPECT_GT(ScreenshotCheck::visibleShare(*window, screen->pauseView()), 0.3);
}

namespace {

// A pixel of the test-pattern camera: a strongly coloured, opaque one (the board, the page and
// the intro card are white or pale).
bool cameraLike(QRgb pixel)
{
    // Saturation runs from 0 to 255. A pale (240, 245, 250) has about 10 and fails, while pure red
    // has 255 and passes. A strongly coloured pen stroke would pass as well, so a test that counts
    // with this must not draw one where it expects no camera.
    return qAlpha(pixel) > 0 && QColor::fromRgb(pixel).hsvSaturation() > 80;
}

int countIn(const QImage &image, const QRect &rect, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    // Clipping to the image keeps pixel() within its range when the rectangle reaches past an
    // edge. With no overlap the rectangle is empty, its right() lies left of its left(), the loops
    // do not run and the count is 0.
    const QRect r = rect & image.rect();
    // QRect's right() and bottom() are the last pixels inside, hence the inclusive comparisons: a
    // 10 pixel wide rectangle at 0 visits x from 0 to 9.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

// The widget must lie somewhere below the second one in the parent chain, as mapTo() requires.
QPoint centreOf(QWidget *widget, QWidget *in) { return widget->mapTo(in, widget->rect().center()); }

} // namespace

TEST_F(LiveWindowTest, InCameraModeTheCameraStaysInItsColumnOnScreenAndInThePublishedPicture)
{
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    ASSERT_TRUE(showWithTestCamera(screen, authorization));
    // The frame source reads its time from this variable, so the test chooses the moment of each
    // frame without waiting. It is captured by reference and has to be declared before the source.
    double now = 0;
    ZebPublishFrameSource source(window.get(), board, [&] { return now; });
    ZebCameraImageView *shown = board->cameraImageView();
    for (const QSize size : {QSize(1408, 796), QSize(1161, 657), QSize(1000, 600), QSize(1632, 918)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // An image's cache key changes with its content. Remembering it before the resize lets the
        // wait below tell a newer camera picture from the one already on show.
        const qint64 before = shown->renderedImage().cacheKey();
        // With a minimum size in force, resize() would stop at it, and a size such as 1000x600
        // might never be reached.
        window->setMinimumSize(0, 0);
        window->resize(size);
        const QSize expected = ZebCoursePublishViewController::boardLayout(QSizeF(size), false).board.toSize();
        ASSERT_TRUE(TestEnv::waitFor([&] { return board->size() == expected; }));
        // A camera frame that came after the change is on screen, where the window's picture
        // takes it from.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return !shown->renderedImage().isNull() && shown->renderedImage().cacheKey() != before
                   && shown->renderView()->isVisible();
        }));
        const QRect stage = board->rect();
        // The writing area can reach beyond the board's edge, so it is cut to the visible stage
        // before ratios and pixels are taken from it. The rectangles that follow are all in the
        // board's coordinates and can be compared directly.
        const QRect area = board->whiteBoardView()->geometry() & stage;
        const QRect column = board->cameraView()->geometry();
        const QRect picture = board->cameraImageView()->geometry();
        EXPECT_NEAR(double(area.width()) / area.height(), 16.0 / 9.0, 0.01);
        EXPECT_TRUE(column.contains(picture)) << picture.x() << "," << picture.width() << " in " << column.x();
        EXPECT_FALSE(picture.intersects(area));
        EXPECT_FALSE(board->instructView()->geometry().intersects(area));
        // The overlay that takes the pointer lies exactly on the writing area.
        EXPECT_EQ(QRect(screen->wbExternalView()->mapToGlobal(QPoint()), screen->wbExternalView()->size()),
                  QRect(board->mapToGlobal(area.topLeft()), area.size()));
        // Published, just after the change (composed) and long after it (the window's picture).
        for (double at : {now, now + 10}) {
            // The list of two times is evaluated once, before the body changes the clock, so the
            // second time is still the round's start plus 10.
            now = at;
            const QImage frame = source.buildFrame().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(frame.size(), stage.size());
            // No camera pixel at all may lie on the writing area, while in the camera's own
            // rectangle more than a quarter is enough, as the pattern need not be strongly
            // coloured throughout. For a 320x240 picture that means more than 19200 pixels.
            EXPECT_EQ(countIn(frame, area, cameraLike), 0) << "camera pixels on the board at " << at;
            EXPECT_GT(countIn(frame, picture, cameraLike), picture.width() * picture.height() / 4);
        }
        // The next resize happens well after the last frame on this clock. The first round builds
        // frames at 0 and 10 and ends at 30, so the second builds at 30 and 40.
        now += 20;
    }
    // A 4:3 page keeps the full board width beside the column (the page image fills the room
    // left of it); the part of the board under the column takes no writing.
    auto fourThree = std::make_shared<ZebWhiteBoardResource>();
    fourThree->setFileID(31);
    fourThree->setWBID(7031);
    fourThree->setWidth(1024);
    fourThree->setHeight(768);
    fourThree->setTotalPage(1);
    showFirstPage(screen, fourThree);
    ASSERT_EQ(board->wbScale(), 1.0);
    // This makes sure that the column really takes width from the overlay; with equal widths the
    // checks below would say nothing about the page's shape.
    ASSERT_LT(screen->wbExternalView()->width(), board->width());
    const QRect overlay(screen->wbExternalView()->mapToGlobal(QPoint()), screen->wbExternalView()->size());
    // The column counts over the board's full height, not just that of the camera view, so no
    // strip above or below the view may take strokes. Both rectangles are in global coordinates
    // because the overlay and the camera view are placed by different widgets.
    const QRect column(board->mapToGlobal(board->cameraView()->pos()), QSize(board->cameraView()->width(), board->height()));
    EXPECT_FALSE(overlay.intersects(column));
    // The overlay ends exactly where the column starts, without a gap. QRect::right() is the last
    // pixel inside, so one is added: an overlay at 0 that is 960 wide has right() 959 and meets a
    // column at 960.
    EXPECT_EQ(overlay.right() + 1, column.left());
}

TEST_F(LiveWindowTest, TheCameraControlsShowWhileThePointerIsOverThePictureAndArePressedWhereTheyShow)
{
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    ASSERT_TRUE(showWithTestCamera(screen, authorization));
    QWidget *controls = screen->cameraControlView();
    const auto moveTo = [&](QWidget *widget) {
        // The move goes to the window at the place where the widget lies, so enter and leave
        // events go to whatever is on top there. An ASSERT in these lambdas ends only the lambda;
        // the test body carries on.
        QTest::mouseMove(window.get(), centreOf(widget, window.get()));
        ASSERT_TRUE(LiveTestKit::queuedCallsRan()); // the enter and leave events it brings
    };
    // A person presses what they see: the button must be the topmost thing at its centre.
    const auto pressWhereShown = [&](QWidget *button) {
        ASSERT_TRUE(button->isVisible());
        // childAt() finds the topmost widget at that point. Sending the click straight to the
        // button would succeed even if something covered it, so this has to be checked first.
        ASSERT_EQ(window->childAt(centreOf(button, window.get())), button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    EXPECT_FALSE(controls->isVisible());
    moveTo(board->cameraImageView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return controls->isVisible(); }));
    // Over the picture, not beside it.
    EXPECT_TRUE(QRect(board->cameraImageView()->mapToGlobal(QPoint()), board->cameraImageView()->size())
                    .contains(controls->mapToGlobal(controls->rect().center())));
    // The writing area is outside the camera picture here, so the controls must go. In full camera
    // the same widget counts as camera area, and further down the same move brings them back.
    moveTo(screen->wbExternalView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !controls->isVisible(); }));
    moveTo(board->cameraImageView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return controls->isVisible(); }));
    // Onto the controls themselves: they stay, and the full-camera button is pressed there.
    moveTo(screen->cameraControlButton());
    ASSERT_TRUE(controls->isVisible());
    pressWhereShown(screen->cameraControlButton());
    ASSERT_TRUE(board->fullCamera());
    // In full camera the whole board is the camera area: the pointer over the board shows them.
    moveTo(screen->toolsView());
    // The pointer leaves the camera area first, so that the controls seen after the next move were
    // brought up by it and not left over from the press.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !controls->isVisible(); }));
    moveTo(screen->wbExternalView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return controls->isVisible(); }));
    moveTo(screen->cameraPictureButton());
    pressWhereShown(screen->cameraPictureButton());
    EXPECT_EQ(board->cameraCapture()->status(), ZebCameraCaptureStatus::stoped);
}

TEST_F(LiveWindowTest, AResizeHidesTheSelectionAndTheOverlayFollowsTheBoard)
{
    ZebCoursePublishViewController *screen = makeScreen();
    ASSERT_TRUE(showAtBestSize(screen));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // The click in the middle of the overlay selects this image, so it has to be inserted where it
    // covers the middle, and the move tool must be chosen before that click.
    ASSERT_TRUE(board->insertImage(TestImages::solidPng(QSize(200, 100), Qt::blue)));
    ZebWbExternalView *overlay = screen->wbExternalView();
    QTest::mouseClick(screen->toolMoveButton(), Qt::LeftButton, {}, screen->toolMoveButton()->rect().center());
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
    // The selection has to be visible first; otherwise the check that it is hidden after the
    // resize would pass without proving anything.
    ASSERT_TRUE(TestEnv::waitFor([&] { return overlay->borderView()->isVisible(); }));
    window->resize(1100, 640);
    // The best size has a 1280x720 board. By the layout rule a content of 1100x640 gives 972x546,
    // since 1100 - 128 = 972 and 972 * 9 / 16 = 546.75.
    ASSERT_TRUE(TestEnv::waitFor([&] { return board->size() != QSize(1280, 720); }));
    EXPECT_FALSE(overlay->borderView()->isVisible());
    EXPECT_TRUE(overlay->usedExternalBtns().isEmpty());
    // Pointer positions on the overlay become positions on the page, so the two must cover the
    // same pixels. If the overlay kept its old place, strokes would land beside the pointer.
    EXPECT_EQ(QRect(overlay->mapToGlobal(QPoint()), overlay->size()),
              QRect(board->whiteBoardView()->mapToGlobal(QPoint()), board->whiteBoardView()->size()));
}

TEST_F(LiveWindowTest, TheResourceGroupShowsThePictureOfTheMaterialsKind)
{
    ZebCoursePublishViewController *screen = makeScreen();
    struct Case {
        QString fileUrl;
        QString icon;
    } cases[] = {
        {QStringLiteral("https://files.example/a/lesson.pdf"), QStringLiteral("cp_resource_pdf")},
        {QStringLiteral("https://files.example/a/slides.pptx"), QStringLiteral("cp_resource_ppt")},
        {QStringLiteral("https://files.example/a/photo.png"), QStringLiteral("cp_resource_whiteboard")},
        {QString(), QStringLiteral("cp_resource_whiteboard")},
    };
    qint64 id = 900;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.icon.toStdString() + " " + c.fileUrl.toStdString());
        auto resource = std::make_shared<ZebWhiteBoardResource>();
        resource->setFileID(++id);
        // The id has already been raised on the line before, so the first case is file 901 on
        // board 1901 and the next 902 on 1902. Separate ids make every case a new material, not a
        // change to the one on show.
        resource->setWBID(id + 1000);
        resource->setFileUrl(c.fileUrl);
        resource->setTitle(QStringLiteral("第%1份").arg(id));
        resource->setWidth(1280);
        resource->setHeight(720);
        resource->setTotalPage(1);
        showFirstPage(screen, resource);
        // The expected picture is loaded at the screen's pixel ratio and the icon is asked for at
        // the same logical size. Both are converted to one format before comparing, because images
        // in different formats can differ even when they look alike.
        const QImage want = assetImage(c.icon, screen->devicePixelRatioF());
        ASSERT_TRUE(TestEnv::waitFor([&] {
            const QIcon icon = screen->resourceSwitchButton()->icon();
            return !icon.isNull()
                   && icon.pixmap(want.deviceIndependentSize().toSize(), screen->devicePixelRatioF()).toImage().convertToFormat(QImage::Format_ARGB32)
                          == want.convertToFormat(QImage::Format_ARGB32);
        }));
    }
}

TEST_F(LiveWindowTest, AResourceTitleIsShownAsWrittenInItsToolTipAndTheTipFitsTheScreen)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    QString huge;
    // Builds at least 100000 UTF-16 units. Every seventh piece, starting with the first, has an
    // emoji instead of its number, which takes two units, and each piece has an ampersand and a
    // quote that mean something in markup.
    for (int i = 0; huge.size() < 100000; ++i)
        huge += QStringLiteral("第%1章Chapter&\"").arg(i % 7 ? QString::number(i) : QStringLiteral("😀"));
    // The first two titles have tags and an entity as ordinary characters, which the tip has to
    // show literally: "&amp;" stays five characters. The run of 3000 letters has no space to break
    // at, and the last title is far too long for a screen.
    const QString cases[] = {
        QStringLiteral("<b>x</b><img src=file:///etc/passwd>"),
        QStringLiteral("Tom & Jerry \"第一集\" 'a' &amp; b"),
        QStringLiteral("复习讲义_第三章_函数与导数_课堂练习_答案_最终版_第二稿.pdf"),
        QString(3000, QChar(u'W')),
        huge,
    };
    // The qualified call picks QWidget::screen() whatever the window's own class declares under
    // that name.
    const QRect available = window->QWidget::screen()->availableGeometry();
    QLabel *label = screen->resourceTitleLabel();
    for (const QString &title : cases) {
        SCOPED_TRACE(title.left(40).toStdString());
        screen->currentResource()->setTitle(title);
        // Changing the title on the resource does not by itself show here; setting the width limit
        // makes the label take it up. The label is read right afterwards without waiting, so this
        // has to happen within the call.
        screen->setResourceTitleMaxWidth(160);
        // The label shows the title, or its beginning and an ellipsis, within its width.
        const QString shown = label->text();
        // The ellipsis is a single character, so dropping the last one leaves the part that was
        // kept, which must be the unchanged beginning of the title.
        if (shown != title) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(title.startsWith(shown.chopped(1)));
        }
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());

        // The tip as it shows on hovering: the title as written, inside the screen.
        QHelpEvent hover(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
        QApplication::sendEvent(label, &hover);
        QPointer<QLabel> tip;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            // Qt shows a tool tip in a top-level label of its own with this object name, so it is
            // searched for among the application's windows and not below the live window.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible())
                    tip = qobject_cast<QLabel *>(w);
            return tip != nullptr;
        }));
        QTextDocument read;
        // The tip's text is markup, so it is read back through a document to get the characters a
        // person sees. Line breaks are then taken out, since the tip may add them to fit the
        // screen and none of the titles has one.
        read.setHtml(tip->text());
        QString text = read.toPlainText();
        text.remove(QChar(u'\n')).remove(QChar(0x2028));
        const int limit = ZebCoursePublishViewController::kToolTipMaxChars;
        if (title.size() <= limit)
            EXPECT_EQ(text, title);
        else
            EXPECT_EQ(text, title.left(text.size() - 1) + QChar(0x2026));
        // The title's "<img" must survive as text only. In the document's HTML a literal one is
        // written with an escaped bracket, so finding the tag would mean that the title had been
        // taken as markup.
        EXPECT_FALSE(read.toHtml().contains(QStringLiteral("<img")));
        EXPECT_LE(tip->sizeHint().width(), available.width());
        EXPECT_LE(tip->sizeHint().height(), available.height());
        EXPECT_TRUE(available.contains(tip->geometry())) << tip->geometry().width() << "x" << tip->geometry().height();
        QToolTip::hideText();
        // Hiding can either delete the label or just hide it, and both will do. The next title
        // must not find this tip still on show.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !tip || !tip->isVisible(); }));
    }
}

TEST_F(LiveWindowTest, CameraModeKeepsEveryPictureInItsShapeAndAFailedCameraShowsAndPublishesNoBox)
{
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    board->setCaptureFactory([&authorization] {
        auto camera = std::make_unique<TestPatternCameraSource>();
        // The camera reports this error when it is opened, which takes the board through its
        // failure path without needing a device.
        camera->setOpenError(QStringLiteral("no camera here"));
        return std::make_unique<ZebCameraCapture>(std::move(camera), &authorization);
    });
    ASSERT_TRUE(showAtBestSize(screen));
    const QColor green(10, 160, 60);
    ASSERT_TRUE(board->insertImage(TestImages::solidPng(QSize(800, 600), green)));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    board->externalMouseDown(QPointF(100, 100));
    board->externalMouseDragged(QPointF(160, 140));
    board->externalMouseUp(QPointF(220, 100));
    auto *image = board->imageView()->findChild<ZebVectorImageView *>();
    ASSERT_TRUE(image);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !image->image().isNull(); }));
    const auto isGreen = [green](QRgb p) {
        // The three channel differences are added up, leaving room for small changes from scaling:
        // (15, 165, 65) differs by 15 and counts, while white differs by 245 + 95 + 195 = 535 and
        // does not.
        return std::abs(qRed(p) - green.red()) + std::abs(qGreen(p) - green.green()) + std::abs(qBlue(p) - green.blue()) < 30;
    };
    double now = 0;
    ZebPublishFrameSource source(window.get(), board, [&] { return now; });
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        TestEnv::waitFor([] { return false; }, 100); // the queued relayout and repaint
        // The picture's rectangle in board coordinates serves for the grabbed board and for the
        // published frame alike. Equal counts inside it and over the whole image show that no
        // green lies elsewhere, and the nine tenths show that the picture fills its rectangle.
        const QRect drawn(image->mapTo(board, QPoint()), image->size());
        EXPECT_NEAR(double(drawn.width()) / drawn.height(), 800.0 / 600.0, 0.01);
        const QImage picture = board->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(countIn(picture, picture.rect(), isGreen), countIn(picture, drawn, isGreen));
        EXPECT_GT(countIn(picture, drawn, isGreen), drawn.width() * drawn.height() * 9 / 10);
        // Moving the clock on by 10 gives each check a frame built well after the last change,
        // when the source takes the window's picture.
        now += 10;
        const QImage published = source.buildFrame().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(countIn(published, published.rect(), isGreen), countIn(published, drawn, isGreen));
        // The channel sum has to stay below 60, so pure black counts and (20, 20, 20) just does
        // not. Transparent pixels are left out, as their colour values may be zero too. A single
        // black pixel in the camera's place fails the check.
        const auto black = [](QRgb p) { return qAlpha(p) > 0 && qRed(p) + qGreen(p) + qBlue(p) < 60; };
        EXPECT_EQ(countIn(published, board->cameraView()->geometry(), black), 0);
    };
    check("before");
    // Taken before the camera is tried, to compare with the writing area once the failure has been
    // dealt with.
    const QRect areaBefore = board->whiteBoardView()->geometry();
    QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
    ASSERT_TRUE(TestEnv::waitFor([&] { return board->lastAlert().has_value(); }));
    EXPECT_EQ(board->lastAlert()->second, QStringLiteral("启动摄像头失败，请重试"));
    // The board takes its whole place again: no camera column, no intro card over the board.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !board->cameraColumnShown() && screen->toolCameraButton()->isEnabled(); }));
    EXPECT_FALSE(board->cameraImageView()->isVisible());
    EXPECT_FALSE(board->instructView()->isVisible() && board->instructView()->geometry().intersects(board->rect()));
    EXPECT_EQ(board->whiteBoardView()->geometry(), areaBefore);
    check("after the failure");
    ASSERT_TRUE(window->grab().save(TestEnv::artifactsDir() + "/live_camera_failure.png"));

    // Pressed again, the camera is tried again and fails the same way.
    QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
    // Read without a wait: the column comes up with the click itself, before the failure arrives.
    // This shows that a new attempt began and that the button did not stay dead after the first
    // one.
    EXPECT_TRUE(board->cameraColumnShown());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !board->cameraColumnShown() && screen->toolCameraButton()->isEnabled(); }));
    check("after the second failure");
}

// The camera picture's button shows the camera as it is, whoever stopped it.
TEST_F(LiveWindowTest, TheCameraButtonShowsOffOnceAMinimiseStoppedTheCamera)
{
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    ASSERT_TRUE(showWithTestCamera(screen, authorization));
    const auto shows = [&](const char *asset) {
        const QImage want = assetImage(QLatin1String(asset), screen->devicePixelRatioF());
        const QIcon icon = screen->cameraPictureButton()->icon();
        return !icon.isNull() &&
               icon.pixmap(want.deviceIndependentSize().toSize(), screen->devicePixelRatioF())
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32) == want.convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_TRUE(shows("cp_camera_enable"));
    window->showMinimized();
    // The minimise stops the camera without any press on its button. The icon is read right after
    // the wait, so it must have changed by the time the capture reports that it stopped.
    ASSERT_TRUE(TestEnv::waitFor([&] { return board->cameraCapture()->status() == ZebCameraCaptureStatus::stoped; }));
    EXPECT_TRUE(shows("cp_camera_disable"));
}

TEST_F(LiveWindowTest, TheFirstStrokeAfterChoosingAColourDraws)
{
    ZebCoursePublishViewController *screen = makeScreen();
    ASSERT_TRUE(showAtBestSize(screen));
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // Counts the stored line vectors of the current page, passing over empty entries. Callers
    // compare two counts, since the stroke from the first tool's round is still on the page in the
    // second.
    const auto strokes = [&] {
        int n = 0;
        for (const auto &v : board->storage()->snapWithPage(*screen->currentPage()))
            n += v && v->type == ZebWBVectorStrLine;
        return n;
    };
    const auto lastStroke = [&] {
        std::shared_ptr<ZebWbBaseVector> last;
        for (const auto &v : board->storage()->snapWithPage(*screen->currentPage()))
            if (v && v->type == ZebWBVectorStrLine)
                last = v;
        return last;
    };
    for (ZebSelectedToolButton *tool : {screen->toolPencilButton(), screen->toolTextButton()}) {
        SCOPED_TRACE(tool->objectName().toStdString());
        QTest::mouseClick(tool, Qt::LeftButton, {}, tool->rect().center());
        ZebWBToolDetailView *palette = screen->toolDetailView();
        ASSERT_TRUE(TestEnv::waitFor([&] { return palette->isVisible(); }));
        // Inside the window, beside its button.
        EXPECT_TRUE(screen->rect().contains(QRect(palette->mapTo(screen, QPoint()), palette->size())));
        QList<ZebWBColorButton *> colours = palette->findChildren<ZebWBColorButton *>();
        // The second colour is the one clicked below, so the palette must have at least two.
        ASSERT_GE(colours.size(), 2);
        QTest::mouseClick(colours.at(1), Qt::LeftButton, {}, colours.at(1)->rect().center());
        // Back to the pen (the text tool's palette has colours too) without the palette.
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
        // The tool was set on the manager and not by its button, so the overlay is told to take up
        // the pen's gestures before the pointer goes down.
        screen->wbExternalView()->updateGestures();
        const int before = strokes();
        // Through the window, as the platform delivers a person's pointer: a popup open at this
        // moment would take the press.
        QWindow *handle = window->windowHandle();
        ASSERT_TRUE(handle);
        const QPoint from = centreOf(screen->wbExternalView(), window.get());
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(40, 10));
        QTest::mouseMove(handle, from + QPoint(80, 30));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(80, 30));
        // One stroke, stored point by point.
        EXPECT_EQ(strokes() - before, 1);
        const auto stroke = std::dynamic_pointer_cast<ZebWbVecLine>(lastStroke());
        ASSERT_TRUE(stroke && stroke->path);
        // The press, the two moves and the release must leave at least three points. Fewer would
        // mean that part of the drag went elsewhere, for example to a popup that took the press.
        EXPECT_GE(stroke->path->size(), 3);
        EXPECT_EQ(stroke->color, ZWBToolManager::sharedManager().lineColor());
        EXPECT_FALSE(palette->isVisible());
    }
}

TEST_F(LiveWindowTest, TheDiscussionWindowGoesWithTheLiveWindowAndTheStoreForgetsItsPanel)
{
    // Other tests may have left top-level widgets of their own, so the end of this test compares
    // with this list and does not ask for none at all.
    const QWidgetList before = QApplication::topLevelWidgets();
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // As the live session does: open, close, open again.
    screen->toggleBarrageWindow();
    QPointer<QWidget> discussion = screen->barrageWindow();
    ASSERT_TRUE(discussion);
    ASSERT_TRUE(TestEnv::waitFor([&] { return discussion->isVisible(); }));
    EXPECT_EQ(discussion->windowTitle(), QStringLiteral("讨论区"));
    EXPECT_EQ(ZebCourseBarrageManager::shared().delegate(), static_cast<BarrageDelegate *>(screen->barrageView()));
    screen->toggleBarrageWindow();
    EXPECT_FALSE(discussion->isVisible());
    screen->toggleBarrageWindow();
    EXPECT_TRUE(discussion->isVisible());
    EXPECT_EQ(screen->barrageWindow(), discussion.data()); // the same window, not a new one each time

    window->close();
    window.reset();
    // Widgets given to deleteLater() go only when their deferred delete event is handled. Sending
    // those events by hand, for all objects, completes the deletion here before the pointers are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(discussion);
    // The manager outlives the window, so it must drop the panel when the panel goes; otherwise
    // the next message would reach a deleted object.
    EXPECT_EQ(ZebCourseBarrageManager::shared().delegate(), nullptr);
    QWidgetList after = QApplication::topLevelWidgets();
    // Nothing of the live window is left: every top-level widget now was there before.
    for (QWidget *w : after)
        EXPECT_TRUE(before.contains(w)) << w->metaObject()->className() << " " << w->objectName().toStdString();
}

TEST(LiveWindowAlerts, TheMicrophoneAlertNamesWhatIsMissingOnThisDesktop)
{
    EXPECT_EQ(ZebCoursePublishViewController::microphoneAccessText({}, std::nullopt),
              QStringLiteral("没有找到麦克风（声音输入设备）。请连接麦克风，并在系统的声音设置中把它选为输入设备。"));
    const QList<AudioDeviceInfo> inputs = MediaModule::audioDevices()->audioDevices();
    // The devices are those of the machine that runs the test. Without any, there is no name to
    // look for and only the fixed text above and the check below apply.
    if (!inputs.isEmpty()) {
        const QString text = ZebCoursePublishViewController::microphoneAccessText(inputs, inputs.first());
        EXPECT_TRUE(text.contains(inputs.first().localizedName)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("声音设置")));
    }
    // With no device chosen the text must still point to the sound settings, whether or not the
    // machine has inputs.
    EXPECT_TRUE(ZebCoursePublishViewController::microphoneAccessText(inputs, std::nullopt).contains(QStringLiteral("声音设置")));
}
