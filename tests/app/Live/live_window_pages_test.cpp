// Pages, materials and board tools of the live window, on a real stage, page store and
// resource store, with page images served over HTTP.

#include "LiveWindowTestKit.h"

#include "Kit/AlertQueue.h"
#include "Materials/ZebResourceSelectCollectionItem.h"
#include "Materials/ZebPageSwitchViewController.h"
#include "HttpFixture.h"
#include "Materials/PageImageSource.h"
#include "PlistCodec.h"
#include "TestImages.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Kit/ZebImageLoader.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Board/ZebWBLineView.h"
#include "Vector/ZebWbVecClear.h"
#include "Vector/ZebWbVectorDefines.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

using TestImages::solidPng;

class LivePages : public LiveWindowTest
{
protected:
    void SetUp() override
    {
        LiveWindowTest::SetUp();
        ASSERT_TRUE(http.listen());
        ZWBToolManager::sharedManager().setLineColor(QStringLiteral("#000000FF"));
    }

    // The live window, shown, on a resource store that loads page images from `http`.
    ZebCoursePublishViewController *showScreen()
    {
        window = std::make_unique<ZebCoursePublishWindow>();
        auto *screen = new ZebCoursePublishViewController;
        screen->setCourse(course);
        store = new ZebCourseResourceManager(*course, images);
        screen->setResourceManager(store);
        screen->setDelegate(delegate);
        window->setCentralWidget(screen);
        window->resize(1408, 796);
        screen->loadViewIfNeeded();
        window->show();
        EXPECT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
        return screen;
    }

    // A PDF material of `pages` page images served here.
    std::shared_ptr<ZebWhiteBoardResource> pdfMaterial(qint64 fileID, int pages, bool served = true)
    {
        auto material = std::make_shared<ZebWhiteBoardResource>();
        material->setFileID(fileID);
        material->setFileUrl(QStringLiteral("https://files.example/lesson%1.pdf").arg(fileID));
        material->setTitle(QStringLiteral("Lesson %1").arg(fileID));
        QList<ZebImageResource> images;
        for (int i = 1; i <= pages; ++i) {
            const QString path = QStringLiteral("/m%1/%2.png").arg(fileID).arg(i);
            if (served)
                http.serve(path, HttpFixture::Response(200, solidPng(QSize(160, 90), Qt::yellow), "image/png"));
            else
                http.serve(path, HttpFixture::Response(503));
            ZebImageResource image;
            image.setFileUrl(http.url(path).toString());
            images.append(image);
        }
        material->setImages(images);
        material->setTotalPage(quint64(pages));
        return material;
    }

    static void drawStroke(ZebWhiteBoardView &board)
    {
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
        board.externalMouseDown(QPointF(100, 100));
        board.externalMouseDragged(QPointF(200, 150));
        board.externalMouseUp(QPointF(300, 200));
    }

    // Waits until every page shown so far has settled its buttons (a fixed delay after it was
    // applied).
    static bool pagesSettled() { return LiveTestKit::timersDueWithin(ZebCoursePublishViewController::kPageButtonsSettleMs); }

    // Clicks `title` on the alert shown and waits until that alert has gone (its answer is then
    // handled).
    static bool answerAlert(const QString &title)
    {
        QAbstractButton *button = alertButton(title);
        if (!button)
            return false;
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        button->click();
        return TestEnv::waitFor([alert] { return AlertQueue::shared().currentAlert() != alert; });
    }

    static QAbstractButton *alertButton(const QString &title)
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        if (!alert)
            return nullptr;
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == title)
                return button;
        return nullptr;
    }

    HttpFixture http;
    ZebImageLoader loader;
    std::shared_ptr<PageImageSource> images = std::make_shared<LoaderPageImageSource>(loader);
    ZebCourseResourceManager *store = nullptr;
};

} // namespace

