// The page and resource switchers with real page images from a loopback HTTPS server, real
// snapshot files in the course folder and the real resource store.
#include "HttpFixture.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebImageLoader.h"
#include "Materials/ZebPageSwitchViewController.h"
#include "Shell/ZebPathManager.h"
#include "Kit/ZebPopover.h"
#include "Materials/ZebResourceSelectCollectionItem.h"
#include "Materials/ZebResourceSwitchViewController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using PagePtr = std::shared_ptr<ZebWbVecSwitchPage>;
using ResourcePtr = std::shared_ptr<ZebWhiteBoardResource>;

// One flat colour per picture lets a test tell by colour which source a cell is showing. 64 x 36
// has the same 16:9 shape as the 1280 x 720 that material() sets.
QByteArray png(const QColor &colour)
{
    return TestImages::solidPng(QSize(64, 36), colour);
}

// Looks at the centre pixel only and adds up the differences of the three channels. A sum under 40
// tolerates the small shifts of JPEG snapshots, while pure red against pure blue gives 510. A cell
// without an image counts as not showing the colour, so the function can be polled while a
// download is running.
bool shows(const ZebResourceSelectCollectionItem *cell, const QColor &colour)
{
    const QImage image = cell->image();
    if (image.isNull())
        return false;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <
           40;
}

// The snapshot helper and the pickers must be given the same room, or a picker would look for
// snapshots somewhere other than where writeSnapshot() put them.
ZebCourseModel course()
{
    ZebCourseModel c;
    c.roomID = 4711;
    return c;
}

// The page count is the number of addresses, so an empty list makes a resource with 0 pages. Tests
// that put the resource into a store pass 0 as wbid and read WBID() from the resource afterwards.
ResourcePtr material(qint64 fileID, qint64 wbid, const QStringList &pages, const QString &file = "lesson.pdf")
{
    auto r = std::make_shared<ZebWhiteBoardResource>();
    r->setFileID(fileID);
    r->setWBID(wbid);
    r->setTitle(file);
    r->setFileUrl("https://files.orvalis.example/" + file);
    QList<ZebImageResource> images;
    for (const QString &url : pages) {
        ZebImageResource image;
        image.setFileUrl(url);
        images.append(image);
    }
    r->setImages(images);
    r->setTotalPage(quint64(pages.size()));
    r->setWidth(1280);
    r->setHeight(720);
    return r;
}

// A total of 0 means the resource's own page count. Passing another total makes a page row longer
// or shorter than the resource's image list. The url stays unset, and tests that check it fill it
// in themselves.
ZebWbVecSwitchPage pageOf(const ZebWhiteBoardResource &r, quint64 page, quint64 total = 0)
{
    ZebWbVecSwitchPage p;
    p.WBID = r.WBID();
    p.resource = r.fileID();
    p.curPage = page;
    p.totalPage = total ? total : r.totalPage();
    return p;
}

// A failed assertion here ends only this helper and marks the test as failed; the calling test
// still runs on.
void writeSnapshot(const ZebWbVecSwitchPage &page, const QColor &colour)
{
    const auto path = snapshotPath(course(), page);
    ASSERT_TRUE(path.has_value());
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(*path, "JPG"));
}

class Switchers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listen()) << qPrintable(http.errorString());
        // The loader is one shared object, so it needs this fixture's TLS settings before the
        // first download, and its memory cache is emptied so that pictures from an earlier test
        // are not served from there.
        ZebImageLoader::shared().setSslConfiguration(HttpFixture::clientSslConfiguration());
        ZebImageLoader::shared().clearMemoryCache();
        anchor.setGeometry(300, 600, 80, 30);
        anchor.show();
    }

    // Serves the pictures at /name/1.png, /name/2.png and so on, and returns the addresses in page
    // order, so page n is at index n - 1. A test can call http.serve() again for one of these
    // paths to replace the answer.
    QStringList pages(const QString &name, int count, const QColor &colour = Qt::red)
    {
        QStringList urls;
        for (int i = 1; i <= count; ++i) {
            const QString path = QStringLiteral("/%1/%2.png").arg(name).arg(i);
            http.serve(path, HttpFixture::Response(200, png(colour), "image/png"));
            urls.append(http.url(path).toString());
        }
        return urls;
    }

    HttpFixture http{HttpFixture::Security::Tls};
    QWidget anchor;
    // Milliseconds, moved only by the tests. Pickers that get it through setClock() can be taken
    // across the half-second limit exactly and without waiting.
    qint64 clock = 100000;
};

