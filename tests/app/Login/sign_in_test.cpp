/*
 * Signs in through the login window against a fake course service and checks the requests sent,
 * the tips shown, the stored user and what is written to settings, credential store and log. A
 * successful run goes from the form to the login request, on to the session request with the token
 * received, if need be to logging out another device, and then to the main window. Tests that end
 * early check that no user stays stored and the main window does not come. The table tests reuse
 * one login window for their cases, so they reset the service's records before each click. Where
 * nothing is supposed to happen, the tests first let timers, requests or store answers run out and
 * then count.
 */
#include "../Shell/ShellTestKit.h"

#include "Kit/AlertQueue.h"
#include "Common/ZNCommonTools.h"
#include "Log/ZNFileLog.h"
#include "WebSocketMgr/ZNRequestItem.h"
#include "Kit/ZebLoadingView.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>

using namespace ShellTestKit;

namespace {

// Extends ShellTest with short cuts for the form, the loading overlay, the tip and the log, so the
// tests can speak of what a person sees.
class SignIn : public ShellTest
{
protected:
    // Log lines reach the file log through its message handler, as the application routes them.
    void SetUp() override
    {
        // Installed before the base set-up and removed after the base tear-down, so lines logged
        // while the application objects come up or go down reach the file log too.
        ZNFileLog::installMessageHandler(ZNFileLog::standard());
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        ZNFileLog::removeMessageHandler();
    }

    // Uses typeInto() rather than setText(), so the editing rules of the fields, such as dropping
    // blanks and looking up a remembered password, run as they do for a person.
    void fillPasswordForm(const QString &phone = kPhone, const QString &password = kPassword)
    {
        showLogin();
        typeInto(loginView()->textField1(), phone);
        typeInto(loginView()->textField2(), password);
    }

    void clickLogin() { QTest::mouseClick(loginView()->loginButton(), Qt::LeftButton); }

    bool overlayVisible()
    {
        // An overlay can outlive its use for a moment, so visibility decides and not mere
        // presence. Only direct children count, which leaves out loading views nested in other
        // widgets.
        for (auto *overlay : loginView()->findChildren<ZebLoadingView *>(Qt::FindDirectChildrenOnly)) {
            if (overlay->isVisible())
                return true;
        }
        return false;
    }

    // A hidden label can still hold its last text. Returning an empty string for it keeps a past
    // tip from being taken for a current one.
    QString tip() { return loginView()->tipsLabel()->isVisible() ? loginView()->tipsLabel()->text() : QString(); }

    // Every log line written so far.
    static QByteArray logText()
    {
        // Brings the file up to date first; a check that something is absent from the log would
        // mean little if lines were still waiting to be written.
        ZNFileLog::standard().synchronizeFile();
        QByteArray all;
        const QDir dir(ZNFileLog::standard().logDirPath());
        // Reads all files of the log directory, since the text sought may be in any one of them. A
        // file that cannot be opened adds nothing.
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

TEST_F(SignIn, PasswordSignInSendsOnlyTheDigestAndReachesTheMainWindow)
{
    // Blanks and hyphens typed with the number are dropped.
    fillPasswordForm(QStringLiteral("138 0013-8000"));
    // "138 0013-8000" becomes 13800138000, the 11 digits that are also sent and stored.
    EXPECT_EQ(loginView()->textField1()->text(), kPhone);
    clickLogin();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));

    const auto logins = service.requests(QStringLiteral("User.Post.Login"));
    ASSERT_EQ(logins.size(), 1);
    const QJsonObject v = logins.first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(v.value(QStringLiteral("phone")).toString(), kPhone);
    EXPECT_EQ(v.value(QStringLiteral("pwd")).toString(), ZNCommonTools::md5HexDigest(kPassword));
    // Searches the raw text of the request, so the password would be noticed in any field and not
    // just in "pwd".
    EXPECT_FALSE(logins.first().text.contains(kPassword));

