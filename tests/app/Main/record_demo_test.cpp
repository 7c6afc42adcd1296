// What a person does with scripts/run.sh: the demo service program runs, the application
// signs in with the demo account it prints, and the record tab lists the demo's published
// recorded courses.

#include "../Login/ShellTestKit.h"

#include "DemoServiceProgram.h"

#include "SectionedGridView.h"
#include "ZNCourseManager.h"
#include "ZebMainCollectionItem.h"
#include "ZebMainDetailViewController.h"
#include "ZebMainViewController.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

TEST(RecordDemo, TheRecordTabListsTheDemosPublishedCourses)
{
    CredentialStore::setShared(std::make_shared<MemoryCredentialStore>());
    qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
    qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    QSettings().clear();
    DemoServiceProgram demo;
    ASSERT_TRUE(demo.start()) << qPrintable(demo.printed());
    qputenv("ORVALIS_SERVICE_URL", demo.url().toUtf8());
    auto cache = std::make_unique<ZNCourseManager>();
    ZNCourseManager::setInstance(cache.get());
    {
        AppDelegate delegate;
        ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
        login->makeKeyAndOrderFront();
        delegate.applicationDidFinishLaunching();
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
        ZebLoginViewController *screen = login->loginViewController();
        QTest::keyClicks(screen->textField1(), demo.phone());
        QTest::keyClicks(screen->textField2(), demo.password());
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return delegate.windowController() && delegate.windowController() == delegate.windowControllerOf(WCType::main);
        }));
        auto *mainController = qobject_cast<ZebMainWindowController *>(delegate.windowControllerOf(WCType::main));
        ZebMainViewController *content = mainController->mainViewController();
        mainController->window()->resize(1100, 700);
        content->showDetail(content->recordVC());
        SectionedGridView *grid = content->recordVC()->collectionView();
        ASSERT_TRUE(TestEnv::waitFor([&] {
            auto *card = grid->numberOfSections() == 3 ? qobject_cast<ZebMainCollectionItem *>(grid->itemAt({2, 0})) : nullptr;
            return card && card->course() && card->course()->liveType == 2 && !card->titleLabel()->text().isEmpty();
        }));
        EXPECT_GE(cache->getRecordCourseCount(), 4);
        EXPECT_TRUE(mainController->window()->grab().save(TestEnv::artifactsDir() + QStringLiteral("/record_page_demo.png")));
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        ZNWebSocketMgr::standard().close();
    }
    cache->waitForWorkers();
    ZNCourseManager::setInstance(nullptr);
    cache.reset();
    EXPECT_TRUE(demo.stop());
}

} // namespace
