#include "MainTestKit.h"

#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Main/Grid/SectionedGridView.h"
#include "Course/ZNCourseManager.h"
#include "Main/ZebLiveListObject.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/Cards/ZebListLoadMoreItem.h"
#include "Main/Grid/ZebMainHeaderView.h"
#include "Main/Grid/ZebMainP2RHeaderView.h"
#include "Main/Grid/ZebNavigationView.h"
#include "Main/CourseListNotice.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/ZebCourseSheets.h"

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QWheelEvent>

using namespace MainTestKit;

namespace {

// Courses of the test classroom: 3 upcoming, 45 running, 2 ended; answers of a status come
// after a delay of its own, so the three arrive in an order other than they were asked.
void serveCourses(FakeCourseService &service)
{
    service.setHandler(QStringLiteral("Course.Get.Coming"), [](const FakeCourseService::Request &request) {
        const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
        const int status = v.value(QStringLiteral("status")).toInt();
        // "start" counts pages from 1.
        const int limit = v.value(QStringLiteral("limit")).toInt(30);
        const int start = (std::max(1, v.value(QStringLiteral("start")).toInt(1)) - 1) * limit;
        const int total = status == 1 ? 3 : status == 2 ? 45 : status == 3 ? 2 : 0;
        QJsonArray list;
        for (int i = start; i < std::min(total, start + limit); ++i) {
            list.append(QJsonObject{{QStringLiteral("roomID"), status * 1000 + i + 1},
                                    {QStringLiteral("liveType"), 1},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("classroomID"), 42},
                                    {QStringLiteral("uID"), 1001},
                                    {QStringLiteral("startTimeEnable"), 1},
                                    {QStringLiteral("startTime"), 1781596800 + i * 3600},
                                    {QStringLiteral("title"), QStringLiteral("课程 %1-%2").arg(status).arg(i + 1)}});
        }
        FakeCourseService::Answer answer = answerWith(list);
        answer.delayMs = status == 2 ? 150 : status == 3 ? 60 : 0;
        return std::optional(answer);
    });
}

class LiveList : public MainTest
{
protected:
    void SetUp() override
    {
        serveCourses(service);
        MainTest::SetUp();
        live = std::dynamic_pointer_cast<ZebLiveListObject>(content->liveVC()->viewControllerDelegate());
        ASSERT_TRUE(live);
    }

    QStringList headerTitles() const
    {
        QStringList titles;
        SectionedGridView *grid = content->liveVC()->collectionView();
        for (int s = 0; s < grid->numberOfSections(); ++s) {
            if (auto *label = grid->headerAt(s)->findChild<QLabel *>(QStringLiteral("titleLabel")))
                titles << label->text();
        }
        return titles;
    }

    // Opens the full list of the running courses from the live page's more button.
    std::shared_ptr<ZebDetailListObject> openRunningList()
    {
        if (!TestEnv::waitFor([&] { return live->statusArray() == QList<int>({0, 1, 2, 3}); }))
            return nullptr;
        auto *running = qobject_cast<ZebMainHeaderView *>(content->liveVC()->collectionView()->headerAt(2));
        if (!running)
            return nullptr;
        running->moreButton()->click();
        return content->detailListObject();
    }

    static ZebListLoadMoreItem *loadMoreItem(const std::shared_ptr<ZebDetailListObject> &list)
    {
        SectionedGridView *grid = list->rootViewController()->collectionView();
        return qobject_cast<ZebListLoadMoreItem *>(grid->itemAt({0, grid->numberOfItemsInSection(0) - 1}));
    }

    // Waits until the page's refreshes have ended: the three course lists asked for and every
    // ask of the cache answered (the start-up may refresh twice), so that the requests
    // counted next are the next refresh's own.
    bool refreshEnded() const
    {
        return TestEnv::waitFor([&] {
            return service.requestCount(QStringLiteral("Course.Get.Coming")) >= 3
                   && ZNWebSocketMgr::standard().pendingRequestCount() == 0
                   && !ZNCourseManager::getInstance().hasUnansweredRequests();
        });
    }

    // The "start" (page) of every course list request sent so far.
    QList<int> pagesAsked() const
    {
        QList<int> pages;
        for (const auto &r : service.requests(QStringLiteral("Course.Get.Coming")))
            pages << r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt();
        return pages;
    }

