#include "MainTestKit.h"

#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Main/Grid/SectionedGridView.h"
#include "Course/ZNCourseManager.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Authoring/ZebCreateRecordViewController.h"
#include "Main/ZebDetailListObject.h"
#include "Main/Cards/ZebMainAddCollectionItem.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/Grid/ZebMainHeaderView.h"
#include "Main/Cards/ZebMainPlaceholderCollectionItem.h"
#include "Shell/ZebCourseSheets.h"
#include "Main/Grid/ZebNavigationView.h"
#include "Main/ZebRecordListObject.h"
#include "Main/CourseListNotice.h"
#include "Kit/ZebToastView.h"

#include "Kit/ZebToastView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace MainTestKit;

namespace {

class RecordList : public MainTest
{
protected:
    void SetUp() override
    {
        // A cache of this test's own, so that nothing of an earlier test is in memory.
        cache = std::make_unique<ZNCourseManager>();
        ZNCourseManager::setInstance(cache.get());
        service.setHandler(QStringLiteral("Course.Get.Items"), [this](const FakeCourseService::Request &request) {
            const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
            const int limit = v.value(QStringLiteral("limit")).toInt(30);
            const int start = (std::max(1, v.value(QStringLiteral("start")).toInt(1)) - 1) * limit;
            QJsonArray list;
            for (int i = start; i < std::min(published, start + limit); ++i) {
                list.append(QJsonObject{{QStringLiteral("roomID"), 9000 - i},
                                        {QStringLiteral("liveType"), 2},
                                        {QStringLiteral("publishStatus"), 1},
                                        {QStringLiteral("classroomID"), 42},
                                        {QStringLiteral("addtime"), 1781596800 - i * 86400},
                                        {QStringLiteral("duration"), 1800 + i},
                                        {QStringLiteral("title"), QStringLiteral("录播课 %1").arg(i + 1)}});
            }
            return std::optional(answerWith(list));
        });
        ZebCreateRecordViewController::installOpener();
        // A card's edit tells the lists again a moment later; the tests wait for that too.
        ZebMainCollectionItem::setReloadRepeatDelay(50);
        MainTest::SetUp();
        record = std::dynamic_pointer_cast<ZebRecordListObject>(content->recordVC()->viewControllerDelegate());
        ASSERT_TRUE(record);
    }

    void TearDown() override
    {
        ZebCourseSheets::openers().recordForm = {};
        ZebMainCollectionItem::setReloadRepeatDelay(1000);
        MainTest::TearDown();
        cache->waitForWorkers();
        ZNCourseManager::setInstance(nullptr);
        cache.reset();
    }

    ZebCourseModelPtr addDraft(const QString &title)
    {
        auto draft = cache->createLocalCourse();
        draft->title = title;
        draft->addtime = 1781596800;
        cache->addLocalCourse(draft);
        return cache->getLocalCourseWithRoomID(draft->roomID);
    }

    // Shows the record page and waits until the answers of all its fetches are on screen.
    void showRecordPage()
    {
        const int asked = service.requestCount(QStringLiteral("Course.Get.Items"));
        content->showDetail(content->recordVC());
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Items")) > asked; }));
        waitForAnswersOnScreen();
    }

    // The page fetches when it loads and again when it appears, and every answer rebuilds
    // the grid with new cards: a card in hand is only safe once no answer is still to come.
    // The cache answers by a queued call, whose callback queues the page's redraw; queued
    // calls run in order, so two queued turns after the last answer see the redraw done.
    void waitForAnswersOnScreen()
    {
        ASSERT_TRUE(TestEnv::waitFor([&] { return !cache->hasUnansweredRequests(); }, 60000));
        for (int turn = 0; turn < 2; ++turn) {
            bool reached = false;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(TestEnv::waitFor([&] { return reached; }));
        }
    }

    SectionedGridView *grid() const { return content->recordVC()->collectionView(); }

    QString headerTitle(int section) const
    {
        auto *label = grid()->headerAt(section)->findChild<QLabel *>(QStringLiteral("titleLabel"));
        return label ? label->text() : QString();
    }

