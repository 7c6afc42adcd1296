#include "Login/ZebLogText.h"
#include "Login/ZebWebLoginNavigation.h"
#include "Shell/ZebWorkspace.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Kind = ZebWebLoginNavigation::Kind;

TEST(WebLoginNavigation, DecisionTable)
{
    const QUrl office(QStringLiteral("https://www.orvalis.example"));
    struct Case {
        const char *name;
        QString url;
        Kind kind;
        QString uID;
        QString token;
    };
    const QList<Case> cases{
        {"ordinary page", "https://www.orvalis.example/backend/#/login-phone?from=mac&scan=true&_=2", Kind::Allow, "", ""},
        {"sign-in site", "https://open.weixin.example/connect?appid=1", Kind::Allow, "", ""},
        {"sign-in site, host name case", "https://Open.Weixin.Example/qr", Kind::Allow, "", ""},
        {"blank page", "about:blank", Kind::Allow, "", ""},
        {"sign-in site over http", "http://open.weixin.example/connect?appid=1", Kind::CancelOffSite, "", ""},
        {"sub-domain of a sign-in site", "https://x.open.weixin.example/", Kind::CancelOffSite, "", ""},
        {"other site", "https://elsewhere.example/offer", Kind::CancelOffSite, "", ""},
        {"look-alike of the back office", "https://www.orvalis.example.evil.example/backend/", Kind::CancelOffSite, "", ""},
        {"back office on another port", "https://www.orvalis.example:8443/backend/", Kind::CancelOffSite, "", ""},
        {"local file", "file:///etc/passwd", Kind::CancelOffSite, "", ""},
        {"script address", "javascript:alert(1)", Kind::CancelOffSite, "", ""},
        {"data address", "data:text/html,<p>x</p>", Kind::CancelOffSite, "", ""},
        {"credentials without from=mac load normally", "https://www.orvalis.example/done?uID=1001&token=abc", Kind::Allow, "", ""},
        {"credentials in the query", "https://www.orvalis.example/done?from=mac&uID=1001&token=abc", Kind::SignIn,
         "1001", "abc"},
        {"credentials in the fragment", "https://www.orvalis.example/backend/#/ok?from=mac&uID=1001&token=t-9", Kind::SignIn,
         "1001", "t-9"},
        {"keys in any order", "https://www.orvalis.example/done?token=abc&uID=1001&from=mac", Kind::SignIn, "1001", "abc"},
        {"extra keys stay out of the token", "https://www.orvalis.example/done?from=mac&uID=1001&token=abc&_=5",
         Kind::SignIn, "1001", "abc"},
        {"percent-encoded token", "https://www.orvalis.example/done?from=mac&uID=1001&token=a%2Bb%3D", Kind::SignIn,
         "1001", "a+b="},
        {"host name case", "https://WWW.Orvalis.Example/done?from=mac&uID=7&token=x", Kind::SignIn, "7", "x"},
        {"foreign host", "https://evil.example/done?from=mac&uID=1001&token=abc", Kind::CancelForeign, "", ""},
        {"look-alike host", "https://www.orvalis.example.evil.example/?from=mac&uID=1&token=a", Kind::CancelForeign, "", ""},
        {"plain http of the back office", "http://www.orvalis.example/done?from=mac&uID=1001&token=abc", Kind::CancelForeign, "", ""},
        {"other port", "https://www.orvalis.example:8443/done?from=mac&uID=1001&token=abc", Kind::CancelForeign, "", ""},
        {"empty uID", "https://www.orvalis.example/done?from=mac&uID=&token=abc", Kind::CancelMalformed, "", ""},
        {"empty token", "https://www.orvalis.example/done?from=mac&uID=1001&token=", Kind::CancelMalformed, "", ""},
        {"uID not digits", "https://www.orvalis.example/done?from=mac&uID=10a1&token=abc", Kind::CancelMalformed, "", ""},
        {"two uIDs", "https://www.orvalis.example/done?from=mac&uID=1&uID=2&token=abc", Kind::CancelMalformed, "", ""},
        {"two tokens", "https://www.orvalis.example/done?from=mac&uID=1&token=a&token=b", Kind::CancelMalformed, "", ""},
        {"from=mac only inside another value", "https://www.orvalis.example/done?x=from=mac&uID=1&token=a",
         Kind::CancelMalformed, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZebWebLoginNavigation d =
            ZebWebLoginNavigation::decide(QUrl(c.url, QUrl::StrictMode), office, {QStringLiteral("open.weixin.example")});
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.uID, c.uID);
        EXPECT_EQ(d.token, c.token);
    }
    EXPECT_EQ(ZebWebLoginNavigation::decide(QUrl(), office).kind, Kind::Allow);
}

TEST(WebLoginNavigation, LoopbackBackOfficeIsTrustedOnlyOnItsOwnPort)
{
    const QUrl office(QStringLiteral("http://127.0.0.1:8123"));
    EXPECT_EQ(ZebWebLoginNavigation::decide(QUrl(QStringLiteral("http://127.0.0.1:8123/d?from=mac&uID=5&token=q")), office).kind,
              Kind::SignIn);
    EXPECT_EQ(ZebWebLoginNavigation::decide(QUrl(QStringLiteral("http://127.0.0.1:9999/d?from=mac&uID=5&token=q")), office).kind,
              Kind::CancelForeign);
}

TEST(Workspace, OpensOnlyHttpsAddressesAndHttpToThisMachine)
{
    QList<QUrl> opened;
    ZebWorkspace::setOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://www.orvalis.example/backend/#/register", true},
        {"http://127.0.0.1:8123/backend/", true},
        {"http://localhost:8123/backend/", true},
        {"http://www.orvalis.example/backend/", false},
        {"https://user:secret@www.orvalis.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example/x", false},
        {"smb://share.example/x", false},
        {"not an address", false},
    };
    for (const auto &c : cases) {
        opened.clear();
        EXPECT_EQ(ZebWorkspace::openURL(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
    ZebWorkspace::setOpener({});
}

TEST(LogText, PhonesAreMaskedAndTokensLeftOut)
{
    EXPECT_EQ(ZebLogText::maskedPhone(QStringLiteral("13800138000")), QStringLiteral("138****8000"));
    EXPECT_EQ(ZebLogText::maskedPhone(QStringLiteral("1380013")), QStringLiteral("1****13"));
    EXPECT_EQ(ZebLogText::maskedPhone(QStringLiteral("12")), QStringLiteral("****2"));
    EXPECT_EQ(ZebLogText::maskedPhone(QString()), QString());

    const QVariantMap answer{
        {QStringLiteral("C"), QStringLiteral("User.Post.Session")},
        {QStringLiteral("v"),
         QVariantMap{{QStringLiteral("ret"), 0},
                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("uID"), QStringLiteral("1001")},
                                                          {QStringLiteral("token"), QStringLiteral("tok-secret")},
                                                          {QStringLiteral("phone"), QStringLiteral("13800138000")},
                                                          {QStringLiteral("list"),
                                                           QVariantList{QVariantMap{{QStringLiteral("Token"), QStringLiteral("x-secret")}}}}}}}},
    };
    const QString text = ZebLogText::loggableAnswer(answer);
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("13800138000")));
    EXPECT_TRUE(text.contains(QStringLiteral("138****8000")));
    EXPECT_TRUE(text.contains(QStringLiteral("1001")));
    EXPECT_FALSE(QJsonDocument::fromJson(text.toUtf8()).isNull());
}

} // namespace