// The event goes straight to the given widget at a point in its own coordinates, so a cell need
// not be scrolled into view.
void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(40, 30)); }

} // namespace

TEST_F(Switchers, PopoversOpenOnTheSideWithRoom)
{
    using Edge = ZebPopover::Edge;
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        const char *name;
        QRect anchor;
        Edge edge;
        // Top-left corner of a 300 x 200 popover, 6 pixels from the anchor. In the first case the
        // anchor's integer centre is x = 449, giving 449 - 150 = 299 and 600 - 6 - 200 = 394. On
        // the right edge 969 - 150 = 819 is pulled back to 1000 - 300 = 700. In the last case
        // there are 150 pixels above and 100 below, so above wins, and 150 - 6 - 200 = -56 is
        // moved to 0.
        QPoint expected;
    };
    const Case cases[] = {
        {"above, with room", QRect(400, 600, 100, 30), Edge::Above, QPoint(449 - 150, 600 - 6 - 200)},
        {"above without room: below", QRect(400, 100, 100, 30), Edge::Above, QPoint(299, 130 + 6)},
        {"above, slid inside on the left", QRect(10, 600, 40, 30), Edge::Above, QPoint(0, 394)},
        {"above, slid inside on the right", QRect(950, 600, 40, 30), Edge::Above, QPoint(700, 394)},
        {"beside, with room", QRect(100, 300, 40, 40), Edge::Right, QPoint(146, 219)},
        {"beside without room: the other side", QRect(800, 300, 40, 40), Edge::Right, QPoint(494, 219)},
        {"neither side fits: the roomier, inside", QRect(450, 150, 100, 550), Edge::Above, QPoint(349, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZebPopover::placement(c.anchor, QSize(300, 200), screen, c.edge), c.expected);
    }
}

TEST_F(Switchers, OneThumbnailPerPageInARowOfTheRightWidth)
{
    // Seven images serve all three rounds; the number of cells comes from the total in the current
    // page, not from this list.
    auto lesson = material(31, 900, pages("w", 7));
    for (int count : {1, 3, 7}) {
        SCOPED_TRACE(count);
        ZebPageSwitchViewController picker;
        picker.setCourse(course());
        picker.setResource(lesson);
        // A single-page row has no page 2, so that round selects page 1. The other rounds select
        // page 2, which leaves the first cell unselected for the border check.
        picker.setCurrentPage(pageOf(*lesson, count == 1 ? 1 : 2, quint64(count)));
        picker.popUp(&anchor, ZebPopover::Edge::Above);
        // The popover keeps this size for every count. Only the row inside it grows, and at 7
        // pages it is 1220 pixels wide and has to scroll.
        EXPECT_EQ(picker.size(), QSize(816, 202));
        // Cells start every 176 pixels with a gap of 12, and there is no gap after the last one:
        // three cells take 528 - 12 = 516.
        EXPECT_EQ(picker.collectionView()->width(), 176 * count - 12);
        const auto cells = picker.items();
        ASSERT_EQ(cells.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(cells[i]->titleLabel()->text(), QStringLiteral("%1 / %2").arg(i + 1).arg(count));
            EXPECT_EQ(cells[i]->isSelected(), i == (count == 1 ? 0 : 1));
            EXPECT_EQ(cells[i]->x(), 176 * i);
        }
        EXPECT_EQ(cells[0]->borderColor(), count == 1 ? QColor("#516F9C") : QColor("#CBCDD0"));
        EXPECT_EQ(picker.titleLabel()->text(), QStringLiteral("lesson.pdf"));
        EXPECT_FALSE(picker.titleImageView()->isHidden());
        // Plain text keeps a file name that contains markup from being rendered as rich text.
        EXPECT_EQ(picker.titleLabel()->textFormat(), Qt::PlainText);
    }
}