    // A touchpad pull down at the top of `view`, far past the header's height.
    static void pullDown(PullRefreshableScrollView *view)
    {
        const QPointF pos(100, 100);
        auto wheel = [&](Qt::ScrollPhase phase, int dy) {
            QWheelEvent ev(pos, view->viewport()->mapToGlobal(pos), QPoint(0, dy), QPoint(0, dy * 3), Qt::NoButton,
                           Qt::NoModifier, phase, false);
            QApplication::sendEvent(view->viewport(), &ev);
        };
        wheel(Qt::ScrollBegin, 10);
        for (int i = 0; i < 12; ++i)
            wheel(Qt::ScrollUpdate, 10);
        wheel(Qt::ScrollEnd, 0);
    }

    std::shared_ptr<ZebLiveListObject> live;
};

TEST_F(LiveList, SectionsFollowTheStatusOrderWhateverOrderTheAnswersCome)
{
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray() == QList<int>({0, 1, 2, 3}); }));
    EXPECT_EQ(headerTitles(), (QStringList{"直播课", "预告中", "进行中", "已结束"}));
    EXPECT_TRUE(content->liveVC()->placeholderView()->isHidden());
    SectionedGridView *grid = content->liveVC()->collectionView();
    EXPECT_EQ(grid->numberOfItemsInSection(0), 1);
    EXPECT_EQ(grid->numberOfItemsInSection(3), 2);
    // More than a row of running courses: the more button opens their full list.
    auto *running = qobject_cast<ZebMainHeaderView *>(grid->headerAt(2));
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->moreButton()->isHidden());
    EXPECT_TRUE(qobject_cast<ZebMainHeaderView *>(grid->headerAt(3))->moreButton()->isHidden());
    running->moreButton()->click();
    const auto list = content->detailListObject();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->listSection(), ZebDetailListType::liveStart);
    EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::live);
}

TEST_F(LiveList, CardsPerRowFollowTheWidthAndReloadOnlyWhenTheNumberChanges)
{
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray().size() == 4; }));
    ZebMainDetailViewController *page = content->liveVC();
    SectionedGridView *grid = page->collectionView();
    page->resize(1046, page->height());
    EXPECT_EQ(live->maxNumberOfItems(), 4);
    EXPECT_EQ(grid->numberOfItemsInSection(2), 4);
    page->resize(1000, page->height());
    EXPECT_EQ(live->maxNumberOfItems(), 3);
    EXPECT_EQ(grid->numberOfItemsInSection(2), 3);
    QWidget *first = grid->itemAt({2, 0});
    page->resize(1010, page->height());
    EXPECT_EQ(grid->itemAt({2, 0}), first); // same number: nothing rebuilt
}

TEST_F(LiveList, ReloadNoticeReachesThePageOnlyWhileItIsShown)
{
    ASSERT_TRUE(refreshEnded());
    content->showDetail(content->recordVC());
    settle();
    service.clearRecords();
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
    settle(300);
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Coming")), 0);

    content->showDetail(content->liveVC());
    ASSERT_TRUE(refreshEnded());
    service.clearRecords();
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
    EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Coming")) >= 3; }));
}

// When the service refuses every attempt, the three lists keep the courses of the last good
// load on show and the page says once that they may be out of date; so does the full list.
TEST_F(LiveList, AFailedRefreshKeepsTheCoursesOnShowAndSaysOnceTheyMayBeOld)
{
    ASSERT_TRUE(refreshEnded());
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray() == QList<int>({0, 1, 2, 3}); }));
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
    service.setHandler(QStringLiteral("Course.Get.Coming"),
                       [refused](const FakeCourseService::Request &) { return std::optional(refused); });
    service.clearRecords();
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 1; }));
    // None of the three lists was loaded, and one notice told it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return ZNWebSocketMgr::standard().pendingRequestCount() == 0; }));
    settle(300);
    EXPECT_GE(service.requestCount(QStringLiteral("Course.Get.Coming")), MaxRetryCount);
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(live->statusArray(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(content->liveVC()->collectionView()->numberOfItemsInSection(3), 2);
    EXPECT_TRUE(content->liveVC()->placeholderView()->isHidden());

    // The page's notice is gone before the full list is opened, so that the list's own is seen.
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 0; }, 15000));
    const auto list = openRunningList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(TestEnv::waitFor([&] { return notices() == 1; }));
    EXPECT_TRUE(TestEnv::waitFor([&] { return list->courseCount() == 30; }));
    EXPECT_FALSE(list->noMoreData());
}

