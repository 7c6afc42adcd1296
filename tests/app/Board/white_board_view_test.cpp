/*
 * Drives a whiteboard stage with strokes, clicks, wheel turns, page switches and a test camera,
 * then checks the result in the layers' views, the painted pixels, the stored vectors and the log
 * read back from disk. The fixture prepares the user, the course and the shared managers, and its
 * stages all get that one course, so a second stage finds the pages a first one saved. Pages are
 * read and written on other threads: a test must save and wait for the writes before it looks at
 * the disk, and wait for loading and drawing before it looks at pixels. Board points have y up
 * while widgets and pictures have y down, so many expected values are flipped by the height. The
 * layout tests need no stage and call static functions with plain sizes.
 */
#include "Media/MediaAuthorization.h"
#include "ReadOnlyFolder.h"
#include "Kit/ZebToastView.h"
#include "PlistCodec.h"
#include "TestBoardPages.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "Media/TestPatternCameraSource.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Media/ZebCameraCapture.h"
#include "Board/ZebBoardGestureLayer.h"
#include "Media/ZebCameraImageView.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebVectorImageView.h"
#include "Board/ZebVectorTextView.h"
#include "Board/ZebWBImageView.h"
#include "Board/ZebWBLineView.h"
#include "Board/ZebWBTextView.h"
#include "Vector/ZebWbVecClear.h"
#include "Vector/ZebWbVectorDefines.h"
#include "Manager/ZebWbVectorManager.h"
#include "Board/ZebWhiteBoardView.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using TestBoardPages::switchPage;
using TestImages::solidPng;

// Drawn (non-white) pixels of the stage's picture inside a rectangle (stage coordinates, y down).
int darkPixels(const QImage &image, const QRect &rect)
{
    // Both edges are included, as QRect::bottom() is top + height - 1, so a 10 x 10 rectangle
    // visits 100 pixels. The rectangle must lie inside the picture. The limit of 220 also counts
    // the softened edge of a dark line, but not white or a very light gray.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 220)
                ++n;
    return n;
}

// Returns the first line vector of the list, or null if there is none. The pointer is borrowed
// from the list, so callers keep the list in a variable for as long as they use the stroke.
const ZebWbVecLine *strokeIn(const ZebWbVectorList &vectors)
{
    for (const auto &v : vectors)
        if (v && v->type == ZebWBVectorStrLine)
            return dynamic_cast<const ZebWbVecLine *>(v.get());
    return nullptr;
}

// The managers set up here are shared by the whole process, so each test starts by putting its own
// user, tool defaults and board size into them. The course stays the same for all stages of a
// test.
class Stage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("501");
        user->classroom = QStringLiteral("9");
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        ZebWbVectorManager::shareManager().setIsRunning(false); // the course clock stands still
        ZWBToolManager::setToDefault();
        ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));
        // Black has a gray level of 0, well under the limit of 220 below which darkPixels() counts
        // a pixel as drawn.
        ZWBToolManager::sharedManager().setLineColor(QStringLiteral("#000000FF"));
        course.roomID = 3344;
        course.addtime = 1700000000;
    }
    void TearDown() override { ZNUserInfoMgr::getInstance().setUserInfo(nullptr); }

    // Builds a shown stage, owned by the caller, that is ready to record edits. The store is
    // looked at after setCourse() and may be missing, hence the check before its changes are
    // switched on. The closing wait lets the layout give the board its full size, since the tests'
    // points are measured on that size.
    std::unique_ptr<ZebWhiteBoardView> makeStage(QSize size = QSize(800, 450))
    {
        auto stage = std::make_unique<ZebWhiteBoardView>();
        stage->resize(size);
        stage->setCourse(course);
        if (stage->storage())
            stage->storage()->setIgnoreChanges(false);
        stage->show();
        TestEnv::waitFor([&] { return stage->whiteBoardView()->size() == size; });
        return stage;
    }

    // Down, two drags, up along a diagonal of the board (y up).
    static void drawStroke(ZebWhiteBoardView &stage, QPointF from, QPointF to)
    {
        // Makes four points at equal distances: from (100, 100) to (400, 400) they are (100, 100),
        // (200, 200), (300, 300) and (400, 400). The tests that expect a path of four points rely
        // on this number of calls.
        stage.externalMouseDown(from);
        stage.externalMouseDragged(from + (to - from) / 3);
        stage.externalMouseDragged(from + (to - from) * 2 / 3);
        stage.externalMouseUp(to);
    }

    ZebCourseModel course;
};

} // namespace

TEST_F(Stage, APenStrokeDrawnWhileTheCourseClockStandsStillKeepsAllItsPoints)
{
    auto stage = makeStage();
    ASSERT_NE(stage->storage(), nullptr);
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    ZWBToolManager::sharedManager().setLineWidthIndex(3);
    // The first two numbers name the page and the third rises with each switch. The first and the
    // last of these switches therefore lead to the same page.
    const auto first = switchPage(1, 1, 10), second = switchPage(1, 2, 11), again = switchPage(1, 1, 12);
    stage->switchPage(first);
    drawStroke(*stage, QPointF(100, 100), QPointF(400, 400));
    EXPECT_FALSE(stage->dragged());

    stage->switchPage(second);
    EXPECT_TRUE(stage->lineView()->lines().isEmpty());
    // Coming back fills the layer from the store. What is checked below is the stroke as it was
    // kept, one line with its whole path, and not the points left over from drawing.
    stage->switchPage(again);
    ASSERT_EQ(stage->lineView()->lines().size(), 1);
    const auto &shown = stage->lineView()->lines().first().committed;
    ASSERT_TRUE(shown && shown->path);
    EXPECT_EQ(shown->path->size(), 4);
    // The stroke's pixels, once the layer's workers have drawn the page: the middle of the
    // diagonal is dark, a far corner is not.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !stage->lineView()->isDrawing(); }));
    const QImage picture = stage->grab().toImage();
    picture.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("white_board_stroke.png")));
    // The stroke's middle (250, 250) has y up, so in the picture it lies at row h - 250. The
    // rectangle from h - 255 covers the rows around it, 195 to 204 for a height of 450.
    const int h = stage->height();
    EXPECT_GT(darkPixels(picture, QRect(245, h - 255, 10, 10)), 0);
    EXPECT_EQ(darkPixels(picture, QRect(700, 20, 10, 10)), 0);

    // Reopened from disk.
    stage->storage()->saveFile(true);
    stage->storage()->waitForWrites();
    // The second store is given the parent of the first one's folder: section() with 0 and -2
    // drops the last part of the path, as a/b/c becomes a/b. It shares no memory with the first,
    // so the stroke it returns can only come from the files.
    ZWBVectorStorage reopened(stage->storage()->folder().section(QLatin1Char('/'), 0, -2));
    const ZebWbVectorList vectors = reopened.switchPage(switchPage(1, 1, 13));
    const ZebWbVecLine *stroke = strokeIn(vectors);
    ASSERT_NE(stroke, nullptr);
    ASSERT_TRUE(stroke->path);
    EXPECT_EQ(stroke->path->size(), 4);
}

