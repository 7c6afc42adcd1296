// What a person does with scripts/run.sh: the demo service program runs, the application
// signs in with the demo account it prints, and the record tab lists the demo's published
// recorded courses.

#include "../Shell/ShellTestKit.h"

#include "DemoServiceProgram.h"

#include "Main/Grid/SectionedGridView.h"
#include "Course/ZNCourseManager.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/ZebMainDetailViewController.h"
#include "Main/ZebMainViewController.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

TEST(RecordDemo, TheRecordTabListsTheDemosPublishedCourses)
{
    DemoServiceProgram demo;
    ASSERT_TRUE(ShellTestKit::startDemo(demo)) << qPrintable(demo.printed());
    auto cache = std::make_unique<ZNCourseManager>();
    // Installed before the application delegate exists, so that the courses it loads land in this
    // test's cache.
    ZNCourseManager::setInstance(cache.get());
    {
        // The inner scope destroys the delegate, and the windows with it, while the cache is still
        // alive.
        AppDelegate delegate;
        ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
        ZebMainWindowController *mainController = ShellTestKit::signInToDemo(delegate, login, demo);
        ASSERT_TRUE(mainController) << qPrintable(demo.printed());
        ZebMainViewController *content = mainController->mainViewController();
        mainController->window()->resize(1100, 700);
        content->showDetail(content->recordVC());
        SectionedGridView *grid = content->recordVC()->collectionView();
        ASSERT_TRUE(TestEnv::waitFor([&] {
            // Looked up afresh on each poll, because an answer may rebuild the grid. The cast
            // gives null for a placeholder tile, so the wait goes on until section 2 starts with a
            // real course card.
            auto *card = grid->numberOfSections() == 3 ? qobject_cast<ZebMainCollectionItem *>(grid->itemAt({2, 0})) : nullptr;
            return card && card->course() && card->course()->liveType == 2 && !card->titleLabel()->text().isEmpty();
        }));
        EXPECT_GE(cache->getRecordCourseCount(), 4);
        EXPECT_TRUE(mainController->window()->grab().save(TestEnv::artifactsDir() + QStringLiteral("/record_page_demo.png")));
        // Signs out and closes the socket before the delegate goes.
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        ZNWebSocketMgr::standard().close();
    }
    // Workers may still be using the cache, so they must finish before it is uninstalled and
    // freed.
    cache->waitForWorkers();
    ZNCourseManager::setInstance(nullptr);
    cache.reset();
    EXPECT_TRUE(demo.stop());
}

} // namespace