TEST_F(Switchers, APageIsPickedOnlyHalfASecondAfterTheLastPick)
{
    const QStringList urls = pages("p", 6);
    auto lesson = material(32, 901, urls);
    ZebPageSwitchViewController picker;
    picker.setClock([this] { return clock; });
    picker.setCourse(course());
    picker.setResource(lesson);
    ZebWbVecSwitchPage current = pageOf(*lesson, 2);
    // A marker address: the pick below must replace it with the address of the picked page.
    current.url = "old";
    picker.setCurrentPage(current);
    QList<PagePtr> asked;
    QObject::connect(&picker, &ZebPageSwitchViewController::showPageRequested, &picker,
                     [&](const PagePtr &p) { asked.append(p); });
    picker.popUp(&anchor, ZebPopover::Edge::Above);
    const auto cells = picker.items();

    click(cells[1]); // the current page
    EXPECT_TRUE(asked.isEmpty());
    click(cells[4]); // the first pick of a new popover is never held back
    ASSERT_EQ(asked.size(), 1);
    // Cell index 4 stands for page 5, whose address is at index 4 of the image list.
    EXPECT_EQ(asked[0]->curPage, 5u);
    EXPECT_EQ(asked[0]->totalPage, 6u);
    EXPECT_EQ(asked[0]->WBID, 901);
    EXPECT_EQ(asked[0]->resource, 32);
    EXPECT_EQ(asked[0]->url, urls[4]);
    EXPECT_TRUE(cells[4]->isSelected());
    EXPECT_FALSE(cells[1]->isSelected());

    // The limit is exclusive: exactly 500 ms after the last pick is still too early, 501 ms is
    // enough. The refused click must not restart the interval, or the click one millisecond later
    // would be refused as well.
    clock += 500;
    click(cells[0]);
    EXPECT_EQ(asked.size(), 1) << "within half a second";
    EXPECT_TRUE(cells[4]->isSelected());
    clock += 1;
    click(cells[0]);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1]->curPage, 1u);
    // The picker moves its own current page when it asks for the switch; nothing has to call
    // setCurrentPage() again.
    EXPECT_EQ(picker.currentPage()->curPage, 1u);
    EXPECT_TRUE(cells[0]->isSelected());
    EXPECT_FALSE(cells[4]->isSelected());
}

TEST_F(Switchers, SnapshotsShowOverPageImagesAndRefreshDownloadsAgain)
{
    const QStringList urls = pages("s", 3, Qt::red);
    auto lesson = material(33, 902, urls);
    // Blue on disk against red on the server shows which source wins. The file has to exist before
    // the popover opens and fills its cells.
    writeSnapshot(pageOf(*lesson, 1), Qt::blue);
    ZebPageSwitchViewController picker;
    picker.setCourse(course());
    picker.setResource(lesson);
    picker.setCurrentPage(pageOf(*lesson, 1));
    picker.popUp(&anchor, ZebPopover::Edge::Above);
    const auto cells = picker.items();
    ASSERT_EQ(cells.size(), 3);
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(cells[1], Qt::red) && shows(cells[2], Qt::red); }));
    EXPECT_TRUE(shows(cells[0], Qt::blue)) << "the snapshot, not the page image";
    // Checked after the other two downloads have finished, so a needless request for page 1 would
    // have had time to reach the server.
    EXPECT_TRUE(http.requests("/s/1.png").isEmpty());
    EXPECT_EQ(http.requests("/s/2.png").size(), 1);

    picker.grab().save(TestEnv::artifactsDir() + "/page_switcher.png");

    // Refresh: the snapshot file goes and the page image is downloaded again.
    const QString snapshot = *snapshotPath(course(), pageOf(*lesson, 1));
    ASSERT_TRUE(QFile::exists(snapshot));
    QTest::mouseMove(cells[0], QPoint(20, 20));
    cells[0]->actionButton()->click();
    // The file is gone as soon as click() returns; only the download that follows needs waiting
    // for.
    EXPECT_FALSE(QFile::exists(snapshot));
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(cells[0], Qt::red); }));
    EXPECT_EQ(http.requests("/s/1.png").size(), 1);

    // A page image already in the caches is fetched from the server once more, not twice.
    http.serve("/s/2.png", HttpFixture::Response(200, png(Qt::green), "image/png"));
    // The server now answers green, so the cell can turn green only through a new download and not
    // from a cached red picture.
    cells[1]->actionButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(cells[1], Qt::green); }));
    // Leaves time for a surplus request to arrive before counting. The two expected ones are the
    // first load and this refresh.
    TestEnv::waitPast(200);
    EXPECT_EQ(http.requests("/s/2.png").size(), 2);
    EXPECT_TRUE(shows(cells[0], Qt::red));
}

