/*
 * Checks the course card: menu titles, texts, ending a live, covers, hover and clicks. The plain
 * tests need no main window, while the CourseCard tests run in the real one against a fake course
 * service and a local TLS image server. There showCards() hands courses to CardDriver, puts the
 * record page on screen and returns the cards its grid built through the driver. Answers and
 * pictures are set up before the step that asks for them. Results arrive later, so a test waits
 * for what it expects and lets time pass before claiming that something did not happen.
 */
#include "MainTestKit.h"

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "HttpFixture.h"
#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Main/Grid/SectionedGridView.h"
#include "Course/ZNCourseManager.h"
#include "Kit/ZebAssets.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Kit/ZebImageLoader.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>

using namespace MainTestKit;

namespace {

// Encodes a picture of a single colour in memory, so a test can tell which cover a card shows by
// reading one pixel. The default size puts that pixel, (80, 45), at the centre.
QByteArray pngOf(const QColor &colour, QSize size = {160, 90})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which therefore has to outlive it; the reverse
    // order of destruction sees to that.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the course from a map of service-style keys. The room ID also goes into the title, so 61
// gives 物理第61课, and the default owner is the same 1001 that the menu table uses as its owner.
ZebCourseModelPtr liveCourse(qint64 roomID, qint64 status, qint64 owner = 1001)
{
    return ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), roomID},
                                            {QStringLiteral("liveType"), 1},
                                            {QStringLiteral("status"), status},
                                            {QStringLiteral("uID"), owner},
                                            {QStringLiteral("classroomID"), 42},
                                            {QStringLiteral("startTimeEnable"), 1},
                                            {QStringLiteral("startTime"), 1781596800},
                                            {QStringLiteral("title"), QStringLiteral("物理第%1课").arg(roomID)}});
}

// Shows a few cards in a pane of the main window.
class CardDriver : public MainViewControllerDelegate
{
public:
    // The driver has nothing to load or release, so the page's life-cycle calls do nothing and
    // just the grid's questions below are answered.
    void viewDidLoad() override {}
    void viewWillAppear() override {}
    void viewDidAppear() override {}
    void viewWillDisappear() override {}
    void viewDidDisappear() override {}
    void removeFromMemory() override {}
    int numberOfSectionsInGrid(SectionedGridView *) override { return 1; }
    int numberOfItemsInSection(SectionedGridView *, int) override { return int(courses.size()); }
    // Makes a new card without a parent on each call, so the caller has to take it over. The index
    // is valid as long as `courses` has not shrunk since the grid asked for the count.
    QWidget *itemForIndexPath(SectionedGridView *, const IndexPath &indexPath) override
    {
        auto *card = new ZebMainCollectionItem;
        card->setCourse(courses.at(indexPath.item));
        return card;
    }
    QSize sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &) override
    {
        return {ZebMainCollectionItem::kWidth, ZebMainCollectionItem::kHeight};
    }
    QWidget *headerForSection(SectionedGridView *, int) override
    {
        auto *header = new QLabel(QStringLiteral("  进行中"));
        header->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #303033;"));
        return header;
    }
    QSize referenceSizeForHeaderInSection(SectionedGridView *, int) override { return {0, 64}; }
    QMargins insetForSection(SectionedGridView *, int) override { return {35, 10, 35, 20}; }
    int minimumInteritemSpacingForSection(SectionedGridView *, int) override { return 20; }
    int minimumLineSpacingForSection(SectionedGridView *, int) override { return 20; }

    // Read afresh at each question from the grid, so a change shows after the grid's next reload.
    QList<ZebCourseModelPtr> courses;
};