    std::unique_ptr<ZNCourseManager> cache;
    std::shared_ptr<ZebRecordListObject> record;
    int published = 0;
};

TEST_F(RecordList, ADraftAndNoPublishedCourseShowACardAndThePlaceholderItem)
{
    addDraft(QStringLiteral("草稿：电与磁"));
    mainController->window()->resize(1100, 700);
    showRecordPage();
    ZebMainDetailViewController *page = content->recordVC();
    EXPECT_TRUE(page->placeholderView()->isHidden());
    EXPECT_FALSE(page->containerView()->isHidden());
    EXPECT_EQ(page->navigationView()->titleLabel()->text(), QStringLiteral("录播课"));
    ASSERT_EQ(grid()->numberOfSections(), 3);
    EXPECT_EQ(headerTitle(0), QStringLiteral("录播课"));
    EXPECT_EQ(headerTitle(1), QStringLiteral("编辑中"));
    EXPECT_EQ(headerTitle(2), QStringLiteral("已发布"));

    auto *tile = qobject_cast<ZebMainAddCollectionItem *>(grid()->itemAt({0, 0}));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->type(), ZebCourseAddType::record);
    EXPECT_EQ(tile->titleLabel()->text(), QStringLiteral("创建录播课"));
    ASSERT_EQ(grid()->numberOfItemsInSection(1), 1);
    auto *card = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 0}));
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->course());
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("草稿：电与磁"));
    ASSERT_EQ(grid()->numberOfItemsInSection(2), 1);
    QWidget *placeholder = grid()->itemAt({2, 0});
    ASSERT_TRUE(qobject_cast<ZebMainPlaceholderCollectionItem *>(placeholder));
    EXPECT_EQ(placeholder->size(), QSize(224, 126));
    EXPECT_EQ(qobject_cast<ZebMainPlaceholderCollectionItem *>(placeholder)->textLabel()->text(),
              QStringLiteral("暂无已发布的课程"));

    const QImage shot = mainController->window()->grab().toImage();
    EXPECT_TRUE(shot.save(TestEnv::artifactsDir() + QStringLiteral("/record_page_draft.png")));
}

TEST_F(RecordList, NoDraftShowsAnEditingTileThatSaysSo)
{
    published = 1;
    showRecordPage();
    ASSERT_EQ(grid()->numberOfItemsInSection(1), 1);
    auto *placeholder = qobject_cast<ZebMainPlaceholderCollectionItem *>(grid()->itemAt({1, 0}));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->textLabel()->text(), QStringLiteral("暂无编辑中的课程"));
    EXPECT_TRUE(placeholder->textLabel()->isVisibleTo(placeholder));
    EXPECT_TRUE(qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({2, 0})));
}

TEST_F(RecordList, NothingAtAllShowsThePagePlaceholder)
{
    showRecordPage();
    EXPECT_TRUE(TestEnv::waitFor([&] { return content->recordVC()->placeholderView()->isVisible(); }));
    EXPECT_TRUE(content->recordVC()->containerView()->isHidden());
    EXPECT_EQ(content->recordVC()->placeholderTitleLabel()->text(), QStringLiteral("录播课"));
}

TEST_F(RecordList, AnAppearanceFetchesAgainOnlyOnceItFoundNoPublishedCourse)
{
    const auto itemsAsked = [&] { return service.requestCount(QStringLiteral("Course.Get.Items")); };
    const auto goAwayAndBack = [&] {
        content->showDetail(content->liveVC());
        settle(50);
        content->showDetail(content->recordVC());
        waitForAnswersOnScreen();
    };

    // Published courses already cached before the first appearance: later appearances only
    // redraw from the cache.
    published = 3;
    bool answered = false;
    cache->getCoursesWithStartIndex(0, 30, true, [&](bool, qint64) { answered = true; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered && cache->getRecordCourseCount() == 3; }));
    showRecordPage();
    EXPECT_FALSE(record->isLoaded());
    EXPECT_EQ(grid()->numberOfItemsInSection(2), 3);
    int before = itemsAsked();
    goAwayAndBack();
    EXPECT_EQ(itemsAsked(), before);

    // Once an appearance found none, every appearance fetches.
    published = 0;
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.record.should.reload.data"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return cache->getRecordCourseCount() == 0; }));
    before = itemsAsked();
    goAwayAndBack();
    EXPECT_TRUE(record->isLoaded());
    EXPECT_GT(itemsAsked(), before);
    published = 2;
    before = itemsAsked();
    goAwayAndBack();
    EXPECT_GT(itemsAsked(), before);
    ASSERT_TRUE(TestEnv::waitFor([&] { return grid()->numberOfItemsInSection(2) == 2; }));
    before = itemsAsked();
    goAwayAndBack();
    EXPECT_GT(itemsAsked(), before);
}