TEST_F(Stage, EachPointOfAStrokeIsStampedAfterThePreviousAndCarriesNoPath)
{
    auto stage = makeStage();
    // The eraser's points are also ZebWbVecLine vectors, so the rules for a stroke's points are
    // checked on it as well as on the pencil.
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::eraser);
    stage->switchPage(switchPage(1, 1, 10));
    stage->externalMouseDown(QPointF(10, 10));
    // The vector of the press is kept for comparison: the later points must have its ID, which
    // ties them to one stroke, and stamps that grow from its own.
    const auto down = std::dynamic_pointer_cast<ZebWbVecLine>(stage->lineView()->drawingLineInfo());
    ASSERT_TRUE(down);
    double previous = down->ts;
    for (int i = 1; i <= 3; ++i) {
        stage->externalMouseDragged(QPointF(10 + i * 5, 10));
        const auto c = std::dynamic_pointer_cast<ZebWbVecLine>(stage->lineView()->drawingLineInfo());
        ASSERT_TRUE(c);
        EXPECT_EQ(c->ID, down->ID);
        // Each stamp is at least 0.001 after the one before, although the course clock stands
        // still. The 1e-9 allows for rounding when such small steps are added to a double.
        EXPECT_GE(c->ts, previous + 0.001 - 1e-9);
        EXPECT_FALSE(c->path.has_value());
        EXPECT_FALSE(c->end);
        previous = c->ts;
    }
    stage->externalMouseUp(QPointF(40, 10));
    // A drag or an up without a stroke begun is ignored.
    const qsizetype count = stage->lineView()->lines().size();
    stage->externalMouseDragged(QPointF(50, 50));
    stage->externalMouseUp(QPointF(50, 50));
    EXPECT_EQ(stage->lineView()->lines().size(), count);
}

TEST_F(Stage, AFreshStageRedrawsTheStoredPage)
{
    const auto page = switchPage(2, 1, 20);
    {
        // The inner block destroys this stage before the next is made, so the second one cannot
        // take anything from its views and has to read the page from the store.
        auto stage = makeStage();
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
        stage->switchPage(page);
        drawStroke(*stage, QPointF(50, 50), QPointF(300, 300));
        // A stroke of one point is stored but not shown.
        stage->externalMouseDown(QPointF(600, 300));
        // Saved while the press at (600, 300) has had no drag or release, so the page on disk
        // holds the finished stroke and a stroke of a single point.
        stage->storage()->saveFile(true);
        stage->storage()->waitForWrites();
    }
    auto stage = makeStage();
    stage->switchPage(switchPage(2, 1, 21));
    // The page is read on the store's thread; the switch itself does not wait for it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !stage->isLoadingPage(); }));
    // Two strokes were stored but one is expected, because the single point is left out of the
    // layer.
    EXPECT_EQ(stage->lineView()->lines().size(), 1);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !stage->lineView()->isDrawing(); }));
    const QImage picture = stage->grab().toImage();
    // The stroke from (50, 50) to (300, 300) has its middle at (175, 175); counted from the
    // bottom, the rectangle covers 171 to 180.
    EXPECT_GT(darkPixels(picture, QRect(170, stage->height() - 180, 10, 10)), 0);
}

// A page read from its files comes in after the switch. An edit before then goes to that
// page (it is shown first), and a switch away before then is never undone by the late read.
TEST_F(Stage, APageReadAfterItsSwitchTakesEditsAndNeverReplacesALaterPage)
{
    const auto stored = switchPage(2, 2, 30);
    {
        // Leaves one stroke of the page on disk; the two blocks below each open it with a new
        // stage that has to read it from there.
        auto stage = makeStage();
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
        stage->switchPage(stored);
        drawStroke(*stage, QPointF(50, 50), QPointF(300, 300));
        stage->storage()->saveFile(true);
        stage->storage()->waitForWrites();
    }
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    {
        auto stage = makeStage();
        stage->switchPage(switchPage(2, 2, 31));
        // This must hold before the stroke is drawn, or the test would not meet an edit that comes
        // ahead of the page's contents.
        ASSERT_TRUE(stage->isLoadingPage());
        // The press makes the stage bring in the stored page first, so loading is over without any
        // wait. The stored stroke and the new one then give two, both in the store's picture of
        // the page and in the layer.
        drawStroke(*stage, QPointF(400, 50), QPointF(600, 300));
        EXPECT_FALSE(stage->isLoadingPage());
        EXPECT_EQ(stage->storage()->currentPage()->pageInfo(), stored->pageInfo());
        const ZebWbVectorList picture = stage->storage()->snapWithPage(*stored);
        EXPECT_EQ(std::count_if(picture.cbegin(), picture.cend(),
                                [](const ZebWbVectorPtr &v) { return v->type == ZebWBVectorStrLine; }),
                  2);
        EXPECT_EQ(stage->lineView()->lines().size(), 2);
    }
    {
        auto stage = makeStage();
        stage->switchPage(switchPage(2, 2, 32));
        ASSERT_TRUE(stage->isLoadingPage());
        const auto empty = switchPage(2, 3, 33);
        stage->switchPage(empty);
        EXPECT_FALSE(stage->isLoadingPage());
        stage->storage()->waitForWrites();
        // Without waiting for the read to end, the checks below could pass merely because the old
        // page had not arrived yet. The wait for its delivery must come after this one, when there
        // is something to deliver.
        stage->storage()->waitForReads();
        TestEnv::waitPast(0); // the read of the page left, finished, has been delivered
        EXPECT_EQ(stage->storage()->currentPage()->pageInfo(), empty->pageInfo());
        EXPECT_TRUE(stage->lineView()->lines().isEmpty());
    }
}