// Adds to the main window test an image server of its own, a short reload delay and a driver in
// place of the record page's usual delegate.
class CourseCard : public MainTest
{
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        // The delay is a static setting of the class. Shortening it from 1000 to 50 keeps the test
        // that waits for the second reload notice quick.
        ZebMainCollectionItem::setReloadRepeatDelay(50);
        // Lets the shared loader accept the certificate of the local TLS server; without it the
        // https covers could not load.
        ZebImageLoader::shared().setSslConfiguration(HttpFixture::clientSslConfiguration());
        // The loader is shared by the whole process, so a picture kept from an earlier test could
        // fill a cover without a request and upset the request counts.
        ZebImageLoader::shared().clearMemoryCache();
        ASSERT_TRUE(images.listen());
        ZNCourseManager::getInstance().reload();
    }

    // The static delay outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override
    {
        ZebMainCollectionItem::setReloadRepeatDelay(1000);
        MainTest::TearDown();
    }

    // The cards of `courses` in the record page, on screen.
    QList<ZebMainCollectionItem *> showCards(const QList<ZebCourseModelPtr> &courses)
    {
        // The driver must hold the new courses before the page gets it as delegate and before the
        // reload, because both may ask for the item count.
        driver->courses = courses;
        ZebMainDetailViewController *page = content->recordVC();
        page->setViewControllerDelegate(driver);
        content->showDetail(page);
        page->collectionView()->reload();
        page->containerView()->viewDidMoveToWindow();
        QList<ZebMainCollectionItem *> cards;
        // Takes the grid's visible items, so a card that does not fit on screen is left out. Tests
        // therefore check the size, or use value(0) and check for null.
        for (QWidget *item : page->collectionView()->visibleItems())
            cards << qobject_cast<ZebMainCollectionItem *>(item);
        return cards;
    }

    static QImage coverOf(ZebMainCollectionItem *card) { return card->coverImageView()->pixmap().toImage(); }
    // The asset goes through QPixmap and back just as the cover did, so both images have the same
    // pixel format when they are compared.
    static bool showsPlaceholder(ZebMainCollectionItem *card)
    {
        return coverOf(card) == QPixmap::fromImage(assetImage(QStringLiteral("items"))).toImage();
    }

    // Each test has its own server, so requests() counts the requests of that test alone.
    HttpFixture images{HttpFixture::Security::Tls};
    // The fixture keeps a share of the driver, so showCards() can change its courses and show them
    // again within one test.
    std::shared_ptr<CardDriver> driver = std::make_shared<CardDriver>();
};

// Runs menuTitles() over a table of live type, status, publish status, local flag, user and price
// switch. The function is static and takes all it needs as arguments, so no window or sign-in is
// involved.
TEST(CourseCardMenu, TitlesFollowTheCourseTheOwnerAndThePriceSwitch)
{
    const std::optional<qint64> owner = 1001;
    struct Case {
        qint64 liveType, status, publishStatus;
        bool local;
        std::optional<qint64> user;
        bool price;
        QStringList titles;
    };
    // An empty title stands for a separator, the same form in which MenuIsBuiltEachTimeItOpens
    // reads one back from the real menu.
    const QString sep;
    // The first two rows show the price switch: with it on, an unfinished live has 统计, with it off
    // it does not. An ended live (status 3) has 统计 even with the switch off, and status 5 gives an
    // empty menu.
    const QList<Case> cases{
        {1, 2, 0, false, owner, true, {"编辑", "回放", "统计", "学员", sep, "结束直播"}},
        {1, 1, 0, false, owner, false, {"编辑", "回放", "学员", sep, "结束直播"}},
        {3, 2, 0, false, owner, false, {"编辑", "回放", "学员", sep, "结束直播"}},
        // Another owner sees details and cannot end the live.
        {1, 2, 0, false, 77, true, {"详情", "回放", "统计", "学员"}},
        // Nobody signed in, or a user whose id is not a number.
        {1, 2, 0, false, std::nullopt, false, {"详情", "回放", "学员"}},
        {1, 3, 0, false, owner, false, {"回放", "统计"}},
        {1, 5, 0, false, owner, true, {}},
        // Only a local draft can be deleted; a draft being published keeps its files.
        {2, 0, 1, false, owner, true, {"预览"}},
        {2, 0, 1, true, owner, true, {"预览"}},
        {2, 0, 0, true, owner, true, {"编辑", sep, "删除"}},
        {2, 0, 0, false, owner, true, {"预览", "分享"}},
    };
    for (const Case &c : cases) {
        const auto course = ZebCourseModel::make(QVariantMap{{QStringLiteral("liveType"), c.liveType},
                                                             {QStringLiteral("status"), c.status},
                                                             {QStringLiteral("publishStatus"), c.publishStatus},
                                                             {QStringLiteral("uID"), 1001}});
        course->zeb_local = c.local;
        // The values of the row are printed on failure, as the loop has no other trace of it; -1
        // stands for no user.
        EXPECT_EQ(ZebMainCollectionItem::menuTitles(*course, c.user, c.price), c.titles)
            << c.liveType << "/" << c.status << "/" << c.publishStatus << "/" << c.local << "/"
            << c.user.value_or(-1);
    }
}

