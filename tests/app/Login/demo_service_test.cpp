// What a person does with scripts/run.sh: the demo service program runs, the application
// signs in with the demo account it prints, shows the main window with the profile page and
// signs out again.

#include "ShellTestKit.h"

#include "ZebMainViewController.h"
#include "ZebPlayerViewController.h"
#include "ZebPlayerWindowController.h"
#include "ZebProgressSlider.h"
#include "ZebUserinfoViewController.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDir>
#include <QTemporaryDir>
#include <QRegularExpression>

namespace {

using ShellTestKit::dialogButton;

// This is a plain TEST rather than a ShellTest fixture, so the credential store, the settings, the
// service address and the connection timings are all prepared by hand in the body. The order
// matters: surroundings first, then the service process, then the application objects that talk to
// it.
TEST(DemoService, PersonSignsInSeesTheProfileAndSignsOut)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-fake-service");
    // The program is built with the tests.
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    // Sign-in remembers the password in the shared store, so an in-memory store is put in place
    // before any login screen exists.
    CredentialStore::setShared(std::make_shared<MemoryCredentialStore>());
    // Both addresses point at port 1 of the loopback interface, so a lookup or an update check
    // made during the run stays on this machine.
    qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
    qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    // A last phone number left by an earlier run would be filled into the login form, and the
    // typed number would then be added to it.
    QSettings().clear();

    // Declared before the process, so it is destroyed after it. As the TMPDIR of the service it
    // also collects whatever the demo leaves behind, which the last check looks at.
    QTemporaryDir serviceTemp;
    ASSERT_TRUE(serviceTemp.isValid());
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), serviceTemp.path());
    service.setProcessEnvironment(environment);
    service.setProgram(program);
    // Port 0 lets the system pick a free port, so the real address has to be read from the output.
    service.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
    service.start();
    ASSERT_TRUE(service.waitForStarted());
    QString printed;
    const QRegularExpression urlLine(QStringLiteral("listening on (ws://\\S+)"));
    const QRegularExpression demoLine(QStringLiteral("Demo sign-in: phone (\\d{11}), password (\\S+)"));
    // Output comes in pieces and each read drains it, so the pieces are added up and the patterns
    // run over the whole text. A line split between two reads still matches once its rest arrives.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        printed += QString::fromUtf8(service.readAllStandardOutput());
        return urlLine.match(printed).hasMatch() && demoLine.match(printed).hasMatch();
    })) << qPrintable(printed);
    const QString url = urlLine.match(printed).captured(1);
    const QString phone = demoLine.match(printed).captured(1);
    const QString password = demoLine.match(printed).captured(2);

    qputenv("ORVALIS_SERVICE_URL", url.toUtf8());
    {
        // The delegate lives in this inner block, so it is gone before the service is told to
        // stop.
        AppDelegate delegate;
        ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
        login->makeKeyAndOrderFront();
        delegate.applicationDidFinishLaunching();
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        // Typing starts with an open connection, so the click below does not depend on the login
        // screen's own wait for a socket.
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));

        ZebLoginViewController *screen = login->loginViewController();
        screen->textField1()->setFocus();
        QTest::keyClicks(screen->textField1(), phone);
        QTest::keyClicks(screen->textField2(), password);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        // The first operand rules out null: before the main window exists both sides could be null
        // and would compare equal.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return delegate.windowController() && delegate.windowController() == delegate.windowControllerOf(WCType::main);
        }));

        auto *mainController = qobject_cast<ZebMainWindowController *>(delegate.windowControllerOf(WCType::main));
        ZebMainViewController *content = mainController->mainViewController();
        content->showDetail(content->userVC());
        EXPECT_EQ(content->userVC()->phoneLabel()->text(), phone);
        EXPECT_FALSE(content->userVC()->nameLabel()->text().isEmpty());

        // The demo replay plays in the player from the video the demo serves on loopback.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            // Appends to the same text as before, so the line is also found if it was already
            // printed during start-up.
            printed += QString::fromUtf8(service.readAllStandardOutput());
            return printed.contains(QStringLiteral("Demo replay video served at"));
        }, 120000)) << qPrintable(printed);
        QVariantList replays;
        ZNAPIHelper::requestWithCommand(
            QStringLiteral("Course.Replay.Videolist"),
            QVariantMap{{QStringLiteral("roomID"), QStringLiteral("9001")}, {QStringLiteral("start"), 0},
                        {QStringLiteral("limit"), 8}},
            [&](const ZNRequestItem &, bool, const QVariantMap &message) {
                replays = message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")).toList();
            },
            {});
        // The callback fills the local list by reference. An answer with an empty list does not
        // end this wait, so first() below has an entry to take.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !replays.isEmpty(); }));
        auto replay = std::make_shared<ReplayInfo>(ReplayInfo::fromJson(replays.first().toMap()));
        ASSERT_TRUE(delegate.showPlayer(replay));
        auto *player = qobject_cast<ZebPlayerViewController *>(
            delegate.playerWindowController()->contentViewController());
        ASSERT_TRUE(player);
        // A value above 1.0 shows that playback moves on, which an opened window alone would not
        // show.
        ASSERT_TRUE(TestEnv::waitFor([&] { return player->progressSlider()->value() > 1.0; }, 60000));
        EXPECT_EQ(delegate.playerWindowController()->window()->windowTitle(), QStringLiteral("演示回放"));
        delegate.playerWindowController()->window()->close();
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.playerWindowController() == nullptr; }));

        content->userVC()->confirmLogout();
        ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("退出登录")) != nullptr; }));
        dialogButton(QStringLiteral("退出登录"))->click();
        // Compares with the controller created at the start: signing out returns to that same
        // login window, not to a new one.
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.windowController() == login; }));
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
        ZNWebSocketMgr::standard().close();
    }
    service.terminate();
    ASSERT_TRUE(service.waitForFinished());
    // On Unix terminate() sends SIGTERM. A process killed by the signal itself would report
    // CrashExit, so NormalExit shows that the program handled it.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << "a stop signal ends the program through its event loop";
    EXPECT_TRUE(QDir(serviceTemp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "the demo's temporary folders are gone";
}

} // namespace