TEST_F(Stage, ClearingAPageStoresOneClearVectorAndEmptiesTheLayers)
{
    auto stage = makeStage();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    const auto page = switchPage(4, 3, 30);
    stage->switchPage(page);
    drawStroke(*stage, QPointF(50, 50), QPointF(300, 300));
    // Asking takes the mark left by the stroke, so the mark found after clearPage() must have been
    // set by the clearing.
    stage->recordManagerCanUseLastImage(); // takes the mark
    stage->clearPage(true, false);
    EXPECT_TRUE(stage->hasNewChange());
    EXPECT_TRUE(stage->lineView()->lines().isEmpty());
    EXPECT_TRUE(stage->storage()->snapWithPage(*page).isEmpty());
    stage->storage()->saveFile(true);
    stage->storage()->waitForWrites();
    // The file is named after the page's two numbers, here 4 and 3. The log is read rather than
    // the page's picture, because the picture is empty after the clearing and would not show the
    // clear vector itself.
    const auto log = PlistCodec::readFile(stage->storage()->folder() + QStringLiteral("/whole_4_3.plist"));
    ASSERT_TRUE(log);
    int clears = 0;
    for (const auto &v : ZebWbBaseVector::vectorsWithArray(log->toList())) {
        // The log may hold vectors of other kinds, such as the stroke drawn before, so the cast
        // picks out the clear vectors and the count shows there is exactly one.
        if (const auto clear = std::dynamic_pointer_cast<ZebWbVecClear>(v)) {
            ++clears;
            EXPECT_EQ(clear->resource, 7);
            EXPECT_EQ(clear->clearPage, 3u);
        }
    }
    EXPECT_EQ(clears, 1);
    // The late mark comes again after the board has been redrawn.
    stage->recordManagerCanUseLastImage();
    EXPECT_TRUE(TestEnv::waitFor([&] { return stage->hasNewChange(); }));
}