TEST(CourseCardText, DurationAndDate)
{
    // 3725.9 seconds are 1 hour, 2 minutes and 5.9 seconds, and the fraction is dropped, not
    // rounded. The next line shows that hours neither wrap at a day nor stop at two digits, and
    // the one after that NaN gives an empty text.
    EXPECT_EQ(ZebMainCollectionItem::durationText(3725.9), QStringLiteral("01:02:05"));
    EXPECT_EQ(ZebMainCollectionItem::durationText(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(ZebMainCollectionItem::durationText(std::nan("")), QString());

    ZebMainCollectionItem card;
    auto course = liveCourse(5, 1);
    // The start time itself is still set, so this shows that the switch decides, not the value.
    course->startTimeEnable = 0;
    card.setCourse(course);
    EXPECT_EQ(card.dateLabel()->text(), QStringLiteral("未设置上课时间"));
    // The card is never shown, so isVisible() would be false for each of its children.
    // isVisibleTo() asks whether the label would appear if the card did.
    EXPECT_FALSE(card.durationLabel()->isVisibleTo(&card));

    auto recorded = ZebCourseModel::make(QVariantMap{{QStringLiteral("liveType"), 2},
                                                     {QStringLiteral("addtime"), 1781596800},
                                                     {QStringLiteral("duration"), 3725.9}});
    recorded->zeb_local = true;
    // The same card is used again, so setCourse() has to replace what the previous course left in
    // the labels and bring the duration back.
    card.setCourse(recorded);
    // The expected text is formatted in local time too, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(card.dateLabel()->text(),
              QDateTime::fromSecsSinceEpoch(1781596800).toString(QStringLiteral("yy-MM-dd HH:mm")));
    EXPECT_EQ(card.durationLabel()->text(), QStringLiteral("01:02:05"));
    EXPECT_FALSE(card.shareButton()->isVisibleTo(&card));
}

TEST_F(CourseCard, MenuIsBuiltEachTimeItOpens)
{
    const auto cards = showCards({liveCourse(11, 2)});
    ASSERT_EQ(cards.size(), 1);
    ZebMainCollectionItem *card = cards.first();
    // Emitting the signal fills the menu as an opening would, without putting a popup on screen.
    emit card->menu()->aboutToShow();
    QStringList titles;
    for (QAction *action : card->menu()->actions())
        titles << (action->isSeparator() ? QString() : action->text());
    // The expected titles are worked out from the signed-in user and the current price switch, so
    // the test does not depend on how that switch is set.
    EXPECT_EQ(titles, ZebMainCollectionItem::menuTitles(*card->course(), kUID.toLongLong(), showPrice()));

    // The status changes on the course the card already holds, with no new setCourse(). The menu
    // follows only if it is emptied and filled again at the next opening.
    card->course()->status = 3;
    emit card->menu()->aboutToShow();
    titles.clear();
    for (QAction *action : card->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"回放", "统计"}));
}

// Follows a confirmed end: the alert is answered, the finish request goes out, the course's row is
// asked for, the cached course moves from status 2 to 3 and the reload notice is posted twice.
TEST_F(CourseCard, EndingTheLiveMovesTheCachedCourseToEndedAndAsksTheListsTwice)
{
    auto course = liveCourse(21, 2);
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    // Cached first, so that there is an entry under status 2 whose move can be counted.
    cache.addLiveCourse(course);
    ASSERT_EQ(cache.getLiveCourseCountWithStatus(2), 1u);
    service.setAnswer(QStringLiteral("Course.Post.Finish"), answerWith(QJsonObject()));
    service.setAnswer(QStringLiteral("Course.Get.Row"),
                      answerWith(QJsonObject{{QStringLiteral("roomID"), 21}, {QStringLiteral("status"), 3}}));
    // Has to exist before endLive(), or it could miss the first notice.
    WebSocketTestKit::NotificationRecorder reloads({QStringLiteral("msg.main.should.reload.data")});

    ZebMainCollectionItem *card = showCards({course}).value(0);
    ASSERT_TRUE(card);
    card->endLive();
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("提示"));
    answerAlerts(QStringLiteral("结束"));

    // The second notice comes after the repeat delay, so once it has been counted the requests and
    // the cache change are there to check.
    ASSERT_TRUE(TestEnv::waitFor([&] { return reloads.count(QStringLiteral("msg.main.should.reload.data")) == 2; }));
    const auto requests = service.requests();
    QStringList order;
    // The service also receives other commands, such as those for the course lists. The filter
    // leaves the order of these two.
    for (const auto &r : requests)
        if (r.command == QStringLiteral("Course.Post.Finish") || r.command == QStringLiteral("Course.Get.Row"))
            order << r.command;
    EXPECT_EQ(order, (QStringList{"Course.Post.Finish", "Course.Get.Row"}));
    // Read through a variant as text, so the room ID may have been sent as a number or as a
    // string.
    EXPECT_EQ(service.requests(QStringLiteral("Course.Post.Finish")).first().envelope.value("v").toObject().value("roomID").toVariant().toString(),
              QStringLiteral("21"));
    EXPECT_EQ(cache.getLiveCourseCountWithStatus(2), 0u);
    ASSERT_EQ(cache.getLiveCourseCountWithStatus(3), 1u);
    EXPECT_EQ(cache.getLiveCourseWithIndex(0, 3)->roomID, 21);
    EXPECT_EQ(card->course()->status, 3);
}

