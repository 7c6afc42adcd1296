/*
 * Checks the live course window in two ways. The layout tests call the controller's static size
 * calculations with plain numbers and need no window. The others build a screen inside a real
 * window through the shared fixture and read the delegate's recorded calls to see what happened
 * and in which order. Those that draw or send window events first show the window and wait for
 * viewDidAppear. The drawing tool is set on a process-wide manager, so a test that draws picks its
 * tool itself.
 */
#include "LiveWindowTestKit.h"

#include "../../ScreenshotCheck.h"
#include "MediaAuthorization.h"
#include "PlistCodec.h"
#include "TestPatternCameraSource.h"
#include "ZebCameraCapture.h"
#include "ZebCameraImageView.h"
#include "ZebPageSwitchViewController.h"
#include "ZebSelectedToolButton.h"
#include "ZebBarrageView.h"
#include "ZebWBLivePauseView.h"
#include "ZebActionButton.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>

// The cases fit a board that leaves 128 of the container's width and 76 of its height free, then
// takes the largest 16:9 area. For 1024 x 1000 the width limits: 1024 - 128 = 896, and 896 * 9 /
// 16 = 504. For 2000 x 796 the height limits: 796 - 76 = 720, which gives 1280.
TEST(LiveWindowLayout, TheBoardIsTheLargest16By9AreaAndTheCameraPictureOverhangsItsColumn)
{
    struct Case {
        QSizeF container;
        bool fullCamera;
        QSizeF board;
        QRectF picture;
    };
    // The small camera picture is a third of the board's width, in 16:9, and starts a
    // twenty-fourth of that width left of the board; with the full camera it covers the board. In
    // the last case 872 * 9 / 16 = 490.5 becomes 490, yet the picture keeps its height of 163.5,
    // because that comes from the width and not from the shortened height.
    const Case cases[] = {
        {{1408, 796}, false, {1280, 720}, {-1280.0 / 24, 0, 1280.0 / 3, 240}},
        {{1408, 796}, true, {1280, 720}, {0, 0, 1280, 720}},
        // Height-limited: a very wide container.
        {{2000, 796}, false, {1280, 720}, {-1280.0 / 24, 0, 1280.0 / 3, 240}},
        // Width-limited: a tall container.
        {{1024, 1000}, false, {896, 504}, {-896.0 / 24, 0, 896.0 / 3, 168}},
        // Fractions are dropped.
        {{1000, 600}, false, {872, 490}, {-872.0 / 24, 0, 872.0 / 3, 872.0 * 3 / 16}},
    };
    for (const Case &c : cases) {
        // Names the container in a failure message, since the cases share the same checks.
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.container.width()).arg(c.container.height()).toStdString());
        const auto layout = ZebCoursePublishViewController::boardLayout(c.container, c.fullCamera);
        EXPECT_EQ(layout.board, c.board);
        // The edges are compared one by one, so a failure tells which of them is off.
        EXPECT_NEAR(layout.cameraPicture.x(), c.picture.x(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.y(), c.picture.y(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.width(), c.picture.width(), 1e-9);
        EXPECT_NEAR(layout.cameraPicture.height(), c.picture.height(), 1e-9);
    }
    // At the best size the picture is about 426.7 x 240 at -53.3.
    const auto best = ZebCoursePublishViewController::boardLayout({1408, 796}, false);
    // 1280 / 3 = 426.67 and 1280 / 24 = 53.33, hence the wider tolerance for the rounded figures.
    EXPECT_NEAR(best.cameraPicture.width(), 426.7, 0.05);
    EXPECT_NEAR(best.cameraPicture.x(), -53.3, 0.05);
}