TEST(StageLayout, BoardScale)
{
    using Size = std::optional<std::pair<qint64, qint64>>;
    // With the column open the board is narrowed to 0.75 unless the resource is too narrow in
    // shape. The limit lies between 1000 / 700, about 1.4286, which narrows, and 1000 / 701, about
    // 1.4265, which keeps 1.0. A missing resource narrows the board too, while a width of 0 gives
    // a ratio of 0 and keeps it full.
    struct Case {
        bool column;
        Size resource;
        double scale;
    } cases[] = {
        {false, std::nullopt, 1.0},  {false, std::make_pair(1280, 720), 1.0}, {true, std::nullopt, 0.75},
        {true, std::make_pair(1280, 720), 0.75}, {true, std::make_pair(1024, 768), 1.0},
        {true, std::make_pair(0, 768), 1.0},     {true, std::make_pair(1000, 700), 0.75},
        {true, std::make_pair(1000, 701), 1.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZebWhiteBoardView::boardScale(c.column, c.resource), c.scale)
            << c.column << " " << (c.resource ? c.resource->first : -1);
}

TEST(StageLayout, CameraColumnGeometry)
{
    // The board's middle lies at centre * 1000 / 2. For a scale of 1.0 and a centre of 0.75 that
    // is 375, so a board 1000 wide starts at 375 - 500 = -125. A narrowed board is 600 * 0.75 =
    // 450 high and starts at (600 - 450) / 2 = 75. The picture is a quarter of the width and 3/4
    // as high as wide, 187.5 rounded to 188. With the column closed it is put at x = 2000, beyond
    // the stage's right edge.
    struct Case {
        bool column;
        double scale, centre;
        bool full;
        QRect board, picture;
    } cases[] = {
        {false, 1.0, 1.0, false, QRect(0, 0, 1000, 600), QRect(2000, 0, 250, 188)},
        // A narrowed board keeps the stage's shape, centred in the height.
        {true, 0.75, 0.75, false, QRect(0, 75, 750, 450), QRect(750, 0, 250, 188)},
        {true, 1.0, 0.75, false, QRect(-125, 0, 1000, 600), QRect(750, 0, 250, 188)},
        {true, 0.75, 0.75, true, QRect(0, 75, 750, 450), QRect(0, 0, 1000, 600)},
    };
    for (const Case &c : cases) {
        const ZebWhiteBoardGeometry g = ZebWhiteBoardView::geometry(QSize(1000, 600), c.column, c.scale, c.centre, c.full);
        EXPECT_EQ(g.board, c.board) << c.column << c.scale << c.full;
        EXPECT_EQ(g.cameraPicture, c.picture) << c.column << c.scale << c.full;
        // A board at full scale may reach under the column: from -125 it ends at 875, while the
        // column's picture starts at 750. So the parts are held apart only when the board is
        // narrowed.
        if (c.column && c.scale < 1) {
            EXPECT_FALSE(g.introCard.intersects(g.board) || g.cameraColumn.intersects(g.board));
        }
    }
}

TEST(StageLayout, TheIntroCardKeepsEveryTextInsideTheCardAndApart)
{
    // Cards of the column at the window's usual sizes, down to a very short one: no text may
    // leave the card or cover another, and the QR code shrinks first.
    for (const QSize card : {QSize(320, 480), QSize(352, 528), QSize(256, 384), QSize(250, 412), QSize(320, 220)}) {
        const auto l = ZebWhiteBoardView::introCardLayout(card);
        const QRect whole(QPoint(0, 0), card);
        // The background picture is left out of this list, since the footer is meant to lie on it
        // and the two would count as overlapping.
        const QList<QRect> stack{l.title, l.organizationTitle, l.organization, l.qrCode, l.qrCaption, l.footer};
        for (qsizetype i = 0; i < stack.size(); ++i) {
            // An empty rectangle is accepted, because a part that gets no room in a very short
            // card cannot stick out of it.
            EXPECT_TRUE(whole.contains(stack[i]) || stack[i].isEmpty()) << card.width() << "x" << card.height() << " #" << i;
            for (qsizetype j = i + 1; j < stack.size(); ++j)
                EXPECT_FALSE(stack[i].intersects(stack[j])) << card.width() << "x" << card.height() << " #" << i << " #" << j;
        }
        EXPECT_EQ(l.qrCode.width(), l.qrCode.height());
        EXPECT_EQ(l.bottomPicture.bottom(), whole.bottom());
        EXPECT_TRUE(l.bottomPicture.contains(l.footer));
    }
    // At an ordinary size the code must not shrink below 200, so a layout that meets the rules
    // above by making it tiny does not pass.
    EXPECT_GE(ZebWhiteBoardView::introCardLayout(QSize(320, 480)).qrCode.width(), 200);
}

TEST(StageLayout, InsertedImagesAreFittedNeverEnlarged)
{
    // An image is scaled down to the room it has, 750 or 1000 by 600, and centred there. With the
    // column, 4000 x 1000 becomes 750 x 187.5, rounded to 188, at y = (600 - 188) / 2 = 206. The
    // 200 x 100 image fits already and keeps its size, at x = (750 - 200) / 2 = 275. For 500 x
    // 3000 the height decides: 600 / 3000 = 0.2 gives 100 x 600.
    struct Case {
        QSize image;
        bool column;
        QRect rect;
    } cases[] = {
        {QSize(4000, 1000), true, QRect(0, 206, 750, 188)},
        {QSize(4000, 1000), false, QRect(0, 175, 1000, 250)},
        {QSize(200, 100), true, QRect(275, 250, 200, 100)},
        {QSize(500, 3000), false, QRect(450, 0, 100, 600)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZebWhiteBoardView::placeRect(c.image, QSize(1000, 600), c.column), c.rect) << c.image.width();
}

TEST_F(Stage, AnInsertedImageIsPlacedAndStoredOnlyWhenItsFileWasWritten)
{
    auto stage = makeStage(QSize(1000, 600));
    const auto page = switchPage(5, 1, 40);
    stage->switchPage(page);
    stage->toggleCameraColumn(); // the system camera: none here, the column opens all the same
    // The image is placed by the width the board has at that moment, so the narrowing to 750 has
    // to be finished before relayoutVectors() and the insertion.
    TestEnv::waitFor([&] { return stage->whiteBoardView()->width() == 750; });
    stage->relayoutVectors();

    // Bytes that are no picture are refused, and the count in the loop below also shows that this
    // attempt stored nothing.
    EXPECT_FALSE(stage->insertImage(QByteArray("not a picture")));
    ASSERT_TRUE(stage->insertImage(solidPng(QSize(4000, 1000), Qt::red)));
    std::shared_ptr<ZebWbVecFile> stored;
    for (const auto &v : stage->storage()->snapWithPage(*page)) {
        if (v && v->type == ZebWBVectorStrImage) {
            EXPECT_EQ(stored, nullptr) << "one image stored";
            stored = std::dynamic_pointer_cast<ZebWbVecFile>(v);
        }
    }
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->url.isEmpty());
    // The writing area beside the column is 750 x 450 (the stage's shape), 75 points below the
    // stage's top: the stage rectangle (0, 206, 750, 188), y down, is (0, 131) in it, y up.
    EXPECT_EQ(stage->whiteBoardView()->geometry(), QRect(0, 75, 750, 450));
    // The stage's y of 206 less the 75 above the area gives 131 from its top. From its bottom it
    // is 450 - 131 - 188 = 131 as well, because the picture is centred.
    const QRectF r = ZWBToolManager::convertVectorToNSRect(*stored, QSizeF(750, 450));
    EXPECT_NEAR(r.x(), 0, 0.5);
    EXPECT_NEAR(r.y(), 131, 0.5);
    EXPECT_NEAR(r.width(), 750, 0.5);
    EXPECT_NEAR(r.height(), 188, 0.5);
    stage->toggleCameraColumn();
}

TEST_F(Stage, TheChangeMarkCanBeAskedFromAnotherThread)
{
    auto stage = makeStage();
    std::atomic<int> reused{0}, fresh{0};
    // Without a running camera: after one edit the recorder is told once to take a new picture.
    stage->markChanged();
    // The first question takes the mark and answers that a new picture is needed; the second finds
    // no mark and allows the old one. The counters are atomic as they are written here and read on
    // the test's thread, and join() comes before they are read.
    std::thread recorder([&] {
        for (int i = 0; i < 2; ++i)
            (stage->recordManagerCanUseLastImage() ? reused : fresh)++;
    });
    recorder.join();
    EXPECT_EQ(fresh.load(), 1);
    EXPECT_EQ(reused.load(), 1);
    // This question does not depend on the mark, which has been taken by now. It turns false when
    // the camera fills the stage, as the camera test below shows.
    EXPECT_TRUE(stage->recordManagerNeedCaptureImage());
}

// ---- camera column ----

class CameraColumn : public Stage
{
protected:
    // The factory is set before a test opens the column, as opening it is what needs a capture.
    // The source is copied into the factory, but the authorization is passed by address, so the
    // fixture must outlive the stage; a stage held in a test's local variable ends first.
    std::unique_ptr<ZebWhiteBoardView> stageWith(std::function<std::unique_ptr<CameraSource>()> source)
    {
        auto stage = makeStage(QSize(1000, 600));
        stage->setCaptureFactory([this, source] {
            auto capture = std::make_unique<ZebCameraCapture>(source(), &authorization);
            capture->setFrameRate(12);
            return capture;
        });
        return stage;
    }
    MediaAuthorization authorization;
};

TEST_F(CameraColumn, TheTestPatternReachesThePictureAndClosingStopsIt)
{
    auto stage = stageWith([] { return std::make_unique<TestPatternCameraSource>(); });
    // A resource of 1280 x 720 is wide enough for the board to be narrowed, which leads to the
    // scale of 0.75 expected below.
    auto resource = std::make_shared<ZebWhiteBoardResource>();
    resource->setWidth(1280);
    resource->setHeight(720);
    stage->setCurrentResource(resource);
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    stage->switchPage(switchPage(6, 1, 50));

    // Counts the calls of the completion given to toggleCameraColumn(): one when the start is over
    // and one more when the column is closed.
    int finished = 0;
    stage->toggleCameraColumn([&] { ++finished; });
    // The column and the scale change within the call itself, while the camera starts on its own
    // time. That is why these checks need no wait and the first frame does.
    EXPECT_TRUE(stage->cameraColumnShown());
    EXPECT_EQ(stage->wbScale(), 0.75);
    EXPECT_EQ(stage->centerMultiplier(), 0.75);
    ASSERT_NE(stage->cameraCapture(), nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return stage->cameraCapture()->status() == ZebCameraCaptureStatus::playing
               && !stage->cameraImageView()->image().isNull();
    }));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(stage->cameraImageView()->isVisible());
    EXPECT_EQ(stage->cameraImageView()->geometry(), QRect(750, 0, 250, 188));
    // The running camera changes the picture on its own.
    EXPECT_FALSE(stage->recordManagerCanUseLastImage());
    stage->setFullCamera(true);
    // With the camera over the whole stage the board is covered, and the recorder is told that it
    // needs no capture of the stage.
    EXPECT_FALSE(stage->recordManagerNeedCaptureImage());
    EXPECT_EQ(stage->cameraImageView()->geometry(), QRect(0, 0, 1000, 600));
    stage->setFullCamera(false);

    TestEnv::waitFor([&] { return stage->whiteBoardView()->width() == 750; });
    drawStroke(*stage, QPointF(100, 100), QPointF(500, 500));
    TestEnv::waitFor([&] { return stage->cameraImageView()->renderedImage().width() > 0; });
    stage->titleTextField()->setText(QStringLiteral("初二物理：浮力"));
    stage->organizationTextField()->setText(QStringLiteral("第一实验学校"));
    const QImage shot = stage->grab().toImage();
    EXPECT_TRUE(shot.save(QDir(TestEnv::artifactsDir()).filePath(QStringLiteral("white_board_stage.png"))));
    // The stroke's point (300, 300) of the writing area, whose bottom lies at 525 on the stage.
    EXPECT_GT(darkPixels(shot, QRect(295, 525 - 305, 10, 10)), 0);

    stage->toggleCameraColumn([&] { ++finished; });
    // Closing calls back before it returns, so the count is already 2 without a wait, and the
    // capture object is gone at once.
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(stage->cameraColumnShown());
    EXPECT_EQ(stage->cameraCapture(), nullptr);
    EXPECT_FALSE(stage->cameraImageView()->isVisible());
    EXPECT_EQ(stage->wbScale(), 1.0);
    EXPECT_FALSE(stage->fullCamera());
}

