// The course resource store against real files and a real HTTP server for page images.
#include "HttpFixture.h"
#include "Materials/PageImageSource.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/ZebPathManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using ResourcePtr = ZebCourseResourceManager::ResourcePtr;

// The application's image loader, recording every fetch the store asks for.
class RecordingImages : public PageImageSource
{
public:
    RecordingImages() { loader.setDiskCacheFolder(TestEnv::dataDir() + QStringLiteral("/image-cache")); }

    std::optional<QImage> cachedImage(const QString &key) override { return source.cachedImage(key); }
    // Notes the path before the request goes out, so a test can check right after a call what was
    // asked for. The wrapped completion runs the store's callback first and raises finished
    // afterwards: once finished reaches a number, the store has already handled that many results.
    // It captures this, so the recorder must outlive its downloads.
    void download(const QUrl &url, QObject *context, Completion completion) override
    {
        downloads.append(url.path());
        source.download(url, context, [this, completion](std::optional<QImage> image) {
            // Once false, the flag stays false, so one callback on another thread is enough to
            // show up at the end of a test.
            onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            completion(std::move(image));
            ++finished;
        });
    }
    void storeImage(const QImage &image, const QString &key) override { source.storeImage(image, key); }

    ZebImageLoader loader;
    // Declared after loader because it refers to it and members are built in this order.
    LoaderPageImageSource source{loader};
    QStringList downloads;
    int finished = 0;
    bool onGuiThread = true;
};

QByteArray png(int w, int h)
{
    return TestImages::solidPng(QSize(w, h), Qt::gray);
}

ZebCourseModel course(qint64 roomID = 801)
{
    ZebCourseModel c;
    c.roomID = roomID;
    return c;
}

QString resourceFolder(qint64 roomID = 801) { return *ZebPathManager::coursePath(course(roomID)) + "/resource"; }

// Leaves WBID, width and height unset, so the store has to number and measure the material unless
// the test sets them. Image IDs come from the material and the page: material 11, page 1 becomes
// 1101.
ResourcePtr material(qint64 fileID, const QStringList &pages, const QString &title = QStringLiteral("lesson.pdf"))
{
    auto r = std::make_shared<ZebWhiteBoardResource>();
    r->setFileID(fileID);
    r->setTitle(title);
    QList<ZebImageResource> images;
    for (int i = 0; i < pages.size(); ++i) {
        ZebImageResource image;
        image.setFileID(QString::number(fileID * 100 + i + 1));
        image.setFileUrl(pages[i]);
        images.append(image);
    }
    r->setImages(images);
    r->setTotalPage(quint64(pages.size()));
    return r;
}

class ResourceStore : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without its
    // server.
    void SetUp() override { ASSERT_TRUE(http.listen()); }

    // Builds addresses only; a test must serve the ones it wants answered. Files are numbered from
    // 1, so element 0 of the list is page 1.
    QStringList pageUrls(const QString &name, int count) const
    {
        QStringList urls;
        for (int i = 1; i <= count; ++i)
            urls.append(http.url(QStringLiteral("/%1/%2.jpg").arg(name).arg(i)).toString());
        return urls;
    }

    HttpFixture http;
    std::shared_ptr<RecordingImages> images = std::make_shared<RecordingImages>();
};

} // namespace

TEST_F(ResourceStore, ANewCourseHoldsTheBlankWhiteboardOnDisk)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    {
        ZebCourseResourceManager store(course(), images);
        ASSERT_EQ(store.resources().size(), 1);
        const ZebWhiteBoardResource &board = *store.resources().first();
        EXPECT_EQ(board.toDictionary().value("title").toString(), QStringLiteral("白板"));
        EXPECT_EQ(board.totalPage(), 1u);
        EXPECT_EQ(board.width(), 16);
        EXPECT_EQ(board.height(), 9);
        EXPECT_EQ(board.fileID(), 0);
        EXPECT_GE(board.WBID(), before);
        EXPECT_LE(board.WBID(), QDateTime::currentMSecsSinceEpoch());
        EXPECT_EQ(store.filePath(), resourceFolder() + "/resources.plist");
    }
    // The store is gone by now, so what the file holds was saved without any explicit save call.
    const auto file = PlistCodec::readFile(resourceFolder() + "/resources.plist");
    ASSERT_TRUE(file.has_value());
    const QVariantList list = file->toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toMap().value("title").toString(), QStringLiteral("白板"));
    EXPECT_EQ(list[0].toMap().value("width").toLongLong(), 16);
    EXPECT_TRUE(images->downloads.isEmpty());
}

