/*
 * Drives the main window through its split view and checks what ends up on screen and in shared
 * state. The tests switch pages with showDetail or showDetailList, post notices, then read back
 * the page, the selection, the alerts or the recorded driver calls. Appearances, alerts and
 * service answers arrive on later turns of the event loop, so most checks come after a wait. The
 * notification centre, the alert queue and the object registry are shared by the whole process,
 * and the terminate handler and the URL opener are static hooks, cleared again by the tests that
 * set them.
 */
#include "MainTestKit.h"

#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Common/ZNNotificationNames.h"
#include "Kit/ZebToastView.h"
#include "Shell/ZebWorkspace.h"
#include "Main/Grid/ZebNavigationView.h"

#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>

using namespace MainTestKit;

namespace {

// A pane driver that writes down every life-cycle call it gets.
class SpyDriver : public MainViewControllerDelegate
{
public:
    void viewDidLoad() override { calls << QStringLiteral("load"); }
    void viewWillAppear() override { calls << QStringLiteral("willAppear"); }
    void viewDidAppear() override { calls << QStringLiteral("didAppear"); }
    void viewWillDisappear() override { calls << QStringLiteral("willDisappear"); }
    void viewDidDisappear() override { calls << QStringLiteral("didDisappear"); }
    void removeFromMemory() override {}
    int numberOfSectionsInGrid(SectionedGridView *) override { return 1; }
    // Forty items make the content taller than the page, which the title bar test needs for
    // scrolling: even at five a row, eight rows of 120 come to 960.
    int numberOfItemsInSection(SectionedGridView *, int) override { return 40; }
    QWidget *itemForIndexPath(SectionedGridView *, const IndexPath &) override { return new QWidget; }
    QSize sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &) override { return {200, 120}; }
    QSize referenceSizeForHeaderInSection(SectionedGridView *, int) override { return {0, 80}; }

    // In order of arrival. Tests clear it between steps, so that each comparison covers one step
    // only.
    QStringList calls;
};

class MainWindow : public MainTest
{
};

TEST_F(MainWindow, SplitViewHoldsTheSideBarAndOneDetailPage)
{
    QSplitter *split = content->splitView();
    ASSERT_EQ(split->count(), 2);
    // Equal minimum and maximum pin the side bar at 220, so dragging the splitter cannot resize
    // it.
    EXPECT_EQ(split->widget(0)->minimumWidth(), 220);
    EXPECT_EQ(split->widget(0)->maximumWidth(), 220);
    EXPECT_EQ(split->widget(1), content->liveVC());
    EXPECT_GE(content->liveVC()->minimumWidth(), 600);
    EXPECT_EQ(mainController->window()->windowTitle(), QStringLiteral("首页"));
}

TEST_F(MainWindow, DetailListOpensTheSectionsListAndKeepsTheSelectedPage)
{
    // Record is selected first, so a live list that wrongly moved the selection would show up
    // below.
    content->showDetail(content->recordVC());
    ASSERT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::record);
    struct Case {
        ListViewControllerType type;
        int section;
        ZebDetailListType expected;
    };
    // Sections 1 to 3 pick a live list and 1 to 2 a record list; any other number tried falls back
    // to liveStart. The type is kept even then: record with section 3 reports liveStart as its
    // section but still record as its type.
    const QList<Case> cases{
        {ListViewControllerType::live, 1, ZebDetailListType::livePrepare},
        {ListViewControllerType::live, 2, ZebDetailListType::liveStart},
        {ListViewControllerType::live, 3, ZebDetailListType::liveEnd},
        {ListViewControllerType::live, 0, ZebDetailListType::liveStart},
        {ListViewControllerType::live, -7, ZebDetailListType::liveStart},
        {ListViewControllerType::record, 1, ZebDetailListType::recordLocal},
        {ListViewControllerType::record, 2, ZebDetailListType::recordCloud},
        {ListViewControllerType::record, 3, ZebDetailListType::liveStart},
    };
    for (const Case &c : cases) {
        content->showDetailList(c.type, c.section);
        const auto object = content->detailListObject();
        ASSERT_TRUE(object);
        EXPECT_EQ(object->listSection(), c.expected) << int(c.type) << " " << c.section;
        EXPECT_EQ(object->type(), c.type);
        // The list takes the place of the detail page; a count of 3 would mean it was added beside
        // it.
        EXPECT_EQ(content->splitView()->count(), 2);
        EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::record);
    }

    // Only the three pages move the selection.
    content->showDetail(content->userVC());
    EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::userinfo);
    auto *other = new QWidget;
    content->showDetail(other);
    EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::userinfo);
    EXPECT_EQ(content->detailViewController(), other);
}