TEST_F(CameraColumn, AStartThatFailsOrIsRefusedShowsItsAlert)
{
    struct Case {
        bool refuse;
        QString title;
    } cases[] = {{false, QStringLiteral("启动摄像头失败")}, {true, QStringLiteral("无法访问摄像头")}};
    // Both cases use a source without any device, so they differ in the permission alone. The
    // refused case must show the message about access, which means the permission is judged before
    // the missing device.
    for (const Case &c : cases) {
        // The status has to be set before the column is opened, because the start asks for it.
        authorization.setStatus(MediaAuthorization::MediaType::video, c.refuse ? MediaAuthorization::Status::denied
                                                                               : MediaAuthorization::Status::authorized);
        auto stage = stageWith([] {
            auto source = std::make_unique<TestPatternCameraSource>();
            source->setDevices({}, std::nullopt);
            return source;
        });
        int finished = 0;
        stage->toggleCameraColumn([&] { ++finished; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return stage->lastAlert().has_value(); })) << c.title.toStdString();
        EXPECT_EQ(stage->lastAlert()->first, c.title);
        if (!c.refuse) {
            EXPECT_EQ(stage->lastAlert()->second, QStringLiteral("启动摄像头失败，请重试"));
        }
        // The completion is called once for a failed start too, so a caller waiting for it is not
        // left hanging.
        EXPECT_EQ(finished, 1);
        EXPECT_NE(stage->cameraCapture()->status(), ZebCameraCaptureStatus::playing);
        EXPECT_TRUE(stage->cameraColumnShown()); // the column stays open without a picture
    }
}

// ---- input ----

namespace {

// Keeps the last arguments the stage handed over, so that a test can see which object a click
// reached. The shared pointers keep their vectors alive, but editedView is a plain pointer to a
// view owned elsewhere. Calls for deletion are also counted, as a null vector is a real call that
// clears the mark and could not be told from no call.
class RecordingDelegate : public ZebWhiteBoardView::Delegate
{
public:
    void beginTextEditing(ZebVectorTextView *view, const std::shared_ptr<ZebWbVecText> &vector) override
    {
        editedView = view;
        edited = vector;
    }
    void selectImage(ZebVectorImageView *, const std::shared_ptr<ZebWbVecFile> &vector) override { selected = vector; }
    void selectForDeletion(const std::shared_ptr<ZebWbVecSquare> &vector) override
    {
        ++deletionCalls;
        forDeletion = vector;
    }
    ZebVectorTextView *editedView = nullptr;
    std::shared_ptr<ZebWbVecText> edited;
    std::shared_ptr<ZebWbVecFile> selected;
    std::shared_ptr<ZebWbVecSquare> forDeletion;
    int deletionCalls = 0;
};

// Picks the vectors of one type in the order of the page and skips empty pointers, so callers can
// take first() as the earliest one.
QList<std::shared_ptr<ZebWbBaseVector>> ofType(const ZebWbVectorList &vectors, QLatin1StringView type)
{
    QList<std::shared_ptr<ZebWbBaseVector>> out;
    for (const auto &v : vectors)
        if (v && v->type == type)
            out.append(v);
    return out;
}

} // namespace

TEST_F(Stage, MouseEventsOnTheBoardDrawAStrokePointByPoint)
{
    auto stage = makeStage();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    const auto page = switchPage(8, 1, 60);
    stage->switchPage(page);
    QWidget *layer = stage->gestureLayer();
    ASSERT_EQ(layer->size(), QSize(800, 450));
    // Widget coordinates (y down).
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(100, 350));
    QTest::mouseMove(layer, QPoint(200, 250));
    QTest::mouseMove(layer, QPoint(300, 150));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(400, 50));
    // The page is read from the store, not from the layer, so the whole way from a mouse event
    // through the gesture layer to the stored stroke is covered.
    const auto strokes = ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrLine);
    ASSERT_EQ(strokes.size(), 1);
    const auto stroke = std::dynamic_pointer_cast<ZebWbVecLine>(strokes.first());
    ASSERT_TRUE(stroke->path);
    // The press, two moves and the release make one point each.
    ASSERT_EQ(stroke->path->size(), 4);
    EXPECT_FALSE(stroke->end);
    // The first point is the press, measured with y up.
    EXPECT_NEAR(stroke->path->first().at(0), 100.0 / 800 - 0.5, 1e-4);
    // Positions are fractions of the board measured from its centre. The press at widget row 350
    // is 450 - 350 = 100 above the bottom, so y is 100 / 450 - 0.5, about -0.278; x is 100 / 800 -
    // 0.5 = -0.375.
    EXPECT_NEAR(stroke->path->first().at(1), 100.0 / 450 - 0.5, 1e-4);
}