TEST_F(ResourceStore, ResourcesAndRememberedPagesComeBackInANewStore)
{
    const QStringList pages = pageUrls("m11", 5);
    QVariantList savedList;
    {
        ZebCourseResourceManager store(course(), images);
        auto first = material(11, pages);
        first->setWidth(1280);
        first->setHeight(720);
        store.addResource(first);
        auto duplicate = material(11, pageUrls("other", 2), QStringLiteral("copy.pdf"));
        store.addResource(duplicate);
        store.addResource(material(0, {}, QStringLiteral("no identity")));
        ASSERT_EQ(store.resources().size(), 2) << "same fileID and fileID 0 are not added";
        EXPECT_EQ(store.resources()[1], first) << "the store keeps the very object";

        // Unknown pages open on page 1; a material without images opens with its own count.
        const auto fresh = store.pageForResource(*first);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->curPage, 1u);
        EXPECT_EQ(fresh->totalPage, 5u);
        EXPECT_EQ(fresh->url, pages[0]);
        EXPECT_EQ(fresh->resource, 11);
        EXPECT_EQ(fresh->WBID, first->WBID());
        // Never added to the store: pageForResource works for an unlisted material too, and with
        // no images it falls back to totalPage.
        auto bare = material(12, {});
        bare->setTotalPage(7);
        EXPECT_EQ(store.pageForResource(*bare)->totalPage, 7u);
        EXPECT_EQ(store.pageForResource(*bare)->curPage, 1u);

        // The page is moved to 4 and handed back to the store, so that the new store below has
        // something other than the default page 1 to restore.
        fresh->curPage = 4;
        fresh->url = pages[3];
        store.rememberPage(fresh);
        store.removeResource(*material(99, {})); // not listed: only rewrites the file
        for (const ResourcePtr &r : store.resources())
            savedList.append(r->toDictionary());
    }
    ZebCourseResourceManager again(course(), images);
    ASSERT_EQ(again.resources().size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(again.resources()[i]->toDictionary(), savedList[i].toMap());
    const auto restored = again.pageForResource(*again.resources()[1]);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->curPage, 4u);
    EXPECT_EQ(restored->totalPage, 5u);
    EXPECT_EQ(restored->url, pages[3]);

    again.removeResource(*again.resources()[1]);
    ASSERT_EQ(again.resources().size(), 1);
    EXPECT_EQ(again.resources()[0]->fileID(), 0);
}

TEST_F(ResourceStore, ResourcesWithoutWBIDAreNumberedTogetherAndEachSized)
{
    // A file with two materials that were never numbered.
    const QString folder = resourceFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    auto a = material(21, pageUrls("a", 1));
    auto b = material(22, pageUrls("b", 1));
    const QVariantList file = {a->toDictionary(), b->toDictionary()};
    // Written before the store is made, so the store loads these two instead of starting with the
    // blank whiteboard; the count of 3 after one addResource depends on it.
    ASSERT_TRUE(PlistCodec::writeFile(folder + "/resources.plist", file));
    http.serve("/a/1.jpg", HttpFixture::Response(200, png(640, 360), "image/png"));
    http.serve("/b/1.jpg", HttpFixture::Response(200, png(300, 400), "image/png"));
    http.serve("/c/1.jpg", HttpFixture::Response(200, png(200, 100), "image/png"));

    ZebCourseResourceManager store(course(), images);
    // The clock can be set after loading because numbering happens in addResource, which numbers
    // the loaded resources along with the new one. The first gets the clock's value and the others
    // follow by one: ...000, ...001 and ...002.
    store.setClock([] { return qint64(1'700'000'000'000); });
    store.addResource(material(23, pageUrls("c", 1)));
    ASSERT_EQ(store.resources().size(), 3);
    EXPECT_EQ(store.resources()[0]->WBID(), 1'700'000'000'000);
    EXPECT_EQ(store.resources()[1]->WBID(), 1'700'000'000'001);
    EXPECT_EQ(store.resources()[2]->WBID(), 1'700'000'000'002);

    // Each numbered resource gets its own size.
    ASSERT_TRUE(TestEnv::waitFor([&] { return images->finished == 3; }));
    EXPECT_EQ(QSize(store.resources()[0]->width(), store.resources()[0]->height()), QSize(640, 360));
    EXPECT_EQ(QSize(store.resources()[1]->width(), store.resources()[1]->height()), QSize(300, 400));
    EXPECT_EQ(QSize(store.resources()[2]->width(), store.resources()[2]->height()), QSize(200, 100));
    EXPECT_TRUE(images->onGuiThread);

    // One added within the same millisecond still gets a board of its own.
    store.addResource(material(24, pageUrls("c", 1)));
    ASSERT_EQ(store.resources().size(), 4);
    // The clock still stands at ...000, so the store has to step past the three numbers already in
    // use to reach ...003.
    EXPECT_EQ(store.resources()[3]->WBID(), 1'700'000'000'003);
}

