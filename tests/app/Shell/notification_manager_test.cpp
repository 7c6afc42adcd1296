/*
 * Checks that a click on a replay notification ends in the player window, first by calling the
 * manager's handlers directly and then over D-Bus. In the second test a fake notification service
 * on its own bus connection records what the manager posts, hands back an id and sends the click
 * signal with that id. The replay's details travel along as a user-info map, and both tests read
 * the result from the replay that the delegate's player holds. The fake has to own the service
 * name before the manager is installed and posts.
 */
#include "ShellTestKit.h"

#include "Shell/ZebNotificationManager.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace ShellTestKit;

namespace {

// The payload that travels with a notification. The tests compare its three values with the replay
// the player ends up holding.
const QVariantMap kReplayInfo{
    {QStringLiteral("replayUrl"), QStringLiteral("https://media.example/r/31.mp4")},
    {QStringLiteral("roomID"), 31},
    {QStringLiteral("title"), QStringLiteral("三月公开课")},
};

class Notifications : public ShellTest
{
protected:
    // Gives null when there is no player window or its content is not the player view, so a null
    // result can stand for "nothing was opened".
    ReplayInfoPtr shownReplay()
    {
        ZebPlayerWindowController *player = delegate->playerWindowController();
        auto *view = player ? qobject_cast<ZebPlayerViewController *>(player->contentViewController()) : nullptr;
        return view ? view->info().replay() : nullptr;
    }
};

TEST_F(Notifications, ClickOnAReplayNotificationOpensThePlayer)
{
    struct Case {
        const char *name;
        QVariantMap userInfo;
        QString action;
        bool opens;
    };
    // Opening takes both the default action and a replayUrl. The second case lacks the first
    // condition and the third lacks the other, yet the completion is expected once in all three.
    const QList<Case> cases{
        {"click on a replay", kReplayInfo, ZebNotificationManager::kDefaultActionIdentifier, true},
        {"another action", kReplayInfo, QStringLiteral("dismiss"), false},
        {"no replayUrl", QVariantMap{{QStringLiteral("roomID"), 31}}, ZebNotificationManager::kDefaultActionIdentifier, false},
    };
    showLogin();
    ZebNotificationManager manager;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delegate->handleLoginInfoInvalid(); // drops any player
        int completions = 0;
        manager.didReceiveNotificationResponse(c.userInfo, c.action, [&] { ++completions; });
        // Runs the event loop for 20 ms, so that an opening put off to a later turn has happened,
        // or a wrong one has had time to show.
        TestEnv::waitFor([] { return false; }, 20);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(shownReplay() != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(shownReplay()->roomID, 31);
            EXPECT_EQ(shownReplay()->title, QStringLiteral("三月公开课"));
        }
    }

    int options = 0;
    // There is no wait here, so the handler has to be called before willPresentNotification
    // returns. Otherwise options would still be 0.
    manager.willPresentNotification(kReplayInfo, [&](int o) { options = o; });
    EXPECT_EQ(options, 7);
    EXPECT_TRUE(manager.shouldPresentNotification(kReplayInfo));
    // Drops the player left by the loop's activity, so the replay found below can come only from
    // didActivateNotification.
    delegate->handleLoginInfoInvalid();
    manager.didActivateNotification(kReplayInfo);
    TestEnv::waitFor([] { return false; }, 20);
    EXPECT_TRUE(shownReplay());
}

// The desktop's notification service, on its own bus connection of this process.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QStringList> actions;
    QList<QString> summaries;
    QList<QString> bodies;

public slots:
    // The parameter types form the D-Bus signature that callers must match, so the unused ones
    // stay in place without names.
    quint32 Notify(const QString &, quint32, const QString &, const QString &summary, const QString &body,
                   const QStringList &actionList, const QVariantMap &, qint32)
    {
        summaries << summary;
        bodies << body;
        actions << actionList;
        // The summary has been added by now, so the first id is 101 and the next 102. An id is
        // never 0, which the test uses to mean "no answer yet".
        return quint32(100 + summaries.size());
    }
};

TEST_F(Notifications, FreedesktopClickReachesTheManager)
{
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    ORVALIS_SKIP_UNLESS(serviceBus.isConnected(), "a D-Bus session bus");
    FakeNotificationService fake;
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                          QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllSlots));
    // A desktop with a running notification service already owns this name. The test is then
    // skipped, since its posts would go to the real service.
    ORVALIS_SKIP_UNLESS(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")),
                        "a free notification service name on the D-Bus session bus");

    showLogin();
    ZebNotificationManager manager;
    ASSERT_TRUE(manager.install());
    quint32 id = 0;
    // The id arrives with the service's reply, after post() has returned, so the test waits for it
    // before it can send a click.
    manager.post(QStringLiteral("回放已生成"), QStringLiteral("三月<b>公开课</b> & 复习"), kReplayInfo,
                 [&](quint32 shown) { id = shown; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return id != 0; }));
    EXPECT_EQ(fake.summaries, QList<QString>{QStringLiteral("回放已生成")});
    // The body is shown as the text it is, never as markup.
    EXPECT_EQ(fake.bodies, QList<QString>{QStringLiteral("三月&lt;b&gt;公开课&lt;/b&gt; &amp; 复习")});
    // Stops the test here if nothing was recorded, because first() on an empty list is not
    // allowed.
    ASSERT_FALSE(fake.actions.isEmpty());
    EXPECT_EQ(fake.actions.first().first(), ZebNotificationManager::kDefaultActionIdentifier);

    // A click on another application's notification changes nothing; a click on ours opens
    // the replay.
    auto invoke = [&](quint32 which) {
        // The signal has no destination and goes out from the fake's connection, which owns the
        // service name, so it reaches the manager as one from the real service would.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        // The id tells the clicks apart, as the action is the same in both. With a first id of
        // 101, the foreign click carries 151, which this manager was never given.
        signal << which << ZebNotificationManager::kDefaultActionIdentifier;
        serviceBus.send(signal);
    };
    // The clicks arrive in order, so once ours has opened the player, the foreign one has
    // been handled before it.
    invoke(id + 50);
    invoke(id);
    ASSERT_TRUE(TestEnv::waitFor([&] { return shownReplay() != nullptr; }));
    EXPECT_EQ(shownReplay()->replayUrl, QStringLiteral("https://media.example/r/31.mp4"));

    // Gives back the name and the connection, so that a later test in this process can set up its
    // own service.
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
}

} // namespace

#include "notification_manager_test.moc"
