// A signed-in user quits and starts again, with the real Secret Service as the credential
// store: the second start must reach the main window with the restored user. Once with the
// application's objects made and torn down in this process in the program's own order, and
// once with the built program itself.
#include "ShellTestKit.h"

#include "Shell/SharedObjects.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

using namespace ShellTestKit;

namespace {

// The program's own keychain service name: the program started below reads what the
// in-process sign-in stored.
const QString kKeychainService = QStringLiteral("Orvalis");

class Restart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeychainCredentialStore probe(kKeychainService, 5000);
        QObject context;
        std::optional<bool> works;
        probe.probe(&context, [&](bool ok) { works = ok; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return works.has_value(); }));
        ORVALIS_SKIP_UNLESS(*works, "a Secret Service on the D-Bus session bus");

        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        qputenv("ORVALIS_SERVICE_URL", service.url().toUtf8());
        qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
        qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        QSettings().clear();
        service.setAnswer(QStringLiteral("User.Post.Login"),
                          answerWith(QJsonObject{{QStringLiteral("uID"), kUID}, {QStringLiteral("token"), kToken}}));
        service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson()));
        service.setAnswer(QStringLiteral("Course.Room.Info"),
                          answerWith(QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                                 {QStringLiteral("title"), QStringLiteral("星光课堂")}}));
        ZebLoginViewController::Timings t;
        t.socketWaitMs = 20000;
        ZebLoginViewController::setTimings(t);
    }

    void TearDown() override
    {
        // Nothing of this test stays in the keyring.
        KeychainCredentialStore store(kKeychainService);
        store.remove(ZNUserInfoMgr::kTokenKey);
        store.remove(ZebLoginViewController::rememberedPasswordKey(kPhone));
        QObject context;
        bool settled = false;
        store.whenSettled(&context, [&](bool) { settled = true; });
        TestEnv::waitFor([&] { return settled; });
    }

    static SharedObjects::Options keychainOptions()
    {
        SharedObjects::Options options;
        options.credentialStore = std::make_shared<KeychainCredentialStore>(kKeychainService);
        return options;
    }

    static bool mainIsCurrent(const SharedObjects &objects)
    {
        AppDelegate *delegate = objects.delegate();
        return delegate && delegate->windowController()
               && delegate->windowController() == delegate->windowControllerOf(WCType::main)
               && delegate->windowController()->window()->isVisible();
    }

    // The first start of a new user: signs in through the login window, then quits the way
    // the program does (credentials settled, objects torn down).
    void signInAndQuit()
    {
        SharedObjects objects(keychainOptions());
        objects.launch();
        ZebLoginViewController *view = objects.loginWindow()->loginViewController();
        ASSERT_TRUE(TestEnv::waitFor([&] { return objects.users().isRestoring() == false; }));
        ASSERT_FALSE(objects.users().isLogined());
        view->textField1()->setText(kPhone);
        view->textField2()->setText(kPassword);
        view->refreshLoginButton();
        QTest::mouseClick(view->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(objects); }));
        bool settled = false;
        objects.whenCredentialsSettled([&] { settled = true; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return settled; }));
    }

    FakeCourseService service;
};

} // namespace

TEST_F(Restart, SecondStartInProcessReachesTheMainWindowWithTheRestoredUser)
{
    signInAndQuit();
    const QByteArray file = QFile(TestEnv::dataDir() + QStringLiteral("/userInfo/userInfo.plist")).exists()
                                ? QByteArray("present")
                                : QByteArray();
    ASSERT_FALSE(file.isEmpty()) << "the first start saved the user";

    SharedObjects objects(keychainOptions());
    objects.launch();
    EXPECT_TRUE(objects.users().isRestoring()) << "the keychain answers later, never within the start";
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(objects); }, 60000));
    const auto user = objects.users().userInfo();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uID, kUID);
    EXPECT_EQ(user->token, kToken) << "the token came back from the keychain";
    // The restored session is refreshed with the restored token.
    EXPECT_TRUE(TestEnv::waitFor([&] {
        for (const auto &request : service.requests(QStringLiteral("User.Post.Session"))) {
            if (request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("token")) == kToken)
                return true;
        }
        return false;
    }));
}

TEST_F(Restart, BuiltProgramShowsTheMainWindowOnTheStartAfterASignIn)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalis");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the Orvalis program is not built";

    // Runs the program until it reports the first painting of `window`; false when it does not
    // within a generous deadline (or ends first).
    auto startAndWaitFor = [&](const QString &window) {
        QProcess orvalis;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVALIS_REPORT_WINDOWS"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        orvalis.setProcessEnvironment(env);
        orvalis.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        orvalis.start(program, {});
        const QByteArray expected = "orvalis: window shown " + window.toUtf8();
        QByteArray out;
        const bool shown = TestEnv::waitFor(
            [&] {
                out += orvalis.readAllStandardOutput();
                return out.contains(expected) || orvalis.state() == QProcess::NotRunning;
            },
            60000);
        const bool ok = shown && out.contains(expected);
        orvalis.terminate();
        if (!orvalis.waitForFinished(10000))
            orvalis.kill();
        orvalis.waitForFinished(10000);
        EXPECT_TRUE(ok) << "program output: " << out.constData();
        return ok;
    };

    // A new user's first start shows the login window.
    ASSERT_TRUE(startAndWaitFor(QStringLiteral("ZebLoginViewController")));
    signInAndQuit();
    EXPECT_TRUE(startAndWaitFor(QStringLiteral("ZebMainViewController")));
}