// The pointer's vector is written by the store's worker while the teacher goes on dragging:
// each position must reach the page's log as it was, in order, and only the last one ends.
TEST_F(Stage, APointerDraggedAcrossTheBoardIsLoggedAtEveryPositionInOrder)
{
    auto stage = makeStage();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::cursor);
    const auto page = switchPage(8, 2, 61);
    stage->switchPage(page);
    QWidget *layer = stage->gestureLayer();
    // Widget coordinates (y down): up and to the right, with a save queued in the middle.
    const QList<QPoint> positions{{100, 350}, {200, 300}, {300, 250}, {400, 200}, {500, 150}, {600, 100}};
    QTest::mousePress(layer, Qt::LeftButton, {}, positions.first());
    // The loop stops one short of the end, because the last position is given by the release and
    // not by a move.
    for (qsizetype i = 1; i + 1 < positions.size(); ++i) {
        QTest::mouseMove(layer, positions.at(i));
        // A save in the middle of the drag makes the worker write while the pointer still changes.
        // If the log shared the live vector, the earlier entries would show later positions.
        if (i == 2)
            stage->storage()->saveFile(true);
    }
    QTest::mouseRelease(layer, Qt::LeftButton, {}, positions.last());
    stage->storage()->saveFile(true);
    stage->storage()->waitForWrites();

    const auto log = PlistCodec::readFile(stage->storage()->wholeFile());
    ASSERT_TRUE(log.has_value());
    QList<std::shared_ptr<ZebWbVecFile>> logged;
    for (const ZebWbVectorPtr &v : ZebWbBaseVector::vectorsWithArray(log->toList())) {
        if (v->type == QLatin1String("cursor"))
            logged.append(std::dynamic_pointer_cast<ZebWbVecFile>(v));
    }
    // Six positions must give six entries, so none may be merged with its neighbour or written
    // twice around the save in the middle.
    ASSERT_EQ(logged.size(), positions.size());
    for (qsizetype i = 0; i < logged.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(logged.at(i));
        EXPECT_EQ(logged.at(i)->ID, logged.first()->ID);
        EXPECT_NEAR(logged.at(i)->x, positions.at(i).x() / 800.0 - 0.5, 1e-3);
        // The last position, row 100, gives (450 - 100) / 450 - 0.5, about 0.278, and the first
        // gives about -0.278: y grows as the pointer goes up.
        EXPECT_NEAR(logged.at(i)->y, (450 - positions.at(i).y()) / 450.0 - 0.5, 1e-3);
        EXPECT_EQ(logged.at(i)->end, i == logged.size() - 1);
    }
}

TEST_F(Stage, TextMoveAndDeleteClicks)
{
    auto stage = makeStage();
    RecordingDelegate delegate;
    stage->setDelegate(&delegate);
    const auto page = switchPage(9, 1, 70);
    stage->switchPage(page);
    stage->relayoutVectors();

    // A text tool click on empty board makes an empty text whose top-left is 15 points up and left.
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::text);
    stage->handleClick(QPointF(200, 300));
    ASSERT_TRUE(delegate.edited);
    ASSERT_NE(delegate.editedView, nullptr);
    const auto text = delegate.edited;
    EXPECT_TRUE(text->text.isEmpty());
    const QRectF frame = ZWBToolManager::convertVectorToNSRect(*text);
    EXPECT_NEAR(frame.x(), 185, 0.01);
    // The rectangle has y up, so frame.y() is its lower edge. The upper edge is 15 above the
    // click, at 315, and the height is the fraction text->h of the board's 450.
    EXPECT_NEAR(frame.y(), 300 - text->h * 450 + 15, 0.01);
    EXPECT_EQ(ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrText).size(), 1);

    // Typed text, then the move tool on it opens the editor on the same text; no new one.
    auto typed = std::dynamic_pointer_cast<ZebWbVecText>(text->mutableCopy());
    // The typed text goes into a copy that is handed to updateVector(), so the vector the delegate
    // received stays as it was and still serves for its ID and frame.
    typed->text = QStringLiteral("abc");
    stage->updateVector(typed);
    // Cleared so that the check after the next click proves a new call and does not see the vector
    // of the first one.
    delegate.edited.reset();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
    const QPointF inside = frame.center();
    stage->handleClick(inside);
    ASSERT_TRUE(delegate.edited);
    EXPECT_EQ(delegate.edited->ID, text->ID);
    EXPECT_EQ(ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrText).size(), 1);

    // The delete tool marks a copy of the text; on empty board it clears the mark.
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::delete_);
    stage->handleClick(inside);
    ASSERT_TRUE(delegate.forDeletion);
    EXPECT_EQ(delegate.forDeletion->ID, text->ID);
    stage->handleClick(QPointF(700, 20));
    // One call marked the text and one cleared the mark with a null vector; the count shows that
    // the click on empty board did reach the delegate.
    EXPECT_EQ(delegate.deletionCalls, 2);
    EXPECT_FALSE(delegate.forDeletion);

    // Deleting removes the view and stores a remove vector: the page no longer holds the text.
    stage->deleteVector(text);
    EXPECT_TRUE(stage->textView()->textViews(inside).isEmpty());
    // The log may still hold the text, but the picture of the page applies the remove vector and
    // no longer contains it.
    EXPECT_TRUE(ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrText).isEmpty());
}

TEST_F(Stage, AnEmptyTextLeftByTheEditorIsRemoved)
{
    auto stage = makeStage();
    RecordingDelegate delegate;
    stage->setDelegate(&delegate);
    const auto page = switchPage(9, 2, 80);
    stage->switchPage(page);
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::text);
    stage->handleClick(QPointF(300, 300));
    ASSERT_TRUE(delegate.edited);
    // Stands for the end of editing with nothing typed. Both the view and the stored vector must
    // go, or an invisible text would come back with the page.
    stage->removeEmptyText(delegate.edited);
    EXPECT_TRUE(stage->textView()->findChildren<ZebVectorTextView *>(Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_TRUE(ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrText).isEmpty());
}

