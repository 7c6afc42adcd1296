// What a person does with scripts/run.sh: the demo service program runs, the application
// signs in with the demo account it prints, shows the main window with the profile page and
// signs out again.

#include "ShellTestKit.h"

#include "DemoServiceProgram.h"

#include "Main/ZebMainViewController.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"
#include "Login/ZebUserinfoViewController.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

using ShellTestKit::dialogButton;

// The whole story runs against a separate service process. Every step ends in a wait on something
// observable, such as a printed line, a window or a reply, because the answers arrive through the
// event loop.
TEST(DemoService, PersonSignsInSeesTheProfileAndSignsOut)
{
    DemoServiceProgram service;
    ASSERT_TRUE(ShellTestKit::startDemo(service)) << qPrintable(service.printed());
    const QString phone = service.phone();
    {
        // This inner scope destroys the delegate before the service is told to stop further down,
        // so the application side is gone while its server is still running.
        AppDelegate delegate;
        ZebLoginWindowController *login = ZebLoginWindowController::instantiate();
        ZebMainWindowController *mainController = ShellTestKit::signInToDemo(delegate, login, service);
        ASSERT_TRUE(mainController) << qPrintable(service.printed());
        ZebMainViewController *content = mainController->mainViewController();
        content->showDetail(content->userVC());
        EXPECT_EQ(content->userVC()->phoneLabel()->text(), phone);
        EXPECT_FALSE(content->userVC()->nameLabel()->text().isEmpty());

        // The demo replay plays in the player from the video the demo serves on loopback.
        ASSERT_TRUE(service.waitForLine(QRegularExpression(QStringLiteral("Demo replay video served at")), nullptr,
                                        nullptr, 120000))
            << qPrintable(service.printed());
        // The reply handler fills this list by reference, so the wait below has to stay in the
        // same scope as the request. The handler ignores its success flag.
        QVariantList replays;
        ZNAPIHelper::requestWithCommand(
            QStringLiteral("Course.Replay.Videolist"),
            QVariantMap{{QStringLiteral("roomID"), QStringLiteral("9001")}, {QStringLiteral("start"), 0},
                        {QStringLiteral("limit"), 8}},
            [&](const ZNRequestItem &, bool, const QVariantMap &message) {
                // A missing "v" or "data" turns into an empty list here, so a failed request shows
                // up as the wait below running out.
                replays = message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")).toList();
            },
            {});
        ASSERT_TRUE(TestEnv::waitFor([&] { return !replays.isEmpty(); }));
        auto replay = std::make_shared<ReplayInfo>(ReplayInfo::fromJson(replays.first().toMap()));
        ASSERT_TRUE(delegate.showPlayer(replay));
        auto *player = qobject_cast<ZebPlayerViewController *>(
            delegate.playerWindowController()->contentViewController());
        ASSERT_TRUE(player);
        // A player that merely opens stays at the start of the slider. Going past 1.0 takes real
        // playback, hence the allowance of 60 seconds.
        ASSERT_TRUE(TestEnv::waitFor([&] { return player->progressSlider()->value() > 1.0; }, 60000));
        EXPECT_EQ(delegate.playerWindowController()->window()->windowTitle(), QStringLiteral("演示回放"));
        delegate.playerWindowController()->window()->close();
        // The delegate lets go of the player some time after the window closes. Waiting for that
        // means the sign-out starts with no player left.
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.playerWindowController() == nullptr; }));

        content->userVC()->confirmLogout();
        ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("退出登录")) != nullptr; }));
        dialogButton(QStringLiteral("退出登录"))->click();
        // The pointer is compared with the controller made at the start: signing out has to return
        // to that same login window, not to a second one.
        ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.windowController() == login; }));
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
        // The connection starts over for the next user only after the sign-out's answer was
        // read: nothing is left waiting for its time-out.
        ASSERT_TRUE(service.waitForLine(QRegularExpression(QStringLiteral("client connected[\\s\\S]*client connected"))))
            << qPrintable(service.printed());
        // The service may print the new connection before this side counts it as open, so the open
        // state is awaited before the pending requests are counted.
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
        EXPECT_EQ(ZNWebSocketMgr::standard().pendingRequestCount(), 0);
        // The shared connection is closed by hand while the service still runs, ahead of the
        // delegate's end and the stop signal.
        ZNWebSocketMgr::standard().close();
    }
    EXPECT_TRUE(service.stop()) << "a stop signal ends the program through its event loop";
    EXPECT_TRUE(service.leftNoTemporaryFiles()) << "the demo's temporary folders are gone";
}

} // namespace