TEST_F(LivePages, NotesOfTheFirstPageAreBackAfterAVisitToAMaterial)
{
    ZebCoursePublishViewController *screen = showScreen();
    const auto blank = screen->currentResource();
    ASSERT_TRUE(blank && blank->fileID() == 0);
    drawStroke(*screen->whiteBoardView());
    ASSERT_EQ(screen->whiteBoardView()->lineView()->lines().size(), 1);

    // The material sheet adds a PDF; its first page shows once its size is known.
    const auto material = pdfMaterial(61, 3);
    store->addResource(material);
    screen->didAddWithResource(*material);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->currentResource() == material; }));
    EXPECT_EQ(screen->currentPage()->resource, 61);
    EXPECT_EQ(screen->currentPage()->WBID, material->WBID());
    EXPECT_TRUE(screen->whiteBoardView()->lineView()->lines().isEmpty());

    // Back to the whiteboard the way the resource switcher goes there.
    screen->showPage(store->pageForResource(*blank));
    ASSERT_EQ(screen->currentResource(), blank);
    EXPECT_EQ(screen->whiteBoardView()->lineView()->lines().size(), 1);

    // One remembered page per resource, on disk too.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        const auto file = PlistCodec::readFile(store->pageFile());
        return file && file->toMap().size() == 2;
    }));
    const QVariantMap keys = PlistCodec::readFile(store->pageFile())->toMap();
    EXPECT_TRUE(keys.contains(QString::number(blank->WBID())));
    EXPECT_TRUE(keys.contains(QString::number(material->WBID())));
}

TEST_F(LivePages, NextPageGrowsTheBlankBoardAndKeepsASnapshotOfThePageLeft)
{
    ZebCoursePublishViewController *screen = showScreen();
    const auto blank = screen->currentResource();
    // Go to page 3 of 3.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); }));
        screen->nextPageButton()->click();
    }
    ASSERT_EQ(screen->currentPage()->curPage, 3u);
    drawStroke(*screen->whiteBoardView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); }));
    screen->nextPageButton()->click();
    EXPECT_FALSE(screen->lastPageButton()->isEnabled()) << "disabled while the move settles";

    EXPECT_EQ(screen->currentPage()->curPage, 4u);
    EXPECT_EQ(screen->currentPage()->totalPage, 4u);
    EXPECT_EQ(blank->totalPage(), 4u);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pageControlButton()->text() == QStringLiteral("4 / 4    "); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->lastPageButton()->isEnabled(); }));

    const QString snap = QStringLiteral("%1/snap/%2/3.jpg")
                             .arg(QFileInfo(screen->whiteBoardView()->storage()->folder()).path())
                             .arg(blank->WBID());
    // Written on a worker; the file appears whole (it is renamed into place).
    ASSERT_TRUE(TestEnv::waitFor([&] { return QFileInfo::exists(snap); })) << snap.toStdString();
    QImageReader reader(snap);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << snap.toStdString();
    EXPECT_EQ(picture.size(), QSize(320, 180));
    // The stroke is in the snapshot.
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);

    // The grown count was written.
    store->saveResources();
    store->waitForWrites();
    ZebCourseResourceManager reread(*course, images);
    ASSERT_FALSE(reread.resources().isEmpty());
    EXPECT_EQ(reread.resources().first()->totalPage(), 4u);
}

// The page picker opens at once on the page control; the page on the board is in it as the
// board shows it now, not as its snapshot file was before (that file is still being written).
TEST_F(LivePages, ThePagePickerShowsThePageOnTheBoardAsItIsNow)
{
    ZebCoursePublishViewController *screen = showScreen();
    ZebWhiteBoardView *board = screen->whiteBoardView();
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); }));
    QTest::mouseClick(screen->nextPageButton(), Qt::LeftButton, {}, screen->nextPageButton()->rect().center());
    ASSERT_EQ(screen->currentPage()->curPage, 2u);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->lastPageButton()->isEnabled(); }));

    // Ink: whatever stands out from the page's paper (its corner).
    const auto ink = [](const QImage &image) {
        const QRgb paper = image.pixel(0, 0);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                n += std::abs(qRed(p) - qRed(paper)) + std::abs(qGreen(p) - qGreen(paper)) + std::abs(qBlue(p) - qBlue(paper)) > 90;
            }
        return n;
    };
    const auto openPicker = [&]() -> ZebPageSwitchViewController * {
        QTest::mouseClick(screen->pageControlButton(), Qt::LeftButton, {}, screen->pageControlButton()->rect().center());
        ZebPageSwitchViewController *picker = nullptr;
        for (auto *p : screen->findChildren<ZebPageSwitchViewController *>())
            if (p->isVisible())
                picker = p;
        return picker;
    };

    drawStroke(*board);
    ZebPageSwitchViewController *picker = openPicker();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->items().size(), 2);
    EXPECT_FALSE(picker->items().at(0)->image().isNull()) << "the page left has its picture";
    const QImage first = picker->items().at(1)->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    const int firstInk = ink(first);
    EXPECT_GT(firstInk, 20);
    picker->close();

    // A second, longer line, and the picker again at once.
    ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
    const QSizeF area = board->whiteBoardView()->size();
    board->externalMouseDown(QPointF(area.width() * 0.6, area.height() * 0.2));
    board->externalMouseDragged(QPointF(area.width() * 0.75, area.height() * 0.5));
    board->externalMouseUp(QPointF(area.width() * 0.9, area.height() * 0.8));
    picker = openPicker();
    ASSERT_TRUE(picker);
    const QImage second = picker->items().at(1)->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(ink(second), firstInk + 20);
    picker->close();
}