TEST_F(MainWindow, PagesGetTheirLifeCycleInOrderAlsoWhenShownAgain)
{
    auto spy = std::make_shared<SpyDriver>();
    ZebMainDetailViewController *record = content->recordVC();
    // Set before the page is first shown, otherwise the "load" call would be missed.
    record->setViewControllerDelegate(spy);

    content->showDetail(record);
    ASSERT_TRUE(TestEnv::waitFor([&] { return spy->calls.contains(QStringLiteral("didAppear")); }));
    EXPECT_EQ(spy->calls, (QStringList{"load", "willAppear", "didAppear"}));

    spy->calls.clear();
    content->showDetail(record);
    // Showing the page that is already on screen runs a full disappearance and appearance, but no
    // second "load", hence four calls.
    ASSERT_TRUE(TestEnv::waitFor([&] { return spy->calls.size() == 4; }));
    EXPECT_EQ(spy->calls, (QStringList{"willDisappear", "didDisappear", "willAppear", "didAppear"}));

    spy->calls.clear();
    content->showDetail(content->liveVC());
    TestEnv::waitPast(0); // an appearance would be queued
    EXPECT_EQ(spy->calls, (QStringList{"willDisappear", "didDisappear"}));
}

TEST_F(MainWindow, TitleBarCollapsesAboveOffset49)
{
    auto spy = std::make_shared<SpyDriver>();
    ZebMainDetailViewController *record = content->recordVC();
    record->setViewControllerDelegate(spy);
    content->showDetail(record);
    ASSERT_TRUE(TestEnv::waitFor([&] { return spy->calls.contains(QStringLiteral("didAppear")); }));
    record->collectionView()->reload();
    record->containerView()->viewDidMoveToWindow();
    QScrollBar *bar = record->containerView()->verticalScrollBar();
    // A scroll bar clamps setValue to its maximum, so the offsets below mean nothing until the
    // grid is laid out. Should 200 be clamped, it still lands above 100 and so past the threshold.
    ASSERT_TRUE(TestEnv::waitFor([&] { return bar->maximum() > 100; }));

    // The bar is 40 high from offset 49 on and 0 at 48 or less. The order crosses the threshold in
    // both directions, so showing and hiding are both checked.
    for (const auto &[offset, height] : QList<std::pair<int, int>>{{49, 40}, {48, 0}, {200, 40}, {0, 0}}) {
        bar->setValue(offset);
        EXPECT_EQ(record->navigationHeight(), height) << offset;
        EXPECT_EQ(record->navigationView()->height(), height) << offset;
    }

    // A full list keeps its title bar.
    record->setShouldHiddenTitleView(false);
    // Offset 10 would give height 0 under the threshold rule; with hiding switched off it has to
    // be 40.
    bar->setValue(10);
    EXPECT_EQ(record->navigationHeight(), 40);
}

TEST_F(MainWindow, AccountConflictAsksOncePerNoticeAndContinuesUntilTheOtherDeviceIsOut)
{
    // The live page appears three times.
    content->showDetail(content->liveVC());
    content->showDetail(content->liveVC());
    TestEnv::waitPast(0);
    // The answers are used in turn: the first request is refused, the second succeeds.
    service.setAnswers(QStringLiteral("User.Post.Logoutother"),
                       {answerWith(QJsonObject(), 1, QStringLiteral("busy")), answerWith(QJsonObject())});

    NotificationCenter::defaultCenter().post(ZNNotificationOtherUserLoggedIn);
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("账号冲突"));
    // An empty queue shows that the repeated appearances did not line up further copies of the
    // question behind this one.
    EXPECT_EQ(AlertQueue::shared().waitingCount(), 0);

    // "继续": the refusal brings the same question back; the second time it succeeds.
    answerAlerts(QStringLiteral("继续"));
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), QStringLiteral("账号冲突"));
    // Still one request: the second question came from the refusal, and nothing is sent again
    // until it is answered.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Logoutother")), 1);
    answerAlerts(QStringLiteral("继续"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Logoutother")) == 2; }));
    // A counted request may not have had its answer handled yet. Pending work has to run first, or
    // the missing alert would prove nothing.
    ASSERT_TRUE(flushed());
    TestEnv::waitPast(0);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(ZNUserInfoMgr::getInstance().isLogined());
}

TEST_F(MainWindow, AccountConflictQuitEmptiesTheStoredUserThenTerminates)
{
    bool terminated = false;
    bool userWasEmptyAtTermination = false;
    ZebMainDetailViewController::setTerminateHandler([&] {
        terminated = true;
        // Read inside the handler because the order matters: the stored user must already be gone
        // when termination is asked for.
        userWasEmptyAtTermination = !ZNUserInfoMgr::getInstance().isLogined();
    });
    // A pane that is not on screen raises nothing.
    content->showDetail(content->userVC());
    NotificationCenter::defaultCenter().post(ZNNotificationOtherUserLoggedIn);
    TestEnv::waitPast(0);
    EXPECT_EQ(alert(), nullptr);

    content->showDetail(content->liveVC());
    NotificationCenter::defaultCenter().post(ZNNotificationOtherUserLoggedIn);
    ASSERT_TRUE(TestEnv::waitFor([] { return alert() != nullptr; }));
    answerAlerts(QStringLiteral("退出"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return terminated; }));
    EXPECT_TRUE(userWasEmptyAtTermination);
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Logoutother")), 0);
    // The handler refers to local flags of this test, so it must not outlive them.
    ZebMainDetailViewController::setTerminateHandler({});
}

