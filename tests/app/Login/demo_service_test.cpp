// What a person does with scripts/run.sh: the demo service program runs, the application
// signs in with the demo account it prints, shows the main window with the profile page and
// signs out again.

#include "ShellTestKit.h"

#include "ZebMainViewController.h"
#include "ZebUserinfoViewController.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using ShellTestKit::dialogButton;

TEST(DemoService, PersonSignsInSeesTheProfileAndSignsOut)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-fake-service");
    // The program is built with the tests.
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    CredentialStore::setShared(std::make_shared<MemoryCredentialStore>());
    qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
    qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    QSettings().clear();

    QProcess service;
    service.setProgram(program);
    service.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    service.start();
    ASSERT_TRUE(service.waitForStarted());
    QString printed;
    const QRegularExpression urlLine(QStringLiteral("listening on (ws://\\S+)"));
    const QRegularExpression demoLine(QStringLiteral("Demo sign-in: phone (\\d{11}), password (\\S+)"));
    ASSERT_TRUE(TestEnv::waitFor([&] {
        printed += QString::fromUtf8(service.readAllStandardOutput());
        return urlLine.match(printed).hasMatch() && demoLine.match(printed).hasMatch();
    })) << qPrintable(printed);
    const QString url = urlLine.match(printed).captured(1);
    const QString phone = demoLine.match(printed).captured(1);
    const QString password = demoLine.match(printed).captured(2);

    qputenv("ORVALIS_SERVICE_URL", url.toUtf8());
    {
        AppDelegate delegate;
        ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
        login->makeKeyAndOrderFront();
        delegate.applicationDidFinishLaunching();
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));

        ZebLoginViewController *screen = login->loginViewController();
        screen->textField1()->setFocus();
        QTest::keyClicks(screen->textField1(), phone);
        QTest::keyClicks(screen->textField2(), password);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return delegate.windowController() && delegate.windowController() == delegate.windowControllerOf(WCType::main);
        }));

        auto *mainController = qobject_cast<ZebMainWindowController *>(delegate.windowControllerOf(WCType::main));
        ZebMainViewController *content = mainController->mainViewController();
        content->showDetail(content->userVC());
        EXPECT_EQ(content->userVC()->phoneLabel()->text(), phone);
        EXPECT_FALSE(content->userVC()->nameLabel()->text().isEmpty());

        content->userVC()->confirmLogout();
        ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("退出登录")) != nullptr; }));
        dialogButton(QStringLiteral("退出登录"))->click();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.windowController() == login; }));
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
        ZNWebSocketMgr::standard().close();
    }
    service.terminate();
    service.waitForFinished();
}

} // namespace