// The width is 85 percent of the screen's, but no more than 1408. A screen of 1440 gives 1224,
// with the height following the 960 x 540 shape: 688.5. A screen of 2560 would give 2176, so the
// best size of 1408 x 796 is used instead.
TEST(LiveWindowLayout, TheWindowFitsEightyFivePercentOfANarrowScreenAndTheBestSizeOfAWideOne)
{
    // An empty optional means that size is to be left as it is, which differs from setting it to
    // the same value again.
    struct Case {
        double screen;
        QSizeF minSize;
        bool asWide;
        double titleMax;
        std::optional<QSizeF> min;
        std::optional<QSizeF> content;
    };
    const QSizeF aspect(960, 540);
    // The title's limit follows the screen's width: 35 at 1366, but 160 at 1440 and above.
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
        // Fatal, because the code below reads the result's optionals after testing only the
        // expected ones.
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

// The window is never shown here, so everything checked must be ready as soon as the screen has
// loaded.
TEST_F(LiveWindowTest, TheFirstPageIsTheBlankWhiteboardWithItsBoardIdentity)
{
    ZebCoursePublishViewController *screen = makeScreen();
    ASSERT_TRUE(screen->resourceManager());
    ASSERT_FALSE(screen->resourceManager()->resources().isEmpty());
    const auto blank = screen->resourceManager()->resources().first();
    // The blank board has no file behind it, so its file id is 0 and only its WBID can identify
    // it. Page records kept by file id would have nothing to tell it by.
    ASSERT_EQ(blank->fileID(), 0);
    ASSERT_NE(blank->WBID(), 0);

    ASSERT_TRUE(screen->currentPage());
    EXPECT_EQ(screen->currentPage()->WBID, blank->WBID());
    // Pages count from 1, so a single blank page reads as page 1 of 1.
    EXPECT_EQ(screen->currentPage()->curPage, 1u);
    EXPECT_EQ(screen->currentPage()->totalPage, 1u);
    EXPECT_EQ(screen->currentResource(), blank);
    // The delegate hears of the load after the first page is on the board.
    EXPECT_EQ(delegate->calls, QStringList{QStringLiteral("viewDidLoad")});
    // The remembered page is kept under the board's own identity.
    EXPECT_TRUE(screen->resourceManager()->pageInfo().contains(blank->WBID()));
    // One entry only: the page was not recorded a second time under another key, such as the file
    // id 0.
    EXPECT_EQ(screen->resourceManager()->pageInfo().size(), 1);
}

// Draws one stroke, has the close refused, then allowed, and reads the page back from disk. The
// screen and its storage are still used after the close, so closing must not destroy them.
TEST_F(LiveWindowTest, ACloseTheDelegateRefusesKeepsTheWindowAndAnAllowedOneWritesThePages)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    ZebWhiteBoardView *board = screen->whiteBoardView();
    // Press, drag and release together make up one stroke, which gives the page something to
    // write.
    board->externalMouseDown(QPointF(100, 100));
    board->externalMouseDragged(QPointF(200, 200));
    board->externalMouseUp(QPointF(300, 300));
    ZWBVectorStorage *storage = board->storage();
    ASSERT_TRUE(storage);

    delegate->allowClose = false;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // A refused close asks the delegate once and leaves the window visible.
    EXPECT_EQ(delegate->calls.count(QStringLiteral("shouldCloseWindow")), 1);

    delegate->allowClose = true;
    EXPECT_TRUE(window->close());
    // Writes may still be running when close() returns. Without this wait the files might not be
    // there yet.
    storage->waitForWrites();
    EXPECT_TRUE(QFile::exists(storage->wholeFile()));
    EXPECT_TRUE(QFile::exists(storage->pageFile()));
    // Reading the course folder again finds the stroke on the page.
    ZWBVectorStorage again(QFileInfo(storage->folder()).path());
    const auto page = again.latestPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->WBID, screen->currentPage()->WBID);
    EXPECT_FALSE(again.switchPage(page).isEmpty());
    // Never the registry's job from here.
    EXPECT_FALSE(delegate->calls.contains(QStringLiteral("removeFromMemory")));
}