// Covers a refusal with a reason, one without and a request that is never answered. The toast adds
// the colon and the reason only when there is one, and neither the row request nor a reload notice
// may follow.
TEST_F(CourseCard, AnEndThatFailsIsToldAndReloadsNothing)
{
    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
        QString toast;
    };
    const QList<Case> cases{
        {"refused", answerWith(QJsonObject(), 7, QStringLiteral("没有权限")), QStringLiteral("结束直播失败：没有权限")},
        {"refused without a reason", answerWith(QJsonObject(), 7), QStringLiteral("结束直播失败")},
        {"no answer", noAnswer(), QStringLiteral("结束直播失败：") + TimeOutPrompt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, so the records of the previous case must go before the
        // counts below mean anything.
        service.clearRecords();
        service.setAnswer(QStringLiteral("Course.Post.Finish"), c.answer);
        WebSocketTestKit::NotificationRecorder reloads({QStringLiteral("msg.main.should.reload.data")});
        ZebMainCollectionItem *card = showCards({liveCourse(22, 2)}).value(0);
        ASSERT_TRUE(card);
        // A toast left by the previous case would be found first and compared with the wrong text.
        // findChildren() returns a list of its own, so deleting while walking it is fine.
        for (ZebToastView *old : card->window()->findChildren<ZebToastView *>())
            delete old;
        card->endLive();
        ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
        answerAlerts(QStringLiteral("结束"));
        ZebToastView *toast = nullptr;
        // The case with no answer has to sit out the request's time-out before its toast appears,
        // hence the longer wait.
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                toast = card->window()->findChild<ZebToastView *>();
                return toast != nullptr;
            },
            5000));
        EXPECT_EQ(toast->textLabel()->text(), c.toast);
        EXPECT_FALSE(toast->success());
        // Leaves four times the shortened repeat delay for a late request or notice to turn up
        // before their absence is checked.
        settle(200);
        EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Row")), 0);
        EXPECT_EQ(reloads.count(QStringLiteral("msg.main.should.reload.data")), 0);
    }
}

// Two of the six covers may load: the https one and the local file in the cover folder of a local
// course. The others differ from these in one respect each, or have no address, and must keep the
// placeholder.
TEST_F(CourseCard, CoversComeOnlyFromAllowedPlaces)
{
    images.serve(QStringLiteral("/red.png"), HttpFixture::Response(200, pngOf(Qt::red), "image/png"));
    const QString folder = ZebMainCollectionItem::localCoverFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString inside = folder + QStringLiteral("/draft.png");
    // Holds the same valid picture as the file inside, so if it is not shown, the folder is the
    // reason and not the image.
    const QString outside = TestEnv::downloadDir() + QStringLiteral("/elsewhere.png");
    ASSERT_TRUE(QImage::fromData(pngOf(Qt::blue)).save(inside));
    ASSERT_TRUE(QImage::fromData(pngOf(Qt::blue)).save(outside));

    auto withCover = [](qint64 roomID, const QString &cover, bool local) {
        auto course = liveCourse(roomID, 1);
        course->coverUrl = cover;
        course->zeb_local = local;
        return course;
    };
    const auto cards = showCards({
        withCover(31, images.url(QStringLiteral("/red.png")).toString(), false),
        withCover(32, QUrl::fromLocalFile(inside).toString(), false),  // a cloud course
        withCover(33, QUrl::fromLocalFile(outside).toString(), true),  // outside the folder
        withCover(34, QUrl::fromLocalFile(inside).toString(), true),   // a draft's own cover
        withCover(35, images.url(QStringLiteral("/red.png")).toString().replace("https:", "http:"), false),
        withCover(36, QString(), false),
    });
    // The checks below take cards[i] to be room 31 + i, so a missing card would shift them.
    ASSERT_EQ(cards.size(), 6);
    // Waiting for the two covers that do load shows that loading works. The pause after them then
    // gives a wrongly accepted cover time to appear.
    ASSERT_TRUE(TestEnv::waitFor([&] { return coverOf(cards[0]).pixelColor(80, 45) == QColor(Qt::red); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return coverOf(cards[3]).pixelColor(80, 45) == QColor(Qt::blue); }));
    settle(200);
    EXPECT_TRUE(showsPlaceholder(cards[1]));
    EXPECT_TRUE(showsPlaceholder(cards[2]));
    EXPECT_TRUE(showsPlaceholder(cards[4]));
    EXPECT_TRUE(showsPlaceholder(cards[5]));
    EXPECT_EQ(images.requests().size(), 1); // the plain-http address to a non-loopback name is never asked
}