TEST_F(MainWindow, ListObjectsLeaveTheRegistryWithTheirPanesAndWithTheWindow)
{
    // Later counts are relative to this one, since the registry may already hold objects of other
    // pages.
    const qsizetype before = ZebVCObjectManager::shared().objects().size();
    content->showDetailList(ListViewControllerType::live, 1);
    // Weak, so that the test itself does not keep the list object alive.
    std::weak_ptr<ZebDetailListObject> first = content->detailListObject();
    content->showDetailList(ListViewControllerType::live, 2);
    std::weak_ptr<ZebDetailListObject> second = content->detailListObject();
    // Two lists were opened but only one entry was added: the second list's object replaced the
    // first's.
    EXPECT_EQ(ZebVCObjectManager::shared().objects().size(), before + 1);

    // A tab click replaces the list: its object goes.
    content->showDetail(content->liveVC());
    EXPECT_EQ(ZebVCObjectManager::shared().objects().size(), before);
    EXPECT_TRUE(TestEnv::waitFor([&] { return first.expired() && second.expired(); }));

    // Signing out (the account page's logout) drops the window and everything it registered.
    content->showDetailList(ListViewControllerType::record, 2);
    auto extra = std::make_shared<SpyDriver>();
    content->registerListObject(extra);
    // One entry for the record list and one for the extra object.
    EXPECT_EQ(ZebVCObjectManager::shared().objects().size(), before + 2);
    // Becomes null when the view controller is deleted; content itself must not be used after
    // that.
    QPointer<ZebMainViewController> gone(content);
    ASSERT_TRUE(delegate->switchWindow(WCType::login));
    delegate->removeWindowController(WCType::main);
    ASSERT_TRUE(TestEnv::waitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(ZebVCObjectManager::shared().objects().size(), before);
    // The test still owns the extra object, so its absence shows that the closing window removed
    // it, not that it expired.
    EXPECT_FALSE(ZebVCObjectManager::shared().contains(extra.get()));
}

} // namespace

// 帮助 in the menu bar opens the help pages; with no browser to take them the window says so
// instead of doing nothing.
TEST_F(MainWindow, HelpSaysSoWhenNoBrowserOpensIt)
{
    QMainWindow *window = mainController->window();
    QAction *help = nullptr;
    for (QAction *menu : window->menuBar()->actions())
        if (menu->text() == QStringLiteral("帮助") && menu->menu() && !menu->menu()->actions().isEmpty())
            help = menu->menu()->actions().first();
    ASSERT_TRUE(help);
    const auto toasts = [window] {
        QStringList texts;
        for (ZebToastView *toast : window->findChildren<ZebToastView *>())
            texts << toast->textLabel()->text();
        return texts;
    };
    // The answering browser goes first, so no failure toast from the other pass is around when the
    // texts are compared.
    for (const bool browserAnswers : {true, false}) {
        SCOPED_TRACE(browserAnswers ? "a browser" : "no browser");
        QList<QUrl> asked;
        // The opener refers to variables of this pass; the next pass replaces it and the call
        // after the loop clears it.
        ZebWorkspace::setOpener([&](const QUrl &url) {
            asked << url;
            return browserAnswers;
        });
        const QStringList before = toasts();
        help->trigger();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().path(), QStringLiteral("/backend/"));
        if (browserAnswers) {
            TestEnv::waitPast(0); // a toast would be laid on a later turn
            EXPECT_EQ(toasts(), before);
        } else {
            ASSERT_TRUE(TestEnv::waitFor([&] { return toasts().contains(ZebMainWindowController::helpNotOpenedMessage()); }));
            // The message must carry the full address that was asked for, not just say that
            // opening failed.
            EXPECT_TRUE(ZebMainWindowController::helpNotOpenedMessage().contains(asked.first().toString()));
        }
    }
    ZebWorkspace::setOpener({});
}