TEST_F(ResourceStore, SizeIsTriedThreeTimesAndEachWaiterAnsweredOnce)
{
    http.serve("/down/1.jpg", HttpFixture::Response(503));
    ZebCourseResourceManager store(course(), images);
    auto r = material(31, pageUrls("down", 2));
    int first = 0;
    bool sizeStillZero = false;
    // The 2 is the number of retries after the first try, so three requests are made before the
    // waiter is answered. It is answered with the resource itself even though the size is still 0
    // x 0.
    store.fetchResourceSize(r, 2, [&](ResourcePtr answered) {
        ++first;
        sizeStillZero = answered == r && r->width() == 0 && r->height() == 0;
    });
    ASSERT_TRUE(TestEnv::waitFor([&] { return first == 1; }));
    EXPECT_EQ(images->finished, 3);
    EXPECT_EQ(http.requests("/down/1.jpg").size(), 3);
    EXPECT_TRUE(sizeStillZero);
    // The size comes from page 1 alone; page 2 is not tried in its place.
    EXPECT_TRUE(http.requests("/down/2.jpg").isEmpty());

    // Two requests at once: each tried three times, each waiter answered once.
    int second = 0;
    int third = 0;
    // The waiters are not merged: each starts its own three tries, so the total rises from 3 to 3
    // + 2 * 3 = 9.
    store.fetchResourceSize(r, 2, [&](ResourcePtr) { ++second; });
    store.fetchResourceSize(r, 2, [&](ResourcePtr) { ++third; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return images->finished == 9; }));
    TestEnv::waitPast(200);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 1);
    EXPECT_EQ(images->downloads.size(), 9);
}