// A click on a running course's card while the page reloads its lists: the lists answer
// before the service confirms the course and every card is rebuilt meanwhile. The open must
// outlive the card it was clicked on, a second click while it is on its way must not open a
// second window, and a refused confirmation must leave the next click free to open.
TEST_F(LiveList, ACardClickedWhileTheListsReloadOpensItsCourseOnce)
{
    ASSERT_TRUE(refreshEnded());
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray() == QList<int>({0, 1, 2, 3}); }));
    SectionedGridView *grid = content->liveVC()->collectionView();
    const auto runningCard = [grid] { return qobject_cast<ZebMainCollectionItem *>(grid->itemAt({2, 0})); };
    const auto clickRunningCard = [&] {
        ZebMainCollectionItem *card = runningCard();
        if (!card || !card->isVisible())
            return false;
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        return true;
    };
    ASSERT_TRUE(runningCard());
    const qint64 roomID = runningCard()->course()->roomID;

    // The confirmation comes well after the lists: first refused, then given.
    FakeCourseService::Answer refused = answerWith(QJsonObject(), 5, QStringLiteral("busy"));
    refused.delayMs = 400;
    FakeCourseService::Answer confirmed =
        answerWith(QJsonObject{{QStringLiteral("roomID"), roomID}, {QStringLiteral("liveType"), 1},
                               {QStringLiteral("status"), 2}, {QStringLiteral("classroomID"), 42},
                               {QStringLiteral("uID"), 1001}, {QStringLiteral("title"), QStringLiteral("课程 2-1")}});
    confirmed.delayMs = 400;
    service.setAnswers(QStringLiteral("Course.Get.Info"), {refused, confirmed});

    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
        bool opens;
    };
    for (const Case &c : {Case{"refused", refused, false}, Case{"confirmed", confirmed, true}}) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        QPointer<QWidget> clicked = runningCard();
        NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
        ASSERT_TRUE(clickRunningCard());
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Info")) == 1; }));
        // The lists answer first and the page is rebuilt: the clicked card is gone.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return !clicked && live->statusArray() == QList<int>({0, 1, 2, 3}) && runningCard()
                   && runningCard()->isVisible();
        }));
        ASSERT_EQ(runningCard()->course()->roomID, roomID);
        EXPECT_FALSE(delegate->windowControllerOf(WCType::whiteboard));
        // A second click on the rebuilt card while the first is on its way.
        ASSERT_TRUE(clickRunningCard());

        QSet<ZebWindowController *> opened;
        TestEnv::waitFor(
            [&] {
                if (ZebWindowController *wc = delegate->windowControllerOf(WCType::whiteboard))
                    opened.insert(wc);
                return false;
            },
            1200);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        if (c.opens) {
            auto *wc = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
            ASSERT_TRUE(wc);
            EXPECT_EQ(wc->course()->roomID, roomID);
            delegate->switchWindow(WCType::main);
            delegate->removeWindowController(WCType::whiteboard);
            settle(100);
        }
        ASSERT_TRUE(refreshEnded());
    }
}