TEST_F(Switchers, AReusedCellNeverShowsTheLateImageOfItsFormerPage)
{
    const QStringList slow = pages("slow", 1, Qt::red);
    HttpFixture::Response late(200, png(Qt::red), "image/png");
    // The delay keeps the first download under way while the cell is given to the second resource.
    late.delayMs = 400;
    // Replaces the immediate answer that pages() registered for the same path.
    http.serve("/slow/1.png", late);
    auto first = material(34, 903, slow, "first.pdf");
    auto second = material(35, 904, pages("fast", 1, Qt::green), "second.pdf");

    ZebPageSwitchViewController picker;
    picker.setCourse(course());
    picker.setResource(first);
    picker.setCurrentPage(pageOf(*first, 1));
    picker.popUp(&anchor, ZebPopover::Edge::Above);
    // The switch must come after the request has reached the server, otherwise there might be no
    // late picture to test.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !http.requests("/slow/1.png").isEmpty(); }));
    // The same cell now stands for another resource's page.
    picker.setResource(second);
    picker.setCurrentPage(pageOf(*second, 1));
    ZebResourceSelectCollectionItem *cell = picker.items().value(0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(cell, Qt::green); }));
    // Wait until the slow picture has arrived in the loader, then a little longer.
    const QString slowUrl = slow[0];
    // Once the red picture is in the loader's cache, the late answer has really been handled.
    // Checking the cell earlier could pass simply because nothing had arrived yet.
    ASSERT_TRUE(TestEnv::waitFor([&] { return ZebImageLoader::shared().cachedImage(slowUrl).has_value(); }));
    TestEnv::waitPast(100);
    EXPECT_TRUE(shows(cell, Qt::green));
    EXPECT_EQ(cell->imageUrl(), second->images()[0].fileUrl());
}

TEST_F(Switchers, TheBlankWhiteboardShowsOnlySnapshotsAndOffersNoAction)
{
    auto board = ZebCourseResourceManager::defaultWhiteBoard();
    // Three pages are stated explicitly, and only page 2 gets a snapshot, so page 1 shows what a
    // cell looks like without one.
    ZebWbVecSwitchPage current = pageOf(*board, 1, 3);
    writeSnapshot(pageOf(*board, 2, 3), Qt::blue);
    ZebPageSwitchViewController picker;
    picker.setCourse(course());
    picker.setResource(board);
    picker.setCurrentPage(current);
    picker.popUp(&anchor, ZebPopover::Edge::Above);
    EXPECT_EQ(picker.titleLabel()->text(), QStringLiteral("白板"));
    EXPECT_TRUE(picker.titleImageView()->isHidden());
    const auto cells = picker.items();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_TRUE(cells[0]->image().isNull());
    // No waiting here: a snapshot is already in the cell when popUp() returns, unlike a page image
    // that has to be downloaded.
    EXPECT_TRUE(shows(cells[1], Qt::blue));
    for (ZebResourceSelectCollectionItem *cell : cells) {
        EXPECT_FALSE(cell->hoverEnabled());
        // Hovering is what reveals the button on other cells, so it is tried here to show that the
        // button stays hidden.
        QTest::mouseMove(cell, QPoint(20, 20));
        EXPECT_TRUE(cell->actionButton()->isHidden());
    }
}

TEST_F(Switchers, AddressesTheLoaderRefusesMakeNoRequest)
{
    auto lesson = material(36, 905, {"ftp://127.0.0.1/a.png", "not a url", "http://example.com/b.png"});
    ZebPageSwitchViewController picker;
    picker.setCourse(course());
    picker.setResource(lesson);
    // Four pages but only three addresses, so the last cell has no image entry of its own. The end
    // of the test depends on that.
    picker.setCurrentPage(pageOf(*lesson, 1, 4));
    // The counter runs on across tests, so only its change during this popover means anything.
    const int before = ZebImageLoader::shared().networkRequestCount();
    picker.popUp(&anchor, ZebPopover::Edge::Above);
    TestEnv::waitPast(200);
    EXPECT_EQ(ZebImageLoader::shared().networkRequestCount(), before);
    for (ZebResourceSelectCollectionItem *cell : picker.items())
        EXPECT_TRUE(cell->image().isNull());
    // A page beyond the resource's images keeps the copied address.
    QList<PagePtr> asked;
    QObject::connect(&picker, &ZebPageSwitchViewController::showPageRequested, &picker,
                     [&](const PagePtr &p) { asked.append(p); });
    // Page 1 carries the marker address. The page sent out starts as a copy of the current one,
    // and since page 4 has no entry to overwrite the address, "kept" survives.
    picker.setCurrentPage([&] {
        ZebWbVecSwitchPage p = pageOf(*lesson, 1, 4);
        p.url = "kept";
        return p;
    }());
    click(picker.items()[3]);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]->url, QStringLiteral("kept"));
}

