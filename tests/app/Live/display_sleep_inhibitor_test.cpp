/*
 * These tests drive DisplaySleepInhibitor over a real D-Bus session bus, once with no screen-saver
 * service and then against a fake one in the same process. inhibit() returns before its answer is
 * in, so the tests wait for inhibitAnswered or for the fake's lists to change before they check
 * cookies. The fake's object and service name live only as long as one fixture. Tests are skipped
 * where the bus is absent or the service name is already taken.
 */
#include "Live/DisplaySleepInhibitor.h"
#include "../Media/PusherTestKit.h"
#include "TestEnv.h"
#include "Log/ZNFileLog.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The desktop's screen-saver service, on its own bus connection of this process. It hands out
// increasing cookies and remembers which are still held.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<QString> reasons;
    QList<quint32> held;
    // Keeps every cookie in the order it came back, so the tests can check the order of releases
    // as well as what is still held.
    QList<quint32> released;

public slots:
    quint32 Inhibit(const QString &, const QString &reason)
    {
        reasons << reason;
        held << next;
        return next++;
    }
    void UnInhibit(quint32 cookie)
    {
        released << cookie;
        held.removeAll(cookie);
    }

private:
    // Starts above zero because cookie() reports 0 when nothing is held; the first two inhibitions
    // get 7 and 8.
    quint32 next = 7;
};

const QString kFailure = QStringLiteral("试图阻止系统进入睡眠，但失败了");

TEST(DisplaySleepInhibitor, WithoutTheServiceOnlyTheFailureIsLogged)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // This check comes first because interface() gives a null pointer on a connection that is not
    // open.
    ORVALIS_SKIP_UNLESS(bus.isConnected(), "a D-Bus session bus");
    ORVALIS_SKIP_UNLESS(!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver")),
                        "no screen-saver service on the D-Bus session bus");
    // The failure reaches the file log through the message handler the application installs
    // at start-up.
    ZNFileLog::installMessageHandler(ZNFileLog::standard());
    // The log may already hold this line from earlier, so only the increase is checked.
    const int before = allLogText().count(kFailure);
    DisplaySleepInhibitor inhibitor(bus);
    QSignalSpy answered(&inhibitor, &DisplaySleepInhibitor::inhibitAnswered);
    inhibitor.inhibit(QStringLiteral("正在直播中"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered.count() == 1; }));
    EXPECT_FALSE(answered.first().first().toBool());
    EXPECT_EQ(inhibitor.cookie(), 0u);
    EXPECT_EQ(allLogText().count(kFailure), before + 1);
    inhibitor.release(); // nothing held: no call, no log line
    EXPECT_EQ(allLogText().count(kFailure), before + 1);

    // A process without a bus at all behaves the same.
    DisplaySleepInhibitor unconnected(QDBusConnection(QStringLiteral("no-such-bus")));
    unconnected.inhibit(QStringLiteral("正在直播中"));
    // No wait here: without a connection the failure is already logged when inhibit() returns.
    EXPECT_EQ(allLogText().count(kFailure), before + 2);
}

class WithScreenSaver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORVALIS_SKIP_UNLESS(serviceBus.isConnected(), "a D-Bus session bus");
        // The object goes up before the name, so whoever finds the service also finds the object
        // behind it.
        ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake,
                                              QDBusConnection::ExportAllSlots));
        ORVALIS_SKIP_UNLESS(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")),
                            "a free screen-saver service name on the D-Bus session bus");
        registered = true;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when the name may belong to another
        // process.
        if (registered)
            serviceBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        // Drops the named connection, so the next test's connectToBus opens a new one instead of
        // getting this one back.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-screensaver"));
    FakeScreenSaver fake;
    bool registered = false;
};

TEST_F(WithScreenSaver, OneInhibitionAtATimeReleasedAtTheEnd)
{
    auto inhibitor = std::make_unique<DisplaySleepInhibitor>();
    QSignalSpy answered(inhibitor.get(), &DisplaySleepInhibitor::inhibitAnswered);
    inhibitor->inhibit(QStringLiteral("正在直播中"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered.count() == 1; }));
    EXPECT_TRUE(answered.last().first().toBool());
    EXPECT_EQ(fake.reasons, QList<QString>{QStringLiteral("正在直播中")});
    EXPECT_EQ(inhibitor->cookie(), 7u);

    // Renewal: the old cookie goes back before the new one is taken.
    inhibitor->inhibit(QStringLiteral("正在直播中"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered.count() == 2; }));
    EXPECT_EQ(fake.released, QList<quint32>{7});
    EXPECT_EQ(fake.held, QList<quint32>{8});
    EXPECT_EQ(inhibitor->cookie(), 8u);

    // Destroying the owner releases what it holds.
    inhibitor.reset();
    ASSERT_TRUE(TestEnv::waitFor([&] { return fake.held.isEmpty(); }));
    EXPECT_EQ(fake.released, (QList<quint32>{7, 8}));
}

TEST_F(WithScreenSaver, AReleaseBeforeTheAnswerGivesTheLateCookieBack)
{
    DisplaySleepInhibitor inhibitor;
    inhibitor.inhibit(QStringLiteral("正在直播中"));
    inhibitor.release(); // the answer has not come yet
    EXPECT_FALSE(inhibitor.isHeld());
    // The fake still grants cookie 7, and the inhibitor must hand it back on its own when the
    // answer arrives.
    ASSERT_TRUE(TestEnv::waitFor([&] { return fake.released.size() == 1; }));
    EXPECT_TRUE(fake.held.isEmpty());
    EXPECT_EQ(inhibitor.cookie(), 0u);
}

} // namespace

#include "display_sleep_inhibitor_test.moc"