TEST_F(LivePages, TheBlankBoardStopsAtTenPagesAndAMaterialAtItsLast)
{
    ZebCoursePublishViewController *screen = showScreen();
    for (int i = 1; i < 9; ++i) {
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); })) << i;
        screen->nextPageButton()->click();
    }
    // Each page settles its buttons a while after it was applied; the move to page 10 comes
    // before page 9 has settled. A timer started before the move with the same delay falls due
    // after page 9's settle and before page 10's: what the buttons show then, page 9's
    // settle left.
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->nextPageButton()->isEnabled(); }));
    QObject fence;
    bool pageNineSettled = false;
    QTimer::singleShot(ZebCoursePublishViewController::kPageButtonsSettleMs, Qt::PreciseTimer, &fence,
                       [&pageNineSettled] { pageNineSettled = true; });
    screen->nextPageButton()->click();
    ASSERT_EQ(screen->currentPage()->curPage, 10u);
    ASSERT_TRUE(TestEnv::waitFor([&] { return pageNineSettled; }));
    EXPECT_TRUE(screen->lastPageButton()->isEnabled());
    EXPECT_FALSE(screen->nextPageButton()->isEnabled()) << "a page no longer shown settles nothing";
    // The buttons come back from the page that stays; next stays off at ten pages, also once
    // page 10 has settled.
    ASSERT_TRUE(pagesSettled());
    EXPECT_TRUE(screen->lastPageButton()->isEnabled());
    EXPECT_FALSE(screen->nextPageButton()->isEnabled());
    screen->nextPageButton()->setEnabled(true);
    screen->nextPageButton()->click();
    EXPECT_EQ(screen->currentPage()->curPage, 10u);
    EXPECT_TRUE(screen->lastPageButton()->isEnabled()) << "a move that shows nothing gives the buttons back";
    EXPECT_FALSE(screen->nextPageButton()->isEnabled());

    const auto material = pdfMaterial(62, 2);
    store->addResource(material);
    auto last = store->pageForResource(*material);
    last->curPage = 2;
    screen->showPage(last);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->currentResource() == material; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pageControlButton()->text() == QStringLiteral("2 / 2    "); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->lastPageButton()->isEnabled(); }));
    EXPECT_FALSE(screen->nextPageButton()->isEnabled());
    ASSERT_TRUE(pagesSettled());
    EXPECT_FALSE(screen->nextPageButton()->isEnabled());
}

TEST_F(LivePages, AMaterialThatCannotBeMeasuredAsksToTryAgain)
{
    ZebCoursePublishViewController *screen = showScreen();
    const auto blank = screen->currentResource();
    const auto material = pdfMaterial(63, 2, false);
    store->addResource(material);
    ASSERT_TRUE(TestEnv::waitFor([&] { return http.requests(QStringLiteral("/m63/1.png")).size() >= 3; }));

    screen->showPage(store->pageForResource(*material));
    ASSERT_TRUE(TestEnv::waitFor([&] { return alertButton(QStringLiteral("重试")) != nullptr; }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("网络异常"));
    EXPECT_EQ(screen->currentResource(), blank) << "nothing shows before the size is known";

    // Retry asks again; the page still cannot be measured and the question comes back.
    const auto asked = http.requests(QStringLiteral("/m63/1.png")).size();
    alertButton(QStringLiteral("重试"))->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return http.requests(QStringLiteral("/m63/1.png")).size() > asked; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return alertButton(QStringLiteral("取消")) != nullptr; }));
    ASSERT_TRUE(answerAlert(QStringLiteral("取消")));
    EXPECT_EQ(screen->currentResource(), blank);
}

