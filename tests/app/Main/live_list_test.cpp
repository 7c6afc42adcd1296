#include "MainTestKit.h"

#include "NotificationCenter.h"
#include "PullRefreshableScrollView.h"
#include "SectionedGridView.h"
#include "ZNCourseManager.h"
#include "ZebLiveListObject.h"
#include "ZebMainCollectionItem.h"
#include "ZebMainHeaderView.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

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
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Coming")) >= 3; }));
    settle(400);
    content->showDetail(content->recordVC());
    settle();
    service.clearRecords();
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
    settle(300);
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Coming")), 0);

    content->showDetail(content->liveVC());
    EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Coming")) >= 3; }));
    settle(400);
    service.clearRecords();
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.main.should.reload.data"));
    EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Coming")) >= 3; }));
}

} // namespace