// One card is given a slow green cover and then, before that arrives, a course with a fast red
// one. The late green answer must not be painted over the red.
TEST_F(CourseCard, AStaleCoverNeverReplacesANewerOne)
{
    HttpFixture::Response slow(200, pngOf(Qt::green), "image/png");
    slow.delayMs = 600;
    images.serve(QStringLiteral("/slow.png"), slow);
    images.serve(QStringLiteral("/red.png"), HttpFixture::Response(200, pngOf(Qt::red), "image/png"));
    auto course = liveCourse(41, 1);
    course->coverUrl = images.url(QStringLiteral("/slow.png")).toString();
    ZebMainCollectionItem *card = showCards({course}).value(0);
    ASSERT_TRUE(card);
    auto next = liveCourse(42, 1);
    next->coverUrl = images.url(QStringLiteral("/red.png")).toString();
    card->setCourse(next);
    ASSERT_TRUE(TestEnv::waitFor([&] { return coverOf(card).pixelColor(80, 45) == QColor(Qt::red); }));
    // Proves that the slow picture really was asked for; without that request there would be no
    // late answer and the test would pass for nothing.
    ASSERT_TRUE(TestEnv::waitFor([&] { return images.requests().size() == 2; }));
    // Twice the 600 ms delay of the slow answer, so it has come in by the time the colour is read
    // again.
    settle(1200);
    EXPECT_EQ(coverOf(card).pixelColor(80, 45), QColor(Qt::red));
}

TEST_F(CourseCard, HoverLiftsTheCoverAndTintsTheTitleOnce)
{
    auto course = liveCourse(51, 1);
    course->test = true;
    ZebMainCollectionItem *card = showCards({course}).value(0);
    ASSERT_TRUE(card);
    // Taken before the hover, as the colour that hoverEnded() has to bring back.
    const QColor own = card->titleLabel()->palette().color(QPalette::WindowText);
    card->hoverStarted();
    // If this second start remembered the current colour as the card's own, it would store the
    // tint, and the title would stay tinted after the end.
    card->hoverStarted(); // a second start without an end
    ASSERT_TRUE(card->popedView());
    EXPECT_GT(card->popedView()->width(), card->coverImageView()->width());
    EXPECT_EQ(card->popedView()->findChildren<QLabel *>().size(), 2); // cover and test tag
    EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText), ZebFlipableCollectionViewItem::hoverTint);
    card->hoverEnded();
    EXPECT_EQ(card->popedView(), nullptr);
    EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText), own);
}

TEST_F(CourseCard, ClickOpensTheLiveWindowAndAnEndedCourseOffersReplays)
{
    auto course = liveCourse(61, 2);
    // A live course is confirmed with the service before its window opens, so the click below
    // needs this answer.
    service.setAnswer(QStringLiteral("Course.Get.Info"),
                      answerWith(QJsonObject{{QStringLiteral("roomID"), 61}, {QStringLiteral("status"), 2},
                                             {QStringLiteral("title"), QStringLiteral("物理第61课")}}));
    auto recorded = ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), 62}, {QStringLiteral("liveType"), 2},
                                                     {QStringLiteral("title"), QStringLiteral("录播课")}});
    auto ended = liveCourse(63, 3);
    const auto cards = showCards({course, recorded, ended});
    ASSERT_EQ(cards.size(), 3);

    // The ended course comes first, while there is no whiteboard window, so the check after 取消 can
    // tell that none was opened.
    cards[2]->onClicked();
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("课程已结束"));
    answerAlerts(QStringLiteral("取消"));
    EXPECT_FALSE(delegate->windowControllerOf(WCType::whiteboard));

    QTest::mouseClick(cards[0], Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowControllerOf(WCType::whiteboard) != nullptr; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 1);
    // The main window is brought back and the whiteboard removed, because a window left from this
    // click would satisfy the next wait at once.
    delegate->switchWindow(WCType::main);
    delegate->removeWindowController(WCType::whiteboard);
    settle(100);

    // A recorded course opens without a refresh from the service.
    cards[1]->onClicked();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowControllerOf(WCType::whiteboard) != nullptr; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 1);
}