TEST_F(Stage, APanMovesTheObjectInStepsByTheWholeAccumulatedTranslation)
{
    auto stage = makeStage();
    const auto page = switchPage(10, 1, 90);
    stage->switchPage(page);
    stage->relayoutVectors();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::text);
    RecordingDelegate delegate;
    stage->setDelegate(&delegate);
    stage->handleClick(QPointF(200, 300));
    ASSERT_TRUE(delegate.edited);
    // The text's position before the drag, from which all steps below are measured.
    const QPointF start = ZWBToolManager::convertVectorToPoint(*delegate.edited);

    QDateTime now = QDateTime::fromMSecsSinceEpoch(1000000, Qt::UTC);
    // The limiter decides by this clock when a step is due, so the test sets the time by hand and
    // does not depend on the machine's speed. The function refers to the local variable now, which
    // is why the clock must be put back before the test ends.
    ZebOpLimiter::shared().setClock([&] { return now; });
    ZebOpLimiter::shared().reset();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
    ZebBoardGesture pan{ZebBoardGesture::State::began, start + QPointF(5, 5), QPointF(), 1};
    // The first event picks the object under the point, 5 right of and above the text's position;
    // the later ones move what was picked.
    stage->moveObject(pan);
    ASSERT_TRUE(stage->draggedObj());
    pan.state = ZebBoardGesture::State::changed;
    QList<QPointF> positions;
    for (int i = 1; i <= 10; ++i) {
        // Ten events come 10 ms apart. At the fifth, 50 ms, the sum is (5, 10) and the text moves
        // by it; events six to nine change nothing; at the tenth, 100 ms, the sum is (10, 20). The
        // indexes checked below are one less than the event's number.
        now = now.addMSecs(10);
        pan.translation += QPointF(1, 2); // the gesture layer adds each movement
        stage->moveObject(pan);
        positions.append(ZWBToolManager::convertVectorToPoint(*stage->draggedObj()));
    }
    ZebOpLimiter::shared().setClock({});
    // Steps at 50 and 100 ms, each by everything gathered since the previous one.
    EXPECT_EQ(positions.at(3), start);
    EXPECT_NEAR(positions.at(4).x(), start.x() + 5, 0.01);
    EXPECT_NEAR(positions.at(4).y(), start.y() + 10, 0.01);
    EXPECT_EQ(positions.at(8), positions.at(4));
    EXPECT_NEAR(positions.at(9).x(), start.x() + 10, 0.01);
    EXPECT_NEAR(positions.at(9).y(), start.y() + 20, 0.01);
    const auto stored = ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrText);
    // The steps update the one stored text and do not add another, and its position is that of the
    // last step.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_NEAR(ZWBToolManager::convertVectorToPoint(*std::dynamic_pointer_cast<ZebWbVecText>(stored.first())).x(),
                start.x() + 10, 0.01);
}

TEST_F(Stage, CtrlWheelOverAnImageScalesItAboutItsCentre)
{
    auto stage = makeStage(QSize(1000, 600));
    const auto page = switchPage(11, 1, 100);
    stage->switchPage(page);
    stage->relayoutVectors();
    ASSERT_TRUE(stage->insertImage(solidPng(QSize(200, 100), Qt::blue)));
    const auto image = std::dynamic_pointer_cast<ZebWbVecFile>(
        ofType(stage->storage()->snapWithPage(*page), ZebWBVectorStrImage).value(0));
    ASSERT_TRUE(image);
    const QRectF before = ZWBToolManager::convertVectorToNSRect(*image);
    EXPECT_NEAR(before.width(), 200, 0.5);
    // The limiter is shared, so a step made by an earlier test could otherwise hold back the first
    // one here.
    ZebOpLimiter::shared().reset();
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
    const QPoint centre(500, 300); // y down = the board's centre
    // An angle of 120 is one notch of an ordinary wheel. With Ctrl held it enlarges the image by a
    // tenth: 200 x 100 becomes 220 x 110.
    QWheelEvent wheel(centre, stage->gestureLayer()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(stage->gestureLayer(), &wheel);
    // The pause after the wheel ends the gesture and applies the whole step.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        // The limit of 210 lies between the old width of 200 and the expected 220, so the wait
        // ends when the step has been applied and not before.
        return stage->draggedObj() && ZWBToolManager::convertVectorToNSRect(*stage->draggedObj()).width() > 210;
    }));
    const QRectF after = ZWBToolManager::convertVectorToNSRect(*stage->draggedObj());
    EXPECT_NEAR(after.width(), 220, 0.5);
    EXPECT_NEAR(after.height(), 110, 0.5);
    EXPECT_NEAR(after.center().x(), before.center().x(), 0.5);
    EXPECT_NEAR(after.center().y(), before.center().y(), 0.5);
}

namespace {

// Stores on `page` (made the stage's current page) `texts` texts in a grid and `images`
// pictures, in that order.
void storeTextsAndImages(ZebWhiteBoardView &stage, const ZebCourseModel &course,
                         const std::shared_ptr<ZebWbVecSwitchPage> &page, int texts, int images)
{
    // The vectors go straight into the store's current page, so the switch must come first. The
    // callers then leave the page and return to it, which makes the stage build the views.
    stage.switchPage(page);
    for (int i = 0; i < texts; ++i) {
        auto v = std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text));
        v->text = QStringLiteral("text %1").arg(i);
        // The grid has 20 columns, in fractions from the board's centre: text 25 is in column 5 of
        // row 1, at x = -0.48 + 0.24 = -0.24 and y = -0.45 + 0.06 = -0.39. With 300 texts the last
        // row is at y = 0.39, so all the positions lie within the board.
        v->x = -0.48 + (i % 20) * 0.048;
        v->y = -0.45 + (i / 20) * 0.06;
        stage.storage()->saveVector(v);
    }
    for (int i = 0; i < images; ++i) {
        auto v = std::dynamic_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithType(int(ZebWbVectorType::image)));
        // A failed assertion leaves this helper but not the test that called it. The position and
        // size are set after the file is saved, so these values are the ones that get stored.
        ASSERT_TRUE(saveInsertedImage(course, *v, solidPng(QSize(40, 30), Qt::green)));
        v->x = -0.4 + i * 0.1;
        v->y = 0.3;
        v->w = 0.05;
        v->h = 0.05;
        stage.storage()->saveVector(v);
    }
}