    const auto sessions = service.requests(QStringLiteral("User.Post.Session"));
    // More than one session request is allowed. The first must carry the user ID and the token
    // that the login answer gave.
    ASSERT_GE(sessions.size(), 1);
    const QJsonObject sv = sessions.first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(sv.value(QStringLiteral("uID")).toString(), kUID);
    EXPECT_EQ(sv.value(QStringLiteral("token")).toString(), kToken);

    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uID, kUID);
    // The login window is hidden and not thrown away; signing out shows it again.
    EXPECT_FALSE(login->window()->isVisible());
    EXPECT_TRUE(delegate->windowControllerOf(WCType::main)->window()->isVisible());

    // The last phone goes to the user defaults; the password only to the credential store.
    QSettings settings;
    EXPECT_EQ(settings.value(ZebLoginViewController::lastLoginPhone).toString(), kPhone);
    EXPECT_EQ(credentialStore()->value(ZebLoginViewController::rememberedPasswordKey(kPhone)), kPassword);
    // Goes through all stored keys, so a password saved under an unexpected name is found too.
    for (const QString &key : settings.allKeys())
        EXPECT_NE(settings.value(key).toString(), kPassword) << qPrintable(key);

    // The log names the sign-in with a masked number and never holds a secret.
    const QByteArray log = logText();
    // The mask keeps the first three and the last four digits: 13800138000 is logged as
    // 138****8000.
    EXPECT_TRUE(log.contains(QStringLiteral("密码登录: 138****8000").toUtf8()));
    EXPECT_FALSE(log.contains(kPhone.toUtf8()));
    EXPECT_FALSE(log.contains(kPassword.toUtf8()));
    // The digest is what the service accepts as the password, so it counts as a secret just like
    // the password and the token.
    EXPECT_FALSE(log.contains(ZNCommonTools::md5HexDigest(kPassword).toUtf8()));
    EXPECT_FALSE(log.contains(kToken.toUtf8()));
}

TEST_F(SignIn, OneClickWhileTheConnectionIsClosedSendsExactlyOnce)
{
    ZebLoginViewController::Timings t = ZebLoginViewController::timings();
    // How long the screen holds a sign-in back while the connection is closed. 300 ms leaves time
    // to reopen it below and is still short enough to wait out.
    t.socketWaitMs = 300;
    ZebLoginViewController::setTimings(t);
    fillPasswordForm();
    ZNWebSocketMgr::standard().close();
    // Closing alone is not enough, as a reconnect could succeed before the clicks. Refusing
    // connections holds the screen in its waiting state.
    service.setRefuseConnections(true);

    clickLogin();
    clickLogin(); // a second click while waiting adds nothing
    EXPECT_TRUE(loginView()->isWaitingSocket());
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), 0);

    // The connection opens before the wait ends: the request goes out then.
    service.setRefuseConnections(false);
    // Reconnects explicitly, so the opening does not depend on when the manager would try again by
    // itself.
    ZNWebSocketMgr::standard().reconnect();
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Login")) == 1; }));
    EXPECT_FALSE(loginView()->isWaitingSocket());
    // ... and not again when the wait runs out.
    TestEnv::waitPast(t.socketWaitMs);
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), 1);
    EXPECT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
}

TEST_F(SignIn, TimeOutRemovesTheOverlayAndShowsThePrompt)
{
    service.setAnswer(QStringLiteral("User.Post.Login"), noAnswer());
    // Shortened before the click, so the unanswered login request runs into it.
    timings.requestTimeoutMs = 300;
    ZNWebSocketMgr::standard().setTimings(timings);
    fillPasswordForm();
    clickLogin();
    // Seeing the overlay appear first gives the later check of its absence a meaning.
    EXPECT_TRUE(TestEnv::waitFor([&] { return overlayVisible(); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return tip() == TimeOutPrompt; }));
    EXPECT_TRUE(loginView()->tipsLabel()->styleSheet().contains(ZebLoginViewController::kErrorTipColor));
    // The overlay goes on a later turn of the event loop than the tip comes.
    EXPECT_TRUE(TestEnv::waitFor([&] { return !overlayVisible(); }));
    EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_FALSE(mainIsCurrent());
}

