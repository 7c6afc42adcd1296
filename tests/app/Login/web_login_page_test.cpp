#include "../Shell/ShellTestKit.h"

#include "HttpFixture.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>

using namespace ShellTestKit;

namespace {

// The web login page in a real web view (in the helper program the login screen starts):
// the back office (an HTTP fixture on loopback) first tries to hand credentials to a foreign
// page, then finishes its sign-in by navigating to the credentials address.
class WebLogin : public ShellTest
{
protected:
    void SetUp() override
    {
        // The web engine runs without its sandbox and GPU in tests (as scripts/test.sh sets).
        if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(office.listen());
        qputenv("ORVALIS_WEB_HOST", office.url(QStringLiteral("/")).toString(QUrl::StripTrailingSlash).toUtf8());
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        qunsetenv("ORVALIS_WEB_HOST");
    }

    void servePage(const QString &script)
    {
        const QByteArray html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head>"
                                               "<body><p>扫码登录</p><script>%1</script></body></html>")
                                    .arg(script)
                                    .toUtf8();
        office.serve(QStringLiteral("/backend/"), HttpFixture::Response(200, html, "text/html; charset=utf-8"));
        office.serve(QStringLiteral("/backend/done"), HttpFixture::Response(200, "<html>loaded</html>", "text/html"));
    }

    HttpFixture office;
};

TEST_F(WebLogin, CredentialsAddressSignsInWithItsValuesAndForeignOnesAreIgnored)
{
    const QString good = office.url(QStringLiteral("/backend/done")).toString()
        + QStringLiteral("?from=mac&uID=2002&token=web-tok-1");
    const QString foreign = QStringLiteral("http://localhost:%1/backend/done?from=mac&uID=666&token=stolen")
                                .arg(office.port());
    servePage(QStringLiteral("location.href = '%1'; setTimeout(function () { location.href = '%2'; }, 300);")
                  .arg(foreign, good));
    showLogin();
    loginView()->openWebLogin();
    ASSERT_TRUE(loginView()->webView());
    EXPECT_TRUE(loginView()->webView()->isVisible());
    EXPECT_FALSE(login->window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Session")) >= 1; }, 30000));
    const QJsonObject first =
        service.requests(QStringLiteral("User.Post.Session")).first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(first.value(QStringLiteral("uID")).toString(), QStringLiteral("2002"));
    EXPECT_EQ(first.value(QStringLiteral("token")).toString(), QStringLiteral("web-tok-1"));
    // The answer's own credentials are confirmed next, and the sign-in goes on as usual.
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    for (const auto &request : service.requests(QStringLiteral("User.Post.Session")))
        EXPECT_NE(request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("uID")).toString(),
                  QStringLiteral("666"));
    // Neither credentials address was loaded.
    EXPECT_TRUE(office.requests(QStringLiteral("/backend/done")).isEmpty());
    EXPECT_FALSE(loginView()->webView()->isVisible());
}

TEST_F(WebLogin, CloseRequestDropsThePageFirstAndBackRestoresTheForm)
{
    servePage(QString());
    showLogin();
    loginView()->openWebLogin();
    ASSERT_TRUE(loginView()->webView());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !office.requests(QStringLiteral("/backend/")).isEmpty(); }, 30000));

    login->window()->close();
    EXPECT_TRUE(login->window()->isVisible());
    EXPECT_EQ(loginView()->webView(), nullptr);

    loginView()->wechatGoBack();
    EXPECT_FALSE(loginView()->backButton()->isVisible());
    EXPECT_TRUE(login->window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(loginView()->loginButton()->isVisible());
}

TEST_F(WebLogin, PageStaysOnTheBackOffice)
{
    HttpFixture elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.serve(QStringLiteral("/offer"), HttpFixture::Response(200, "<html>offer</html>", "text/html"));
    const QString after = office.url(QStringLiteral("/backend/after")).toString();
    office.serve(QStringLiteral("/backend/after"), HttpFixture::Response(200, "<html>after</html>", "text/html"));
    servePage(QStringLiteral("location.href = '%1'; setTimeout(function () { location.href = '%2'; }, 300);")
                  .arg(elsewhere.url(QStringLiteral("/offer")).toString(), after));
    showLogin();
    loginView()->openWebLogin();
    // The page's own next address loads; the other site's was refused before it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !office.requests(QStringLiteral("/backend/after")).isEmpty(); }, 30000));
    EXPECT_TRUE(elsewhere.requests(QStringLiteral("/offer")).isEmpty());
    EXPECT_TRUE(loginView()->webView()->isVisible());
}