// When the service refuses every attempt, the page and the full list keep the published
// courses of the last good load on show and say that they may be out of date.
TEST_F(RecordList, AFailedFetchKeepsTheCoursesOnShowAndSaysTheyMayBeOld)
{
    published = 3;
    showRecordPage();
    ASSERT_TRUE(TestEnv::waitFor([&] { return grid()->numberOfItemsInSection(2) == 3; }));
    const auto notices = [&] {
        int n = 0;
        for (ZebToastView *toast : mainController->window()->findChildren<ZebToastView *>())
            n += toast->textLabel()->text() == kOldCoursesNotice ? 1 : 0;
        return n;
    };
    EXPECT_EQ(notices(), 0);

    FakeCourseService::Answer refused;
    refused.ret = 5;
    refused.err = QStringLiteral("busy");
    service.setHandler(QStringLiteral("Course.Get.Items"),
                       [refused](const FakeCourseService::Request &) { return std::optional(refused); });
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.record.should.reload.data"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 1; }));
    EXPECT_EQ(grid()->numberOfItemsInSection(2), 3);
    EXPECT_TRUE(content->recordVC()->placeholderView()->isHidden());

    // The page's notice is gone before the full list is opened, so that the list's own is seen.
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 0; }, 15000));
    record->showMoreCourses(2);
    const auto list = content->detailListObject();
    ASSERT_TRUE(list);
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 1; }));
    EXPECT_TRUE(TestEnv::waitFor([&] { return list->courseCount() == 3; }));
    EXPECT_FALSE(list->noMoreData());
}

TEST_F(RecordList, TheMoreButtonAppearsBeyondOneRowAndOpensThePublishedList)
{
    const struct {
        int courses;
        bool more;
    } cases[] = {{4, false}, {5, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.courses);
        published = c.courses;
        content->showDetail(content->recordVC());
        // The page 1046 wide: 4 cards a row (1000 would give 3).
        QWidget *window = mainController->window();
        window->resize(1300, 700);
        ASSERT_TRUE(TestEnv::waitFor([&] { return content->recordVC()->width() > 1000; }));
        window->resize(1300 + 1046 - content->recordVC()->width(), 700);
        ASSERT_TRUE(TestEnv::waitFor([&] { return content->recordVC()->width() == 1046; }));
        NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.record.should.reload.data"));
        ASSERT_TRUE(TestEnv::waitFor([&] { return cache->getRecordCourseCount() == c.courses; }));
        waitForAnswersOnScreen();
        EXPECT_EQ(record->maxNumberOfItems(), 4);
        EXPECT_EQ(grid()->numberOfItemsInSection(2), 4);
        auto *header = qobject_cast<ZebMainHeaderView *>(grid()->headerAt(2));
        ASSERT_TRUE(header);
        EXPECT_EQ(!header->moreButton()->isHidden(), c.more);
        if (c.more) {
            header->moreButton()->click();
            const auto list = content->detailListObject();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->listSection(), ZebDetailListType::recordCloud);
        }
    }
}

TEST_F(RecordList, FinishingTheFormFromThePlaceholderOpensTheDraftsLiveWindow)
{
    showRecordPage();
    ASSERT_TRUE(TestEnv::waitFor([&] { return content->recordVC()->placeholderView()->isVisible(); }));
    content->recordVC()->placeholderButton()->click();
    ZebCreateRecordViewController *form = mainController->window()->findChild<ZebCreateRecordViewController *>();
    ASSERT_TRUE(form);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("创建录播课"));
    const qint64 roomID = form->course()->roomID;
    form->nameTextField()->setText(QStringLiteral("新的录播课"));
    form->finishButton()->click();

    // At once, without asking the service about a recorded course.
    auto *live = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->course());
    EXPECT_EQ(live->course()->roomID, roomID);
    EXPECT_EQ(live->course()->title, QStringLiteral("新的录播课"));

    // Back in the main window the draft is listed under "编辑中".
    delegate->switchWindow(WCType::main);
    delegate->removeWindowController(WCType::whiteboard);
    content->showDetail(content->recordVC());
    ASSERT_TRUE(TestEnv::waitFor([&] {
        auto *card = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 0}));
        return card && card->course() && card->course()->roomID == roomID;
    }));
}