TEST_F(SignIn, FormChecksAndAnswersGiveTheirTips)
{
    // One set of input. An empty loginAnswer marks input that the form itself turns down, which
    // goes with an expected count of 0 login requests.
    struct Case {
        const char *name;
        QString phone;
        QString password;
        std::optional<FakeCourseService::Answer> loginAnswer;
        QString expectedTip;
        int expectedLogins;
    };
    // Ten digits and five characters each fall one short of what the form accepts. Of the answers,
    // code 1 is a refusal, a message with code 0 is shown as it stands, and a user ID without a
    // token is reported as an abnormal sign-in.
    const QList<Case> cases{
        {"short phone", QStringLiteral("1380013800"), kPassword, std::nullopt, QStringLiteral("请输入正确的手机号码"), 0},
        {"5-character password", kPhone, QStringLiteral("12345"), std::nullopt, QStringLiteral("请输入正确的密码"), 0},
        {"refused", kPhone, kPassword, answerWith(QJsonObject(), 1), QStringLiteral("您的账号或密码不正确。"), 1},
        {"service error text", kPhone, kPassword, answerWith(QJsonObject(), 0, QStringLiteral("账号已冻结")),
         QStringLiteral("账号已冻结"), 1},
        {"no token", kPhone, kPassword, answerWith(QJsonObject{{QStringLiteral("uID"), kUID}}),
         QStringLiteral("登录异常，请重试。"), 1},
    };
    showLogin();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the request count below belong to this case alone.
        service.clearRecords();
        if (c.loginAnswer)
            service.setAnswer(QStringLiteral("User.Post.Login"), *c.loginAnswer);
        loginView()->textField1()->setText(c.phone);
        loginView()->textField2()->setText(c.password);
        // The fields are set by code and not typed, so the button's state is refreshed by hand; a
        // disabled button ignores the click.
        loginView()->refreshLoginButton();
        clickLogin();
        // All five tips differ, so the awaited text cannot be one left over from the case before.
        EXPECT_TRUE(TestEnv::waitFor([&] { return tip() == c.expectedTip; })) << qPrintable(tip());
        EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), c.expectedLogins);
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    }
}