TEST_F(Switchers, ResourcesSwitchToTheirRememberedPageAtMostEveryHalfSecond)
{
    ZebCourseResourceManager store(course());
    auto a = material(41, 0, pages("a", 3), "a.pdf");
    auto b = material(42, 0, pages("b", 2), "b.pptx");
    store.addResource(a);
    store.addResource(b);
    // The store starts with the whiteboard at index 0, so two added files make three resources.
    ASSERT_EQ(store.resources().size(), 3);
    const ResourcePtr board = store.resources()[0];
    // Built after addResource(), because material() was given 0 and the page must carry the WBID
    // the resource has in the store. Only a gets a remembered page; b has none and must open on
    // page 1.
    auto remembered = std::make_shared<ZebWbVecSwitchPage>(pageOf(*a, 3));
    store.rememberPage(remembered);

    ZebResourceSwitchViewController picker;
    picker.setClock([this] { return clock; });
    picker.setCourse(course());
    picker.setResourceManager(&store);
    picker.setCurrentPage(pageOf(*board, 1, 1));
    QList<PagePtr> asked;
    QObject::connect(&picker, &ZebResourceSwitchViewController::showPageRequested, &picker,
                     [&](const PagePtr &p) { asked.append(p); });
    picker.popUp(&anchor, ZebPopover::Edge::Below);
    EXPECT_EQ(picker.titleLabel()->text(), QStringLiteral("素材库"));
    const auto cells = picker.items();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(picker.collectionView()->width(), 176 * 3 - 12);
    EXPECT_EQ(cells[0]->titleLabel()->text(), QStringLiteral("白板"));
    EXPECT_TRUE(cells[0]->isSelected());
    // The whiteboard cell does not react to hovering, so it offers no action, while the file cells
    // do.
    EXPECT_FALSE(cells[0]->hoverEnabled());
    EXPECT_EQ(cells[2]->titleLabel()->text(), QStringLiteral("b.pptx"));
    EXPECT_TRUE(cells[2]->hoverEnabled());
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(cells[1], Qt::red) && shows(cells[2], Qt::red); }));

    click(cells[0]);
    EXPECT_TRUE(asked.isEmpty()) << "already shown";
    click(cells[1]);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]->WBID, a->WBID());
    EXPECT_EQ(asked[0]->curPage, 3u) << "the remembered page";
    EXPECT_TRUE(picker.items()[1]->isSelected());
    EXPECT_FALSE(picker.items()[0]->isSelected());
    // 400 ms after the accepted pick is too early. Adding 101 makes 501, which passes because the
    // refused click did not restart the interval.
    clock += 400;
    click(picker.items()[2]);
    EXPECT_EQ(asked.size(), 1);
    clock += 101;
    click(picker.items()[2]);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1]->WBID, b->WBID());
    EXPECT_EQ(asked[1]->curPage, 1u);
    // A pick leaves the popover open, so several resources can be tried one after another.
    EXPECT_TRUE(picker.isVisible());
}