TEST_F(RecordList, ADraftCardsEditOpensItsFormAndSavesTheDraftInPlace)
{
    const ZebCourseModelPtr older = addDraft(QStringLiteral("旧草稿"));
    addDraft(QStringLiteral("新草稿"));
    showRecordPage();
    auto *card = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 1}));
    ASSERT_TRUE(card);
    ASSERT_EQ(card->course()->roomID, older->roomID);
    card->edit();
    ZebCreateRecordViewController *form = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        form = mainController->window()->findChild<ZebCreateRecordViewController *>();
        return form && form->isVisible();
    }));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("编辑录播课"));
    EXPECT_EQ(form->nameTextField()->text(), QStringLiteral("旧草稿"));
    int reloadsTold = 0;
    QObject listener;
    NotificationCenter::defaultCenter().addObserver(&listener, QStringLiteral("msg.main.record.should.reload.data"),
                                                    [&](const QVariantMap &) { ++reloadsTold; });
    form->nameTextField()->setText(QStringLiteral("旧草稿（改）"));
    form->finishButton()->click();

    ASSERT_TRUE(TestEnv::waitFor([&] {
        auto *shown = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 1}));
        return shown && shown->titleLabel()->text() == QStringLiteral("旧草稿（改）");
    }));
    EXPECT_EQ(cache->getLocalCourseCount(), 2);
    EXPECT_EQ(older->title, QStringLiteral("旧草稿")); // the card's course is not edited in place
    // The lists are told by the form, by the card, and by the card once more a moment later
    // (for a list that was busy); the last is waited for, so that no rebuild of this test
    // reaches the grid of the next one.
    EXPECT_TRUE(TestEnv::waitFor([&] { return reloadsTold == 3; }));
    NotificationCenter::defaultCenter().removeObserver(&listener);
}

TEST_F(RecordList, ADraftsDeleteAsksFirstThenRemovesTheDraftItsFilesAndItsCard)
{
    const ZebCourseModelPtr doomed = addDraft(QStringLiteral("要删的草稿"));
    addDraft(QStringLiteral("留下的草稿"));
    // The draft's recording lives in its course folder.
    ASSERT_TRUE(QDir().mkpath(doomed->courseFolder()));
    QFile recording(QDir(doomed->courseFolder()).filePath(QStringLiteral("0.mp4")));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write("video");
    recording.close();
    showRecordPage();
    ASSERT_EQ(grid()->numberOfItemsInSection(1), 2);
    // The card is looked up where it is on screen each time it is used: any answer or
    // notice rebuilds the grid with new cards, and a card held from before would be gone.
    const auto doomedCard = [&]() -> ZebMainCollectionItem * {
        auto *card = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 1}));
        return card && card->course() && card->course()->roomID == doomed->roomID ? card : nullptr;
    };
    ASSERT_TRUE(doomedCard());

    // The entry is on the card's menu; each answer of the confirmation in turn.
    const auto chooseDelete = [&](const QString &answer) {
        ZebMainCollectionItem *c = doomedCard();
        ASSERT_TRUE(c);
        emit c->menu()->aboutToShow();
        QAction *entry = nullptr;
        for (QAction *action : c->menu()->actions())
            if (action->text() == QStringLiteral("删除"))
                entry = action;
        ASSERT_TRUE(entry);
        entry->trigger();
        ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->text(), QStringLiteral("删除课程"));
        EXPECT_TRUE(alert()->informativeText().contains(QStringLiteral("《要删的草稿》")));
        answerAlerts(answer);
    };
    chooseDelete(QStringLiteral("取消"));
    settle(200);
    EXPECT_EQ(cache->getLocalCourseCount(), 2);
    EXPECT_EQ(grid()->numberOfItemsInSection(1), 2);

    chooseDelete(QStringLiteral("删除"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return grid()->numberOfItemsInSection(1) == 1; }));
    auto *left = qobject_cast<ZebMainCollectionItem *>(grid()->itemAt({1, 0}));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->titleLabel()->text(), QStringLiteral("留下的草稿"));
    EXPECT_EQ(cache->getLocalCourseCount(), 1);
    EXPECT_FALSE(cache->getLocalCourseWithRoomID(doomed->roomID));
    cache->waitForWorkers();
    EXPECT_FALSE(QFileInfo::exists(doomed->courseFolder()));
    ZebToastView *toast = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        toast = mainController->window()->findChild<ZebToastView *>();
        return toast != nullptr;
    }));
    EXPECT_EQ(toast->textLabel()->text(), QStringLiteral("已删除"));

    // A fresh cache reading the same files no longer lists it.
    cache->waitForWorkers();
    ZNCourseManager reread;
    ZNCourseManager::setInstance(&reread);
    reread.reload();
    EXPECT_EQ(reread.getLocalCourseCount(), 1);
    ZNCourseManager::setInstance(cache.get());
}

TEST_F(RecordList, AFormClosedWithoutACourseOpensNothing)
{
    showRecordPage();
    const struct {
        ZebCourseModelPtr course;
        bool isLocal;
    } cases[] = {
        {nullptr, true},
        {ZebCourseModel::make({{QStringLiteral("roomID"), 0}}), true},
        {ZebCourseModel::make({{QStringLiteral("roomID"), 77}}), true}, // not cached
    };
    for (const auto &c : cases) {
        record->courseEditFinished(c.course, c.isLocal, false);
        EXPECT_FALSE(delegate->windowControllerOf(WCType::whiteboard));
    }
}

} // namespace