// A sign-in answer the application cannot read is the service's fault: the teacher is told
// so, and not that the password is wrong (which would have them retype a right one). Only a
// readable refusal says the password is wrong.
TEST_F(SignIn, AnUnreadableAnswerIsTheServicesFaultAndOnlyARefusalSaysThePasswordIsWrong)
{
    // An answer whose "v" holds `v` over the usual ret 0 and data {}.
    const auto answerOf = [](const QJsonObject &v) {
        FakeCourseService::Answer a;
        // Entries in "more" take the place of the usual ones, so a "ret" given here is what the
        // application reads as the result code.
        a.more = v;
        return a;
    };
    // An answer without "data" (an undefined value leaves its key out).
    const auto withoutData = [](FakeCourseService::Answer a) {
        a.data = QJsonValue(QJsonValue::Undefined);
        return a;
    };
    const QString wrongPassword = QStringLiteral("您的账号或密码不正确。");
    const QString wrongCode = QStringLiteral("您的账号或验证码不正确。");
    // One answer to the login request, the mode it is sent in and the tip it must give. The mode
    // matters because a refusal is worded differently for a password and for a code.
    struct Case {
        const char *name;
        LoginTyp mode;
        FakeCourseService::Answer answer;
        QString expectedTip;
    };
    // The result code has to be a whole number, but may come as text: "20001" is read and counts
    // as a refusal. "abc", 0.5, null, true and 1e300, far beyond the 9.2e18 or so that 64 bits
    // hold, are not readable and give the time-out prompt. Success also needs "data" to be an
    // object, so a missing value, a list, a text and null end the same way.
    const QList<Case> cases{
        {"code a word", LoginTyp::password, answerOf({{QStringLiteral("ret"), QStringLiteral("abc")}}), TimeOutPrompt},
        {"code a fraction", LoginTyp::password, answerOf({{QStringLiteral("ret"), 0.5}}), TimeOutPrompt},
        {"code null", LoginTyp::password, answerOf({{QStringLiteral("ret"), QJsonValue::Null}}), TimeOutPrompt},
        {"code beyond 64 bits", LoginTyp::password, answerOf({{QStringLiteral("ret"), 1e300}}), TimeOutPrompt},
        {"code unreadable in code mode", LoginTyp::code, answerOf({{QStringLiteral("ret"), true}}), TimeOutPrompt},
        {"code unreadable and no data", LoginTyp::password,
         withoutData(answerOf({{QStringLiteral("ret"), QStringLiteral("")}})), TimeOutPrompt},
        {"success without data", LoginTyp::password, withoutData(answerWith(QJsonObject())), TimeOutPrompt},
        {"data a list", LoginTyp::password, answerWith(QJsonArray{kUID, kToken}), TimeOutPrompt},
        {"data a text", LoginTyp::password, answerWith(QStringLiteral("ok")), TimeOutPrompt},
        {"data null", LoginTyp::password, answerWith(QJsonValue::Null), TimeOutPrompt},
        {"wrong password", LoginTyp::password, answerWith(QJsonObject(), 1), wrongPassword},
        {"wrong password, code as text", LoginTyp::password, answerOf({{QStringLiteral("ret"), QStringLiteral("20001")}}),
         wrongPassword},
        {"wrong code", LoginTyp::code, answerWith(QJsonObject(), 1), wrongCode},
    };
    showLogin();
    typeInto(loginView()->textField1(), kPhone);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The button toggles between the two modes, so it is used only when the mode has to
        // change. The assertion after it confirms where the screen ended up.
        if (loginView()->loginType() != c.mode)
            loginView()->changeLoginTypeButtonOnClicked();
        ASSERT_EQ(loginView()->loginType(), c.mode);
        if (c.mode == LoginTyp::password)
            loginView()->textField2()->setText(kPassword);
        else
            loginView()->textField3()->setText(QStringLiteral("6789"));
        loginView()->refreshLoginButton();
        service.clearRecords();
        service.setAnswer(QStringLiteral("User.Post.Login"), c.answer);
        // Neighbouring cases expect the same tip. Hiding the label makes the wait below see the
        // new one and not the one already there.
        loginView()->tipsLabel()->hide();
        clickLogin();
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Login")) == 1; }));
        // The overlay goes later than the tip, so both are awaited; otherwise the next case could
        // click while it still covers the form.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !tip().isEmpty() && !overlayVisible(); }));
        EXPECT_EQ(tip(), c.expectedTip);
        // No session request means that the sign-in stopped at the login answer.
        EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Session")), 0);
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
        EXPECT_FALSE(mainIsCurrent());
    }
}

// The memory store answers in the order it was asked: once a read asked now has its
// answer, every read the screen asked before has been answered too.
void waitForStoreAnswers()
{
    // The context and the flag both live on this stack frame, and the function stays in it until
    // the callback has set the flag or the wait has failed.
    QObject context;
    bool answered = false;
    // The value found under the key does not matter: a read of a missing entry is answered too,
    // with an empty optional.
    credentialStore()->read(QStringLiteral("unused"), &context, [&](const std::optional<QString> &) { answered = true; });
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(TestEnv::waitFor([&] { return answered; }));
}

TEST_F(SignIn, EditingFiltersTheFieldsAndFillsTheRememberedPassword)
{
    // Written before the screen is shown, so the entry is there when the typed number sets off the
    // lookup.
    credentialStore()->write(ZebLoginViewController::rememberedPasswordKey(kPhone), QStringLiteral("remembered1"));
    showLogin();
    ZebTextField *phone = loginView()->textField1();
    ZebSecureTextField *password = loginView()->textField2();

    typeInto(phone, QStringLiteral("138-0013 80009999"));
    EXPECT_EQ(phone->text(), kPhone); // digits only, the first 11
    EXPECT_TRUE(TestEnv::waitFor([&] { return password->text() == QStringLiteral("remembered1"); }))
        << "filled when the credential store answers";

    // With a password already typed nothing is filled in, also when it is typed while the
    // store is still answering.
    phone->clear();
    // Filled in before the number is complete, so the field is already in use when the lookup
    // would begin.
    password->setText(QStringLiteral("typed-pw"));
    typeInto(phone, kPhone);
    waitForStoreAnswers();
    EXPECT_EQ(password->text(), QStringLiteral("typed-pw"));
    phone->clear();
    password->clear();
    typeInto(phone, kPhone);
    // Follows the number without a wait. Whether the field is empty has to be judged when the
    // answer comes, not just when the question is asked.
    typeInto(password, QStringLiteral("x"));
    waitForStoreAnswers();
    EXPECT_EQ(password->text(), QStringLiteral("x"));

    password->clear();
    typeInto(password, QStringLiteral("0123456789abcdefXYZ"));
    // The input has 19 characters and the field keeps the first 16, so "XYZ" is dropped.
    EXPECT_EQ(password->text(), QStringLiteral("0123456789abcdef"));

    // Another number has nothing remembered.
    phone->clear();
    password->clear();
    typeInto(phone, QStringLiteral("13900139000"));
    // An empty field right after typing would prove nothing; the store has to have answered first.
    waitForStoreAnswers();
    EXPECT_TRUE(password->text().isEmpty());
    credentialStore()->remove(ZebLoginViewController::rememberedPasswordKey(kPhone));
}