TEST_F(LivePages, ClearingAsksFirstAndStoresAClear)
{
    ZebCoursePublishViewController *screen = showScreen();
    drawStroke(*screen->whiteBoardView());
    ASSERT_EQ(screen->whiteBoardView()->lineView()->lines().size(), 1);

    for (const QString &answer : {QStringLiteral("取消"), QStringLiteral("确定")}) {
        SCOPED_TRACE(answer.toStdString());
        screen->toolClearButton()->click();
        // The clear tool is an action: the move tool is selected whatever the answer.
        EXPECT_EQ(ZWBToolManager::sharedManager().tool(), ZebWhiteBoardTool::move);
        EXPECT_TRUE(screen->toolMoveButton()->selected());
        ASSERT_TRUE(TestEnv::waitFor([&] { return alertButton(answer) != nullptr; }));
        EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("清除"));
        EXPECT_EQ(AlertQueue::shared().currentAlert()->informativeText(), QStringLiteral("是否要清除当前页所有笔记？"));
        ASSERT_TRUE(answerAlert(answer));
    }
    EXPECT_TRUE(screen->whiteBoardView()->lineView()->lines().isEmpty());

    ZWBVectorStorage *storage = screen->whiteBoardView()->storage();
    storage->saveFile(true);
    storage->waitForWrites();
    // The page's log on disk ends with the clear.
    const auto log = PlistCodec::readFile(storage->wholeFile());
    ASSERT_TRUE(log);
    const QVariantList entries = log->toList();
    const bool cleared = std::any_of(entries.begin(), entries.end(), [](const QVariant &v) {
        return v.toMap().value(QStringLiteral("type")).toString() == ZebWBVectorStrClear;
    });
    EXPECT_TRUE(cleared);
}

TEST(LiveWindowCursor, TheCursorFollowsTheToolInsideTheDrawingAreaAndTheHandleWhileDragging)
{
    using Kind = ZebCoursePublishViewController::CursorKind;
    using Handle = ZebCoursePublishViewController::DraggedHandle;
    struct Case {
        ZebWhiteBoardTool tool;
        bool inside;
        Handle handle;
        Kind kind;
    };
    const Case cases[] = {
        {ZebWhiteBoardTool::text, true, Handle::none, Kind::iBeam},
        {ZebWhiteBoardTool::eraser, true, Handle::none, Kind::eraser},
        {ZebWhiteBoardTool::pencil, true, Handle::none, Kind::pencil},
        {ZebWhiteBoardTool::move, true, Handle::none, Kind::arrow},
        {ZebWhiteBoardTool::cursor, true, Handle::none, Kind::arrow},
        {ZebWhiteBoardTool::eraser, false, Handle::none, Kind::arrow},
        {ZebWhiteBoardTool::pencil, false, Handle::NEtoSW, Kind::resizeNortheastSouthwest},
        {ZebWhiteBoardTool::move, true, Handle::NWtoSE, Kind::resizeNorthwestSoutheast},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZebCoursePublishViewController::cursorFor(c.tool, c.inside, c.handle), c.kind)
            << int(c.tool) << " inside " << c.inside;
    }
    // The eraser's hot spot is at 5, 5.
    EXPECT_EQ(ZebCoursePublishViewController::cursorOf(Kind::eraser).hotSpot(), QPoint(5, 5));
}

// The tool buttons are text only: the one in use must look different, or a teacher cannot
// tell whether a drag on the board will draw or move things.
TEST_F(LivePages, TheToolInUseIsHighlighted)
{
    ZebCoursePublishViewController *screen = showScreen();
    auto background = [](QWidget *button) {
        const QImage picture = button->grab().toImage();
        return picture.pixelColor(4, picture.height() / 2);
    };
    EXPECT_NE(background(screen->toolMoveButton()), background(screen->toolEraserButton()))
        << "the move tool is in use when the window opens";
    screen->toolEraserButton()->click();
    EXPECT_EQ(ZWBToolManager::sharedManager().tool(), ZebWhiteBoardTool::eraser);
    EXPECT_NE(background(screen->toolEraserButton()), background(screen->toolMoveButton()));
    EXPECT_EQ(background(screen->toolMoveButton()), background(screen->toolPencilButton()));
}