// Each part clears the recorded calls first, so its wait cannot be satisfied by an earlier event.
TEST_F(LiveWindowTest, WindowEventsReachTheDelegateAfterTheScreenActed)
{
    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // Other calls, such as a resize, may fall between these, so only names containing "view" are
    // kept. Calls after the first three are left open.
    const QStringList lifeCycle = delegate->calls.filter(QStringLiteral("view"));
    EXPECT_EQ(lifeCycle.mid(0, 3), (QStringList{QStringLiteral("viewDidLoad"), QStringLiteral("viewWillAppear"),
                                                      QStringLiteral("viewDidAppear")}));
    delegate->calls.clear();
    window->resize(1300, 760);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("publishWindowDidResize")); }));
    // By the time the delegate hears of the resize the board must already have its new size. If
    // the screen fills the window, 1300 - 128 = 1172 wide gives 659.25, so 1172 x 659.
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
        // click() does nothing on a disabled button, and some of these may be disabled in a new
        // screen.
        button->setEnabled(true);
        button->click();
    }
    // Five clicks but four actions, in click order: the page button is handled by the screen
    // itself.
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
    // Set before the camera tool is clicked, so the column opens on a generated picture and needs
    // no device.
    screen->whiteBoardView()->setCaptureFactory([&authorization] {
        return std::make_unique<ZebCameraCapture>(std::make_unique<TestPatternCameraSource>(), &authorization);
    });
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // The best size, as on a wide screen (the test screen is small).
    window->setMinimumSize(0, 0);
    window->resize(1408, 796);
    // 1408 - 128 = 1280: the board has reached its full size, and the stroke below is drawn at
    // that scale.
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->whiteBoardView()->width() == 1280; }));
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
    ASSERT_TRUE(TestEnv::waitFor([&] { return barrage->isVisible() && screen->pageControlButton()->text().contains('/'); }));

    // The camera column, opened from its tool with a test-pattern camera.
    screen->toolCameraButton()->click();
    // The capture is tested for null before its status and image are read, as it may not exist
    // yet. A playing status alone is not enough: the first frame must have arrived too.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return board->cameraColumnShown() && board->cameraCapture()
               && board->cameraCapture()->status() == ZebCameraCaptureStatus::playing
               && !board->cameraCapture()->cgImage().isNull() && screen->toolCameraButton()->isEnabled();
    }));
    // Let the column show a few camera frames.
    TestEnv::waitFor([] { return false; }, 300);

    // The page switcher, opened from the page control as a teacher opens it.
    screen->pageControlButton()->click();
    // Becomes null when the switcher is deleted, which the wait after its closing relies on and
    // which keeps the second picture from touching it.
    QPointer<ZebPageSwitchViewController> pages;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        pages = screen->findChild<ZebPageSwitchViewController *>();
        return pages && pages->isVisible();
    }));
    ASSERT_TRUE(pages->currentPage());
    EXPECT_EQ(pages->currentPage()->WBID, screen->currentPage()->WBID);

    // The paused picture puts the overlay up and leaves it there, so the plain one has to be taken
    // first.
    const auto picture = [&](bool paused) {
        if (paused) {
            screen->pauseView()->showPause();
            screen->pauseView()->pauseLabel()->setText(QStringLiteral("直播暂停中..."));
            screen->pauseView()->timeLabel()->setText(ZebWBLivePauseView::timeText(25 * 60));
            // Let the overlay lay out its new texts.
            TestEnv::waitFor([] { return false; }, 100);
        }
        // grab() renders this window's own widgets only, so the switcher and the discussion window
        // are grabbed separately and added.
        QImage live = window->grab().toImage();
        if (pages && pages->isVisible()) {
            // The switcher is a window of its own: laid over the live window where it opened.
            QPainter over(&live);
            over.drawImage(window->mapFromGlobal(pages->pos()), pages->grab().toImage());
        }
        const QImage side = barrage->grab().toImage();
        // The two windows side by side with a gap of 16: at one pixel per unit, 1408 + 320 + 16 =
        // 1744 wide and 796 high.
        QImage both(live.width() + side.width() + 16, std::max(live.height(), side.height()), QImage::Format_RGB32);
        // A new image starts with undefined pixels. This colour shows in the gap and below the
        // shorter window.
        both.fill(QColor(0x50, 0x50, 0x55));
        QPainter painter(&both);
        painter.drawImage(0, 0, live);
        painter.drawImage(live.width() + 16, 0, side);
        return both;
    };
    const QImage plain = picture(false);
    ASSERT_TRUE(plain.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("live_window.png"))));
    // The parts a teacher looks for are on screen.
    for (QWidget *part : {static_cast<QWidget *>(board), screen->toolsView(), screen->pageControlBgView(),
                          screen->videoControlBgView(), static_cast<QWidget *>(board->cameraImageView()), board->instructView()})
        EXPECT_GT(ScreenshotCheck::visibleShare(*window, part), 0.05) << part->objectName().toStdString();
    // The switcher lies over the window in the picture, not off it.
    const QRect switcherInPicture(window->mapFromGlobal(pages->pos()), pages->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(switcherInPicture.center()));
    pages->close();
    // The switcher is deleted some time after close(), so the event loop must run before the
    // paused picture is taken.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !pages; }));
    const QImage paused = picture(true);
    ASSERT_TRUE(paused.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("live_window_paused.png"))));
    // The overlay has to cover far more than the single parts above, hence the higher limit.
    EXPECT_GT(ScreenshotCheck::visibleShare(*window, screen->pauseView()), 0.3);
}