TEST_F(SignIn, ReturnMovesToTheEmptyFieldAndSignsInWhenAllAreFilled)
{
    showLogin();
    // With nothing filled in, Return sends no request.
    QTest::keyClick(loginView()->textField1(), Qt::Key_Return);
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), 0);
    typeInto(loginView()->textField1(), kPhone);
    QTest::keyClick(loginView()->textField1(), Qt::Key_Return);
    // Accepts either sign of focus, that of the field itself or that of the application.
    EXPECT_TRUE(loginView()->textField2()->hasFocus() || QApplication::focusWidget() == loginView()->textField2());
    typeInto(loginView()->textField2(), kPassword);
    QTest::keyClick(loginView()->textField2(), Qt::Key_Return);
    EXPECT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    // Return in the last empty field signs in, and does so once.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Login")), 1);
}

TEST_F(SignIn, CodeModeSendsTheCode)
{
    showLogin();
    loginView()->changeLoginTypeButtonOnClicked();
    EXPECT_EQ(loginView()->loginType(), LoginTyp::code);
    EXPECT_FALSE(loginView()->textField2()->isVisible());
    EXPECT_TRUE(loginView()->getCodeButton()->isVisible());
    typeInto(loginView()->textField1(), kPhone);
    // Two clicks in a row are meant to give two requests; asking for a code again is not held back
    // here, unlike a second click on the sign-in button.
    QTest::mouseClick(loginView()->getCodeButton(), Qt::LeftButton);
    QTest::mouseClick(loginView()->getCodeButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Pauth")) == 2; }));
    EXPECT_TRUE(TestEnv::waitFor([&] { return tip() == QStringLiteral("验证码已发送"); }));
    // A sent code is good news: not in the error colour, not logged as a failed sign-in.
    EXPECT_TRUE(loginView()->tipsLabel()->styleSheet().contains(ZebLoginViewController::kNoticeTipColor));
    // Taken after the tip is visible, so the line that goes with it is in the log when the two
    // checks read it.
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("提示: 验证码已发送"));
    EXPECT_FALSE(log.contains("登录失败: 验证码已发送"));
    typeInto(loginView()->textField3(), QStringLiteral("6789"));
    clickLogin();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    const QJsonObject v =
        service.requests(QStringLiteral("User.Post.Login")).first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(v.value(QStringLiteral("scode")).toString(), QStringLiteral("6789"));
    // The code takes the place of the digest; the key is left out altogether rather than sent
    // empty.
    EXPECT_FALSE(v.contains(QStringLiteral("pwd")));
    // A code sign-in remembers no password.
    EXPECT_FALSE(credentialStore()->value(ZebLoginViewController::rememberedPasswordKey(kPhone)));
}