TEST_F(Switchers, RemovingTheShownResourceSwitchesToTheFirstAtOnce)
{
    ZebCourseResourceManager store(course());
    store.addResource(material(51, 0, pages("r1", 1), "one.pdf"));
    store.addResource(material(52, 0, pages("r2", 1), "two.pdf"));
    store.addResource(material(53, 0, pages("r3", 1), "three.pdf"));
    const QList<ResourcePtr> all = store.resources();
    ASSERT_EQ(all.size(), 4);

    ZebResourceSwitchViewController picker;
    picker.setClock([this] { return clock; });
    picker.setCourse(course());
    picker.setResourceManager(&store);
    // Index 2 is two.pdf, since the whiteboard takes index 0. It is the shown resource for the
    // rest of this test.
    picker.setCurrentPage(pageOf(*all[2], 1));
    QList<PagePtr> asked;
    QObject::connect(&picker, &ZebResourceSwitchViewController::showPageRequested, &picker,
                     [&](const PagePtr &p) { asked.append(p); });
    picker.popUp(&anchor, ZebPopover::Edge::Below);
    ASSERT_TRUE(picker.items()[2]->isSelected());

    // A resource that is not on the whiteboard: gone from the row and from the file.
    QTest::mouseMove(picker.items()[3], QPoint(20, 20));
    ASSERT_FALSE(picker.items()[3]->actionButton()->isHidden());
    picker.items()[3]->actionButton()->click();
    // Removing a resource that is not shown must not ask for a page switch.
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_EQ(picker.items().size(), 3);
    EXPECT_EQ(store.resources().size(), 3);
    QVariantList saved;
    // The row and the store shrink at once, but the file on disk may follow later, so it is
    // polled. A file that cannot be read gives an empty list and simply leads to another try.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        saved = PlistCodec::readFile(store.filePath()).value_or(QVariant()).toList();
        return saved.size() == 3;
    }));
    for (const QVariant &entry : saved)
        EXPECT_NE(entry.toMap().value("fileID").toLongLong(), 53);

    // Within half a second of that removal nothing is removed.
    clock += 300;
    // After three.pdf has gone, index 2 is the last cell and still the shown two.pdf. At 300 ms
    // the click is ignored and the row keeps its three cells.
    picker.items()[2]->actionButton()->click();
    EXPECT_EQ(picker.items().size(), 3);

    // The shown resource: the first remaining one at once, on its remembered page.
    clock += 201;
    // 300 + 201 = 501 ms after the first removal, so this one goes through. The switch request
    // follows at once, although the removal itself has only just happened.
    picker.items()[2]->actionButton()->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0]->WBID, all[0]->WBID());
    // File ID 0 belongs to the whiteboard, the first resource left in the store.
    EXPECT_EQ(asked[0]->resource, 0);
    EXPECT_EQ(picker.items().size(), 2);
    EXPECT_TRUE(picker.items()[0]->isSelected());
    EXPECT_EQ(store.resources().size(), 2);
}

TEST_F(Switchers, TheResourceSwitcherOpensWithTheShownResourceCentred)
{
    ZebCourseResourceManager store(course());
    // Eight files and the whiteboard make nine cells, 1572 pixels in all, which is wider than the
    // popover and so gives the row room to scroll.
    for (int i = 0; i < 8; ++i)
        store.addResource(material(60 + i, 0, {}, QStringLiteral("m%1.pdf").arg(i)));
    const QList<ResourcePtr> all = store.resources();
    ZebResourceSwitchViewController picker;
    picker.setResourceManager(&store);
    // These files have no images and therefore 0 pages, so a total of 1 is passed to describe a
    // valid page.
    picker.setCurrentPage(pageOf(*all[6], 1, 1));
    picker.popUp(&anchor, ZebPopover::Edge::Below);
    const QScrollArea *scroll = picker.scrollView();
    // The scroll position may be set only after the layout has settled, so it is awaited and not
    // read right after popUp().
    ASSERT_TRUE(TestEnv::waitFor([&] { return scroll->horizontalScrollBar()->value() > 0; }));
    // The centre of cell 6 lies at 176 * 6 + 82 = 1138 in the row, 82 being half of a 164-pixel
    // cell. Subtracting the scroll value gives its place in the viewport, and the tolerance of 1
    // covers integer halving.
    const int centre = 176 * 6 + 82 - scroll->horizontalScrollBar()->value();
    EXPECT_NEAR(centre, scroll->viewport()->width() / 2, 1);

    ZebResourceSwitchViewController other;
    other.setResourceManager(&store);
    ZebWbVecSwitchPage unknown;
    // A WBID that matches no resource in the store, so there is no cell to centre.
    unknown.WBID = 1;
    other.setCurrentPage(unknown);
    other.popUp(&anchor, ZebPopover::Edge::Below);
    // A late scroll would show up within this time; without the pause the value could be 0 only
    // because nothing had run yet.
    TestEnv::waitPast(100);
    EXPECT_EQ(other.scrollView()->horizontalScrollBar()->value(), 0);
}