// Saves pictures for a person to look at, and checks on the same pixels what can be checked
// without one.
TEST_F(CourseCard, ScreenshotOfTheMainWindowWithCards)
{
    images.serve(QStringLiteral("/a.png"), HttpFixture::Response(200, pngOf(QColor(0x4A, 0x90, 0xE2)), "image/png"));
    images.serve(QStringLiteral("/b.png"), HttpFixture::Response(200, pngOf(QColor(0x7E, 0xD3, 0x21)), "image/png"));
    auto a = liveCourse(71, 2);
    a->coverUrl = images.url(QStringLiteral("/a.png")).toString();
    auto b = liveCourse(72, 1);
    b->coverUrl = images.url(QStringLiteral("/b.png")).toString();
    b->test = true;
    auto c = liveCourse(73, 3);
    auto d = ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), 74}, {QStringLiteral("liveType"), 2},
                                              {QStringLiteral("addtime"), 1781596800},
                                              {QStringLiteral("duration"), 2712},
                                              {QStringLiteral("title"), QStringLiteral("录播：化学实验")}});
    // Resized before the cards are laid out, since showCards() returns just those that are visible
    // and four are needed.
    mainController->window()->resize(1100, 700);
    const auto cards = showCards({a, b, c, d});
    ASSERT_EQ(cards.size(), 4);
    // The first two courses have a cover address; the last two have none and keep the placeholder,
    // which the colour comparison below relies on.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !showsPlaceholder(cards[0]) && !showsPlaceholder(cards[1]); }));
    settle(100);

    const QImage shot = mainController->window()->grab().toImage();
    EXPECT_TRUE(shot.save(TestEnv::artifactsDir() + QStringLiteral("/main_window_cards.png")));
    // What a person checks: every title is drawn, and a cover is a picture, not the
    // placeholder.
    for (ZebMainCollectionItem *card : cards) {
        EXPECT_TRUE(card->titleLabel()->isVisible());
        EXPECT_FALSE(card->titleLabel()->text().isEmpty());
        // Looks for one dark pixel in the label's own picture. A title with the right text that is
        // drawn blank or too pale would fail here.
        const QImage title = card->titleLabel()->grab().toImage();
        bool inked = false;
        for (int x = 0; x < title.width() && !inked; ++x)
            for (int y = 0; y < title.height() && !inked; ++y)
                inked = title.pixelColor(x, y).lightness() < 128;
        EXPECT_TRUE(inked) << qPrintable(card->titleLabel()->text());
    }
    const QPoint coverAt = cards[0]->coverImageView()->mapTo(mainController->window(), QPoint(110, 60));
    const QPoint placeholderAt = cards[2]->coverImageView()->mapTo(mainController->window(), QPoint(110, 60));
    // mapTo() gives logical coordinates, while the grabbed image is in device pixels. At a ratio
    // of 2, the point (300, 200) is pixel (600, 400).
    EXPECT_NE(shot.pixelColor(coverAt * shot.devicePixelRatio()), shot.pixelColor(placeholderAt * shot.devicePixelRatio()));

    // The card's menu, as it opens.
    ZebMainCollectionItem *card = cards[0];
    // popup() returns at once, where exec() would block the test until the menu closed. It also
    // emits aboutToShow, which fills the menu.
    card->menu()->popup(card->mapToGlobal(QPoint(200, 170)));
    ASSERT_TRUE(TestEnv::waitFor([&] { return card->menu()->isVisible(); }));
    EXPECT_FALSE(card->menu()->actions().isEmpty());
    // The menu is a window of its own and is not part of the main window's grab, so it is painted
    // onto a copy; `shot` stays as it was.
    QImage withMenu = shot;
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&withMenu);
        painter.drawPixmap(card->mapTo(mainController->window(), QPoint(150, 175)), card->menu()->grab());
    }
    EXPECT_TRUE(withMenu.save(TestEnv::artifactsDir() + QStringLiteral("/main_window_card_menu.png")));
    // Closed here so that no open popup is left for the tear-down.
    card->menu()->hide();
}

} // namespace