TEST_F(SignIn, OtherDeviceLiveAndCancelLeavesNoStoredUser)
{
    // With both flags true, the session tells of another device that is live, and the sign-in
    // stops to ask. The retry test further down passes false for the last flag and gets to the
    // logout request without a question.
    service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson(QStringLiteral("42"), true, true)));
    fillPasswordForm();
    clickLogin();
    ASSERT_TRUE(TestEnv::waitFor([] {
        return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible();
    }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("登录确认"));
    QPushButton *cancel = dialogButton(QStringLiteral("取消"));
    ASSERT_TRUE(cancel);
    cancel->click();
    // The answer to the question comes after the session has been read, so cancelling must not
    // leave that user stored behind the login window.
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZNUserInfoMgr::getInstance().isLogined(); }));
    EXPECT_FALSE(mainIsCurrent());
    EXPECT_TRUE(login->window()->isVisible());
    // Cancelling leaves the other device alone.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Logoutother")), 0);
}

TEST_F(SignIn, OtherDeviceLiveAndContinueLogsItOutAndGoesOn)
{
    service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson(QStringLiteral("42"), true, true)));
    fillPasswordForm();
    clickLogin();
    ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("继续登录")) != nullptr; }));
    dialogButton(QStringLiteral("继续登录"))->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    // A first successful answer ends the matter, so no further try follows.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Logoutother")), 1);
}

TEST_F(SignIn, OtherDeviceLogoutFailuresAndTimeOutEndTheSignIn)
{
    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
        // Counts the first try and the repeats: a refusal gives 1 + 3 = 4 requests, while a
        // time-out is not repeated and gives 1.
        int expectedRequests;
        // An empty text means that the tip is not checked for this case.
        QString expectedTip;
    };
    const QList<Case> cases{
        // At most 3 more tries, then a tip and the sign-in stops.
        {"refused every time", answerWith(QJsonObject(), 1), 1 + ZebLoginViewController::kOtherDeviceLogoutRetries,
         QStringLiteral("下线其他设备失败，请稍后重试")},
        // A time-out does not leave a half-signed-in user behind the login screen.
        {"no answer", noAnswer(), 1, QString()},
    };
    // The kit's request time-out, not a shorter one: the sign-in's answered requests must not
    // time out on a busy machine.
    service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson(QStringLiteral("42"), true, false)));
    showLogin();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        service.setAnswer(QStringLiteral("User.Post.Logoutother"), c.answer);
        loginView()->textField1()->setText(kPhone);
        loginView()->textField2()->setText(kPassword);
        loginView()->refreshLoginButton();
        clickLogin();
        // The count alone would be reached while the last answer is still on its way. No pending
        // request and no stored user show that the sign-in has really ended.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return service.requestCount(QStringLiteral("User.Post.Logoutother")) == c.expectedRequests
                && ZNWebSocketMgr::standard().pendingRequestCount() == 0 && !ZNUserInfoMgr::getInstance().isLogined();
        }));
        waitForStoreAnswers();
        // Counted again after the wait, so one try too many would show.
        EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Logoutother")), c.expectedRequests);
        EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
        EXPECT_FALSE(mainIsCurrent());
        if (!c.expectedTip.isEmpty()) {
            EXPECT_EQ(tip(), c.expectedTip);
        }
    }
}

TEST_F(SignIn, UserWithoutClassroomStillReachesTheMainWindow)
{
    // A classroom ID of "0" stands for a user who has no classroom; this must not hold up the
    // sign-in.
    service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson(QStringLiteral("0"))));
    fillPasswordForm();
    clickLogin();
    EXPECT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    EXPECT_TRUE(ZNUserInfoMgr::getInstance().isLogined());
}

TEST_F(SignIn, NotRegisteredAnswerOffersWebLoginAndRegistration)
{
    QList<QUrl> opened;
    // Replaces the step that hands an address to the system, so no browser starts; the address is
    // kept for the check, and true reports it as opened.
    ZebWorkspace::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    // The code is 0 and the text alone says that the number is not registered. This leads to a
    // dialog with choices, whereas another text with code 0 is just shown as a tip.
    service.setAnswer(QStringLiteral("User.Post.Login"),
                      answerWith(QJsonObject(), 0, QStringLiteral("该手机号未注册")));
    fillPasswordForm();
    clickLogin();
    ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("手机号注册")) != nullptr; }));
    dialogButton(QStringLiteral("手机号注册"))->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(), ZebWorkspace::registerUrl());
    EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    // The opener writes to the local list, so it is taken out again before that list goes away.
    ZebWorkspace::setOpener({});
}

} // namespace