TEST_F(ResourceStore, SizeNeedsNoDownloadWhenItIsKnown)
{
    ZebCourseResourceManager store(course(), images);
    struct Case {
        const char *name;
        ResourcePtr resource;
        QSize expected;
        bool answered; // with the resource (else with none)
    };
    auto blank = material(0, {});
    auto sized = material(41, pageUrls("s", 1));
    // Only the width is set. That alone counts as a known size, so the height stays 0 and the
    // expected size is 800 x 0.
    sized->setWidth(800);
    auto held = material(42, pageUrls("h", 1));
    QImage picture(1280, 960, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The page address is the cache key, so storing a picture under it makes it count as held.
    images->storeImage(picture, held->images()[0].fileUrl());
    auto noPages = material(43, {});
    auto badAddress = material(44, {QStringLiteral("::not an address")});
    const Case cases[] = {
        {"blank whiteboard", blank, QSize(16, 9), true},
        {"width already set", sized, QSize(800, 0), true},
        {"image already held", held, QSize(1280, 960), true},
        {"no page images", noPages, QSize(0, 0), false},
        {"address does not parse", badAddress, QSize(0, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        ResourcePtr answer;
        // The callback must run before fetchResourceSize returns, since calls is checked right
        // after with no waiting. Without a usable page address the answer is null, not the unsized
        // resource.
        store.fetchResourceSize(c.resource, 2, [&](ResourcePtr r) {
            ++calls;
            answer = r;
        });
        EXPECT_EQ(calls, 1) << "answered at once";
        EXPECT_EQ(answer, c.answered ? c.resource : nullptr);
        EXPECT_EQ(QSize(c.resource->width(), c.resource->height()), c.expected);
    }
    EXPECT_TRUE(images->downloads.isEmpty());
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(ResourceStore, PrefetchLoadsOnlyTheNextThreePagesOneAtATime)
{
    for (int i = 1; i <= 6; ++i)
        http.serve(QStringLiteral("/p/%1.jpg").arg(i), HttpFixture::Response(200, png(64, 36), "image/png"));
    for (int i = 1; i <= 3; ++i)
        http.serve(QStringLiteral("/f/%1.jpg").arg(i), HttpFixture::Response(503));
    ZebCourseResourceManager store(course(), images);
    auto six = material(51, pageUrls("p", 6));
    auto failing = material(52, pageUrls("f", 3));
    for (const ResourcePtr &r : {six, failing}) {
        r->setWidth(64); // no size look-up
        r->setHeight(36);
        store.addResource(r);
    }

    struct Case {
        const char *name;
        ResourcePtr resource;
        quint64 page;
        QStringList expected;
    };
    // A chain makes at most three downloads, each begun after the one before has finished. Page 2
    // of 6 asks for 3, 4 and 5; page 5 has only page 6 left. A failed download is tried again and
    // uses up one of the three, so the failing material never gets to page 3.
    const Case cases[] = {
        {"page 2 of 6", six, 2, {"/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}},
        {"page 5 of 6", six, 5, {"/p/6.jpg"}},
        {"last page", six, 6, {}},
        {"failing downloads end at the third", failing, 1, {"/f/2.jpg", "/f/2.jpg", "/f/2.jpg"}},
        {"blank whiteboard", store.resources()[0], 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        images->downloads.clear();
        images->finished = 0;
        // Pages held in memory by an earlier case could otherwise be taken from there and be
        // missing from the recorded downloads.
        images->loader.clearMemoryCache();
        auto page = store.pageForResource(*c.resource);
        page->curPage = c.page;
        store.prefetchPageImages(page);
        // For an empty list this holds at once; the comparison below then shows that the call
        // itself asked for nothing.
        ASSERT_TRUE(TestEnv::waitFor([&] { return images->finished == c.expected.size(); }));
        EXPECT_EQ(images->downloads, c.expected);
        // The same page again does not start a second chain.
        store.prefetchPageImages(page);
        // Checked without waiting: a new chain records its first download before
        // prefetchPageImages returns.
        EXPECT_EQ(images->downloads, c.expected);
    }
}

TEST_F(ResourceStore, MovingOnEndsTheOldChainAfterItsDownload)
{
    HttpFixture::Response slow(200, png(64, 36), "image/png");
    // The delay keeps page 2 still loading while the test moves on to page 5.
    slow.delayMs = 300;
    for (int i = 1; i <= 8; ++i)
        http.serve(QStringLiteral("/q/%1.jpg").arg(i), slow);
    ZebCourseResourceManager store(course(), images);
    auto eight = material(61, pageUrls("q", 8));
    eight->setWidth(64);
    eight->setHeight(36);
    store.addResource(eight);
    auto page1 = store.pageForResource(*eight);
    store.prefetchPageImages(page1);
    ASSERT_EQ(images->downloads, QStringList{"/q/2.jpg"});
    auto page5 = store.pageForResource(*eight);
    page5->curPage = 5;
    // The old chain is not cut off in mid-download. When page 2 arrives, the chain finds that the
    // current page has changed and stops, so pages 3 and 4 are not requested, while the new chain
    // goes through 6, 7 and 8.
    store.prefetchPageImages(page5);
    ASSERT_TRUE(TestEnv::waitFor([&] { return images->finished == 4; }));
    EXPECT_EQ(images->downloads, (QStringList{"/q/2.jpg", "/q/6.jpg", "/q/7.jpg", "/q/8.jpg"}));
}