TEST_F(WebLogin, OnePageServesEveryOpeningUntilACloseRequestDeletesIt)
{
    servePage(QString());
    showLogin();
    loginView()->openWebLogin();
    QPointer<ZebWebLoginView> first = loginView()->webView();
    QPointer<QPushButton> back = loginView()->backButton();
    ASSERT_TRUE(first);
    ASSERT_TRUE(TestEnv::waitFor([&] { return office.requests(QStringLiteral("/backend/")).size() == 1; }, 30000));

    loginView()->wechatGoBack();
    EXPECT_FALSE(first->isVisible());
    loginView()->openWebLogin();
    EXPECT_EQ(loginView()->webView(), first.data());
    EXPECT_EQ(loginView()->backButton(), back.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(loginView()->findChildren<ZebWebLoginView *>().size(), 1);

    login->window()->close();
    EXPECT_EQ(loginView()->webView(), nullptr);
    EXPECT_TRUE(TestEnv::waitFor([&] { return first.isNull(); }));
}

// What the helper program reports is decided again by the application: a stand-in helper
// reports an overlong line, credentials of another origin, credentials of the back office
// without "from=mac" and a line that is no address, before the back office's own credentials.
TEST_F(WebLogin, ReportsOfTheHelperAreCheckedAgain)
{
    const QString port = QString::number(office.port());
    const QStringList reports{
        QStringLiteral("credentials http://127.0.0.1:%1/backend/done?from=mac&uID=7&token=").arg(port)
            + QString(100000, QLatin1Char('x')),
        QStringLiteral("credentials http://localhost:%1/backend/done?from=mac&uID=666&token=stolen").arg(port),
        QStringLiteral("credentials http://127.0.0.1:%1/backend/done?uID=667&token=nofrom").arg(port),
        QStringLiteral("credentials ::not an address::"),
        QStringLiteral("signin http://127.0.0.1:%1/backend/done?from=mac&uID=668&token=verb").arg(port),
        QStringLiteral("credentials %1?from=mac&uID=2002&token=web-tok-1")
            .arg(office.url(QStringLiteral("/backend/done")).toString()),
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath(QStringLiteral("helper.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    for (const QString &line : reports)
        script.write("printf '%s\\n' '" + line.toUtf8() + "'\n");
    script.write("cat >/dev/null\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    qputenv("ORVALIS_WEB_LOGIN_PROGRAM", script.fileName().toUtf8());
    servePage(QString());
    showLogin();
    loginView()->openWebLogin();

    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Session")) >= 1; }, 30000));
    qunsetenv("ORVALIS_WEB_LOGIN_PROGRAM");
    const QJsonObject first =
        service.requests(QStringLiteral("User.Post.Session")).first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(first.value(QStringLiteral("uID")).toString(), QStringLiteral("2002"));
    EXPECT_EQ(first.value(QStringLiteral("token")).toString(), QStringLiteral("web-tok-1"));
    EXPECT_FALSE(loginView()->webView()->isVisible());
}

// The helper opens a page only over https, or plain http to a loopback host: any other address
// on its command line ends it at once (exit code 2) without loading anything.
TEST(WebLoginHelper, RefusesPageAddressesOutsideTheRule)
{
    for (const char *address : {"http://office.example/backend/", "ftp://127.0.0.1/backend/",
                                "https://user:secret@office.example/backend/", "file:///etc/hostname",
                                "http://127.0.0.1.office.example/backend/"}) {
        SCOPED_TRACE(address);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-web-login"),
                     {QString::fromLatin1(address)});
        const bool ended = helper.waitForFinished(30000);
        if (!ended) {
            helper.kill();
            helper.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the helper went on to load the page";
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 2);
        EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
    }
}

} // namespace