// The ··· of a running course's card clicked as the page reloads its lists: the lists answer
// while the menu is open and every card is rebuilt. The menu stays open, and its 编辑 opens the
// course's form in the window, also when the page is rebuilt once more while the service is
// confirming the course. Real clicks, on the button and on the menu's item.
TEST_F(LiveList, ACardsMenuOpenedAsTheListsReloadStaysOpenAndItsEditOpensTheForm)
{
    ASSERT_TRUE(refreshEnded());
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray() == QList<int>({0, 1, 2, 3}); }));
    SectionedGridView *grid = content->liveVC()->collectionView();
    const auto runningCard = [grid] {
        auto *card = qobject_cast<ZebMainCollectionItem *>(grid->itemAt({2, 0}));
        return card && card->isVisible() ? card : nullptr;
    };
    const auto rebuilt = [&](const QPointer<ZebMainCollectionItem> &old) {
        return TestEnv::waitFor([&] {
            return !old && live->statusArray() == QList<int>({0, 1, 2, 3}) && runningCard();
        });
    };
    ASSERT_TRUE(runningCard());
    const qint64 roomID = runningCard()->course()->roomID;

    struct Form {
        QPointer<QWidget> window;
        qint64 roomID = 0;
    };
    QList<Form> forms;
    const auto installed = ZebCourseSheets::openers().courseForm;
    struct Restore {
        decltype(ZebCourseSheets::openers().courseForm) opener;
        ~Restore() { ZebCourseSheets::openers().courseForm = opener; }
    } restore{installed};
    ZebCourseSheets::openers().courseForm = [&](ZebCourseSheets::Form, QWidget *window, const ZebCourseModelPtr &course,
                                                bool, QObject *, ZebCourseEditDelegate *) {
        forms.append({window, course ? course->roomID : 0});
    };
    FakeCourseService::Answer confirmed =
        answerWith(QJsonObject{{QStringLiteral("roomID"), roomID}, {QStringLiteral("liveType"), 1},
                               {QStringLiteral("status"), 2}, {QStringLiteral("classroomID"), 42},
                               {QStringLiteral("uID"), 1001}, {QStringLiteral("title"), QStringLiteral("课程 2-1")}});
    confirmed.delayMs = 400;
    service.setAnswer(QStringLiteral("Course.Get.Info"), confirmed);

    struct Case {
        const char *name;
        bool reloadWhileConfirming;
    };
    for (const Case &c : {Case{"rebuilt while the menu is open", false},
                          Case{"rebuilt again while the course is confirmed", true}}) {
        SCOPED_TRACE(c.name);
        forms.clear();
        service.clearRecords();
        QPointer<ZebMainCollectionItem> clicked = runningCard();
        ASSERT_TRUE(clicked);
        NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
        QPushButton *more = clicked->menuButton();
        QTest::mouseClick(more, Qt::LeftButton, Qt::NoModifier, more->rect().center());
        QPointer<QMenu> menu = clicked->menu();
        ASSERT_TRUE(menu && menu->isVisible()) << "the first click opens the menu";

        // The lists answer and the page is rebuilt while the menu is open.
        ASSERT_TRUE(rebuilt(clicked));
        ASSERT_TRUE(menu) << "the rebuild took the open menu with its card";
        ASSERT_TRUE(menu->isVisible());
        QAction *edit = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("编辑"))
                edit = action;
        ASSERT_TRUE(edit);

        QPointer<ZebMainCollectionItem> shown = runningCard();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(edit).center());
        if (c.reloadWhileConfirming) {
            NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
            ASSERT_TRUE(rebuilt(shown));
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return !forms.isEmpty(); })) << "the form did not open";
        EXPECT_EQ(forms.size(), 1);
        EXPECT_EQ(forms.first().window.data(), content->window());
        EXPECT_EQ(forms.first().roomID, roomID);
        // The menu closed with the choice and went with it.
        EXPECT_TRUE(TestEnv::waitFor([&] { return !menu; }));
        ASSERT_TRUE(refreshEnded());
    }
}

TEST_F(LiveList, FullListPagesThirtyAtATimeUntilNothingIsLeft)
{
    const auto list = openRunningList();
    ASSERT_TRUE(list);
    ZebMainDetailViewController *pane = list->rootViewController();
    pane->containerView()->setSettleDuration(0);
    // The first page: 30 cards and the load-more item.
    ASSERT_TRUE(TestEnv::waitFor([&] { return pane->collectionView()->numberOfItemsInSection(0) == 31; }));
    EXPECT_EQ(list->courseCount(), 30);
    EXPECT_EQ(pane->navigationView()->titleLabel()->text(), QStringLiteral("进行中"));
    ZebListLoadMoreItem *more = loadMoreItem(list);
    ASSERT_TRUE(more);
    EXPECT_TRUE(TestEnv::waitFor([&] { return more->textLabel()->text() == QStringLiteral("点击加载更多"); }));
    EXPECT_FALSE(list->noMoreData());

    // A quick double click asks for the next page once.
    settle(300);
    service.clearRecords();
    QTest::mouseClick(more->containerView(), Qt::LeftButton);
    QTest::mouseClick(more->containerView(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return list->courseCount() == 45; }));
    settle(300);
    EXPECT_EQ(pagesAsked(), QList<int>({2}));
    EXPECT_EQ(pane->collectionView()->numberOfItemsInSection(0), 46);
    more = loadMoreItem(list);
    ASSERT_TRUE(more);
    EXPECT_TRUE(TestEnv::waitFor([&] { return more->textLabel()->text() == QStringLiteral("没有更多数据"); }));
    EXPECT_TRUE(list->noMoreData());
    list->footerView()->viewDidEnterElasticity(pane->containerView());
    EXPECT_EQ(list->footerView()->label()->text(), QStringLiteral("没有更多数据"));

    // Pulling the top reloads from the first page, and leaves the no-more state first.
    service.clearRecords();
    pullDown(pane->containerView());
    EXPECT_FALSE(list->noMoreData());
    EXPECT_EQ(list->headerView()->label()->text(), QStringLiteral("正在刷新"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !service.requests(QStringLiteral("Course.Get.Coming")).isEmpty(); }));
    EXPECT_EQ(pagesAsked().first(), 1);
    ASSERT_TRUE(TestEnv::waitFor([&] { return list->courseCount() == 30 && list->headerView()->label()->text().isEmpty(); }));
    EXPECT_FALSE(list->noMoreData());
    EXPECT_EQ(pane->containerView()->top().viewState, EdgeParameters::P2RState::none);
}

} // namespace