// Lists the IDs in the page's drawing order, to be compared as a whole with viewIds().
QStringList idsOf(const ZebWbVectorList &vectors, QLatin1StringView type)
{
    QStringList ids;
    for (const auto &v : vectors)
        if (v && v->type == type)
            ids << v->ID;
    return ids;
}

// Qt keeps child widgets in stacking order, the lowest first, so comparing this list with idsOf()
// checks the order on screen as well as the number of views. A view without a vector gives an
// empty entry, so it shows up as a difference.
template <typename View>
QStringList viewIds(QWidget *layer)
{
    QStringList ids;
    for (View *view : layer->findChildren<View *>(Qt::FindDirectChildrenOnly))
        ids << (view->vector() ? view->vector()->ID : QString());
    return ids;
}

} // namespace

// A page with hundreds of texts gets their views over a few turns of the event loop; a click
// that comes before they are all made still finds the text under it, and once made every
// text and picture has its view, in the page's drawing order (the last one on top).
TEST_F(Stage, TextsAndImagesOfALargePageAllGetViewsInOrderAndAClickFindsThemAtOnce)
{
    auto stage = makeStage();
    RecordingDelegate delegate;
    stage->setDelegate(&delegate);
    const auto page = switchPage(12, 1, 110);
    storeTextsAndImages(*stage, course, page, 300, 5);
    stage->switchPage(switchPage(12, 2, 111));
    stage->switchPage(switchPage(12, 1, 112));
    // Right after the return the views are still being made; without this the click below would
    // not test the early case.
    ASSERT_TRUE(stage->isPlacingViews());

    const ZebWbVectorList stored = stage->storage()->snapWithPage(*page);
    const QStringList texts = idsOf(stored, ZebWBVectorStrText), images = idsOf(stored, ZebWBVectorStrImage);
    ASSERT_EQ(texts.size(), 300);
    std::shared_ptr<ZebWbBaseVector> last;
    for (const auto &v : stored)
        if (v && v->ID == texts.last())
            last = v;
    ASSERT_TRUE(last);
    const QRectF frame = ZWBToolManager::convertVectorToNSRect(*std::dynamic_pointer_cast<ZebWbVecText>(last));
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::move);
    QWidget *layer = stage->gestureLayer();
    // The frame has y up and the click needs a widget row, so its centre is taken from the layer's
    // height.
    QTest::mouseClick(layer, Qt::LeftButton, {},
                      QPoint(int(frame.center().x()), layer->height() - int(frame.center().y())));
    ASSERT_TRUE(delegate.edited);
    EXPECT_EQ(delegate.edited->ID, texts.last());

    // Leaving and returning starts the placing again, so the full order is checked on a run that
    // no click has interrupted.
    stage->switchPage(switchPage(12, 2, 113));
    stage->switchPage(switchPage(12, 1, 114));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !stage->isPlacingViews(); }));
    EXPECT_EQ(viewIds<ZebVectorTextView>(stage->textView()), texts);
    EXPECT_EQ(viewIds<ZebVectorImageView>(stage->imageView()), images);
}

// Views still to be made for a page are never made after the stage has moved on.
TEST_F(Stage, LeavingALargePageBeforeItsViewsAreMadeLeavesTheNextPageEmpty)
{
    auto stage = makeStage();
    const auto page = switchPage(13, 1, 120);
    storeTextsAndImages(*stage, course, page, 300, 5);
    stage->switchPage(switchPage(13, 2, 121));
    stage->switchPage(switchPage(13, 1, 122));
    ASSERT_TRUE(stage->isPlacingViews());
    stage->switchPage(switchPage(13, 2, 123));
    // Leaving drops the remaining work within the switch itself, before any turn of the event
    // loop.
    EXPECT_FALSE(stage->isPlacingViews());
    TestEnv::waitPast(0); // the turns in which views would go on being placed
    EXPECT_TRUE(viewIds<ZebVectorTextView>(stage->textView()).isEmpty());
    EXPECT_TRUE(viewIds<ZebVectorImageView>(stage->imageView()).isEmpty());
}

// A page that cannot be saved (its folder is read-only) is told to the teacher on the board's
// window, once, not at every save.
TEST_F(Stage, AFailingSaveIsToldOnceOnTheWindow)
{
    auto stage = makeStage();
    ASSERT_NE(stage->storage(), nullptr);
    ReadOnlyFolder readOnly(stage->storage()->folder());
    // If the folder could still be written, no save would fail and the test would show nothing, so
    // this is made certain first.
    ASSERT_TRUE(readOnly.holds());
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    stage->switchPage(switchPage(4, 1, 40));
    for (int save = 0; save < 3; ++save) {
        // Each round draws a new stroke, moved 60 to the right, so that every save has something
        // to write and fails anew.
        drawStroke(*stage, QPointF(50 + 60 * save, 50), QPointF(100 + 60 * save, 300));
        stage->storage()->saveFile(true);
        stage->storage()->waitForWrites();
    }
    // Looked up again at each use, because the message is made some time after the failed write.
    const auto toasts = [&] { return stage->findChildren<ZebToastView *>(); };
    ASSERT_TRUE(TestEnv::waitFor([&] { return !toasts().isEmpty(); }));
    // Whatever the failed writes handed on has arrived by the time two more turns of posted
    // work have run.
    bool drained = false;
    // The inner call is posted when the outer one runs, so it goes behind everything queued up to
    // then. A second message on its way would have arrived before the count is taken.
    QMetaObject::invokeMethod(
        qApp, [&] { QMetaObject::invokeMethod(qApp, [&] { drained = true; }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    ASSERT_TRUE(TestEnv::waitFor([&] { return drained; }));
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_TRUE(toasts().first()->textLabel()->text().startsWith(QStringLiteral("白板内容无法保存")))
        << toasts().first()->textLabel()->text().toStdString();
    EXPECT_FALSE(toasts().first()->success());
}
