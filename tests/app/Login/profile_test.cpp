/*
 * Drives the profile page through a real sign-in against a fake course service and checks what the
 * page shows, what it sends and what the stored user holds afterwards. Each test that changes
 * something first scripts the service's answers by command name, then works the page or its
 * dialogs, then waits for the visible result before it reads the recorded requests. The handlers
 * for a change and for the session share one value, so a session read after the change agrees with
 * it. Waiting for the sign-in's own late answers comes before counting notifications or shortening
 * time-outs, because those answers would otherwise disturb the result. The last test covers the
 * look of the login window.
 */
#include "../Shell/ShellTestKit.h"

#include "../ScreenshotCheck.h"

#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Main/ZebMainViewController.h"
#include "Kit/ZebToastView.h"
#include "Login/ZebUserinfoViewController.h"

#include <QImage>
#include <QProgressBar>

using namespace ShellTestKit;

namespace {

// Adds the way to the profile page to ShellTest, which supplies the fake service, the delegate,
// the login controller and the timings used below.
class Profile : public ShellTest
{
protected:
    // Signs in through the password form and shows the profile page.
    ZebUserinfoViewController *signInAndShowProfile()
    {
        showLogin();
        typeInto(loginView()->textField1(), kPhone);
        typeInto(loginView()->textField2(), kPassword);
        QTest::mouseClick(loginView()->loginButton(), Qt::LeftButton);
        // The helper returns a pointer, and googletest's ASSERT macros need a void function, so
        // failure is reported as null. Callers assert on the result before they use the page.
        if (!TestEnv::waitFor([&] { return mainIsCurrent(); }))
            return nullptr;
        auto *mainController = qobject_cast<ZebMainWindowController *>(delegate->windowControllerOf(WCType::main));
        ZebMainViewController *content = mainController->mainViewController();
        content->showDetail(content->userVC());
        return content->userVC();
    }

    // Finds an open dialog by its class name, since the page hands out no pointer to the panel it
    // shows. Hidden top-level windows are skipped, so a closed panel that is not yet deleted is
    // not taken for a new one; null means none is showing.
    static QDialog *visibleDialog(const char *className)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits(className))
                return qobject_cast<QDialog *>(top);
        }
        return nullptr;
    }
};

TEST_F(Profile, PageShowsTheStoredUserAndTheVersion)
{
    // Set before the sign-in, because the classroom is fetched as a consequence of it and an
    // answer set later could miss the request.
    service.setAnswer(QStringLiteral("Course.Room.Info"),
                      answerWith(QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                             {QStringLiteral("title"), QStringLiteral("星光课堂")}}));
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    auto *content = qobject_cast<ZebMainWindowController *>(delegate->windowControllerOf(WCType::main))->mainViewController();
    EXPECT_EQ(content->selectedIndex(), ZebMainViewController::SelectedIndex::userinfo);
    EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("王老师"));
    EXPECT_EQ(page->phoneLabel()->text(), kPhone);
    // App version and build number are joined by a dot: version "1.2" with build "34" would read
    // "v1.2.34".
    EXPECT_EQ(page->versionLabel()->text(),
              QStringLiteral("v%1.%2").arg(ZebLiveAppInfo::appVersion(), ZebLiveAppInfo::buildVersion()));

    // Screenshots of the two windows, as a person sees them.
    page->window()->resize(1100, 700);
    // The classroom label is looked up by object name in the whole window, as it is reached
    // through neither the page nor the main controller's accessors here.
    auto *classroom = page->window()->findChild<QLabel *>(QStringLiteral("classroomLabel"));
    ASSERT_TRUE(classroom);
    // The name comes with a separate answer after the main window is up, so it is polled. The
    // screenshot follows the wait and therefore shows the filled label.
    EXPECT_TRUE(TestEnv::waitFor([&] { return classroom->text() == QStringLiteral("星光课堂"); }));
    EXPECT_TRUE(page->window()->grab().save(TestEnv::artifactsDir() + QStringLiteral("/shell_main_profile.png")));
    // A person sees the classroom's name, the teacher's name and the phone number.
    EXPECT_GT(ScreenshotCheck::visibleShare(*page->window(), classroom), 0.02);
    // A label's text() is right even when nothing of it can be seen, so the picture of the window
    // is checked as well as the strings.
    EXPECT_GT(ScreenshotCheck::visibleShare(*page->window(), page->nameLabel()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(*page->window(), page->phoneLabel()), 0.02);
}

TEST_F(Profile, NicknameIsCutAtThirtyCharactersAndSaved)
{
    // The classroom stays the stored one, so the only change of the user is the nickname.
    service.setAnswer(QStringLiteral("Course.Room.Info"),
                      answerWith(QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                             {QStringLiteral("title"), QStringLiteral("星光课堂")}}));
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    // The classroom's arrival changes the stored user too. If it came after the recorder below is
    // made, it could add a notification to the one expected from the nickname.
    ASSERT_TRUE(TestEnv::waitFor([] {
        const auto user = ZNUserInfoMgr::getInstance().userInfo();
        return user && user->classroominfo;
    })) << "the classroom fetched after the sign-in has arrived";
    WebSocketTestKit::NotificationRecorder recorder({QString(ZNNotificationDidChangeUserInfo)});
    // The service keeps the nickname it was given.
    auto serviceNick = std::make_shared<QString>(QStringLiteral("王老师"));
    // Both handlers hold the shared string by value, so it stays alive for as long as the service
    // keeps them, also past the end of this test body.
    service.setHandler(QStringLiteral("User.Post.Cnick"), [serviceNick](const FakeCourseService::Request &request) {
        *serviceNick = request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("nick")).toString();
        return std::optional(answerWith(QJsonObject()));
    });
    // Without this handler a session read after the save would bring back the old nickname and
    // undo the change on the page.
    service.setHandler(QStringLiteral("User.Post.Session"), [serviceNick](const FakeCourseService::Request &) {
        QJsonObject user = userJson();
        user.insert(QStringLiteral("nick"), *serviceNick);
        return std::optional(answerWith(user));
    });

    page->editNickName();
    QLineEdit *field = page->nickTextField();
    ASSERT_TRUE(field && field->isVisible());
    // The limit lies below 30: 29 characters pass without a toast, and one more is taken back,
    // leaving the 29 and bringing the toast.
    typeInto(field, QString(29, QChar(u'课')));
    EXPECT_EQ(field->text().size(), 29);
    EXPECT_TRUE(field->window()->findChildren<ZebToastView *>().isEmpty());
    typeInto(field, QStringLiteral("堂"));
    EXPECT_EQ(field->text(), QString(29, QChar(u'课')));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !field->window()->findChildren<ZebToastView *>().isEmpty(); }));
    EXPECT_EQ(field->window()->findChildren<ZebToastView *>().first()->textLabel()->text(), QStringLiteral("昵称长度需少于30"));

    // Characters made of several code points count once.
    field->clear();
    // One family is three emoji held together by two joiners, which makes 5 code points and 8
    // UTF-16 units. The 29 copies are 232 units long for QString::size(), yet they count as 29
    // characters and must stay uncut.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString many;
    for (int i = 0; i < 29; ++i)
        many += family;
    field->setText(many);
    // The handler is called directly, so the check does not depend on which signal setText()
    // emits.
    page->nickTextDidChange(field);
    EXPECT_EQ(field->text(), many);

    field->setText(QStringLiteral("新昵称"));
    dialogButton(QStringLiteral("保存"))->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return page->nameLabel()->text() == QStringLiteral("新昵称"); }));
    const auto sent = service.requests(QStringLiteral("User.Post.Cnick"));
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("nick")).toString(),
              QStringLiteral("新昵称"));
    EXPECT_EQ(ZNUserInfoMgr::getInstance().userInfo()->nick, QStringLiteral("新昵称"));
    // One save gives one notification, even though the nickname is both posted and served again
    // with the session.
    EXPECT_EQ(recorder.count(ZNNotificationDidChangeUserInfo), 1);

    // "保存" with an empty field sends nothing.
    page->editNickName();
    dialogButton(QStringLiteral("保存"))->click();
    // Nothing visible follows a save that sends nothing. Flushing gives a request that was sent
    // after all the time to be recorded, so the count of 1, left from the save above, means
    // something.
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Cnick")), 1);
}

TEST_F(Profile, ANicknameChangeThatFailsIsToldAndTheOldNameStays)
{
    service.setAnswer(QStringLiteral("Course.Room.Info"),
                      answerWith(QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                             {QStringLiteral("title"), QStringLiteral("星光课堂")}}));
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    // What the sign-in fetches has arrived, so that nothing else changes the user meanwhile.
    ASSERT_TRUE(TestEnv::waitFor([] {
        const auto user = ZNUserInfoMgr::getInstance().userInfo();
        return user && user->classroominfo;
    }));
    ASSERT_TRUE(WebSocketTestKit::flushed());
    // One refusal or silence of the service, with the toast it must lead to; the name labels the
    // case in a failure message.
    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
        QString toast;
    };
    // The second argument replaces the usual result code 0 and the third gives the service's
    // reason. Any reason is appended to the toast after a full-width colon; without one the bare
    // sentence stands.
    FakeCourseService::Answer withReason = answerWith(QJsonObject(), 5, QStringLiteral("昵称含有敏感词"));
    FakeCourseService::Answer withoutReason = answerWith(QJsonObject(), 5);
    const QList<Case> cases{
        {"refused with a reason", withReason, QStringLiteral("修改昵称失败：昵称含有敏感词")},
        {"refused", withoutReason, QStringLiteral("修改昵称失败")},
        {"no answer", noAnswer(), QStringLiteral("修改昵称失败：") + TimeOutPrompt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A toast left from the previous case would be found at once by the wait below and
        // compared with the wrong text. findChildren() returns its own list, so deleting the
        // toasts does not disturb the loop.
        for (ZebToastView *old : page->window()->findChildren<ZebToastView *>())
            delete old;
        // Made anew for each case, so its count starts at zero.
        WebSocketTestKit::NotificationRecorder recorder({QString(ZNNotificationDidChangeUserInfo)});
        service.setAnswer(QStringLiteral("User.Post.Cnick"), c.answer);
        page->editNickName();
        page->nickTextField()->setText(QStringLiteral("新昵称"));
        dialogButton(QStringLiteral("保存"))->click();
        ZebToastView *toast = nullptr;
        // The limit is given explicitly because the unanswered case gets its toast only when the
        // request times out.
        ASSERT_TRUE(TestEnv::waitFor(
            [&] {
                toast = page->window()->findChild<ZebToastView *>();
                return toast != nullptr;
            },
            5000));
        EXPECT_EQ(toast->textLabel()->text(), c.toast);
        EXPECT_FALSE(toast->success());
        // The new name must not show up early: label, stored user and notifications stay untouched
        // until the service has accepted the change.
        EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("王老师"));
        EXPECT_EQ(ZNUserInfoMgr::getInstance().userInfo()->nick, QStringLiteral("王老师"));
        EXPECT_EQ(recorder.count(ZNNotificationDidChangeUserInfo), 0);
    }
}

TEST_F(Profile, LogoutClearsTheRememberedPasswordAndKeepsTheLastPhone)
{
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    // Makes sure there is a remembered password to clear; otherwise its absence after the logout
    // would prove nothing.
    ASSERT_TRUE(credentialStore()->value(ZebLoginViewController::rememberedPasswordKey(kPhone)));
    // A QPointer turns null when its object is deleted. It tells apart the delegate letting go of
    // the controller and the controller really being destroyed, which may come on a later turn of
    // the event loop.
    QPointer<ZebWindowController> mainController = delegate->windowControllerOf(WCType::main);

    // "取消" keeps everything as it was.
    page->confirmLogout();
    ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("取消")) != nullptr; }));
    dialogButton(QStringLiteral("取消"))->click();
    // Cancelling has no result to wait for, so due timers and open requests are let through first.
    // Checked at once, the conditions below would hold even if a logout were on its way.
    TestEnv::waitPast(0);
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_TRUE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_TRUE(mainIsCurrent());

    page->confirmLogout();
    ASSERT_TRUE(TestEnv::waitFor([] { return dialogButton(QStringLiteral("退出登录")) != nullptr; }));
    dialogButton(QStringLiteral("退出登录"))->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowController() == login; }));
    EXPECT_FALSE(ZNUserInfoMgr::getInstance().isLogined());
    EXPECT_EQ(delegate->windowControllerOf(WCType::main), nullptr);
    EXPECT_TRUE(TestEnv::waitFor([&] { return mainController.isNull(); }));
    // Polled, because the login window can be back before the logout request has reached the
    // service.
    EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("User.Post.Logout")) == 1; }));
    EXPECT_FALSE(credentialStore()->value(ZebLoginViewController::rememberedPasswordKey(kPhone)));
    EXPECT_EQ(QSettings().value(ZebLoginViewController::lastLoginPhone).toString(), kPhone);

    // The login screen shows the last phone and no longer fills the password.
    ASSERT_TRUE(TestEnv::waitFor([&] { return loginView()->textField1()->text() == kPhone; }));
    EXPECT_TRUE(loginView()->textField2()->text().isEmpty());
    // Typing the number again sets off the lookup of a remembered password, so the field staying
    // empty covers the fill on edit as well as the one on return to the screen.
    loginView()->textField1()->clear();
    typeInto(loginView()->textField1(), kPhone);
    EXPECT_TRUE(loginView()->textField2()->text().isEmpty());

    // The next sign-in gets a new main window with a new profile page.
    typeInto(loginView()->textField2(), kPassword);
    QTest::mouseClick(loginView()->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mainIsCurrent(); }));
    EXPECT_NE(delegate->windowControllerOf(WCType::main), nullptr);
}

// The old number and its code are exchanged for a token, and the new number is then sent with its
// own code and that token. One panel serves both steps, and session() tells which is showing.
TEST_F(Profile, PhoneChangeTakesTwoStepsAndEscapeGoesBackFirst)
{
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    const QString newPhone = QStringLiteral("13912345678");
    // The service keeps the number it was given.
    auto servicePhone = std::make_shared<QString>(kPhone);
    service.setHandler(QStringLiteral("User.Post.Phone"), [servicePhone](const FakeCourseService::Request &request) {
        const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
        // Both steps use the same command and differ in "type": 1 checks the old number and is
        // answered with the token, while any other value is taken as the change itself and stores
        // the number.
        if (v.value(QStringLiteral("type")).toInt() == 1)
            return std::optional(answerWith(QJsonObject{{QStringLiteral("token"), QStringLiteral("change-tok")}}));
        *servicePhone = v.value(QStringLiteral("phone")).toString();
        return std::optional(answerWith(QJsonObject()));
    });
    service.setHandler(QStringLiteral("User.Post.Session"), [servicePhone](const FakeCourseService::Request &) {
        QJsonObject user = userJson();
        user.insert(QStringLiteral("phone"), *servicePhone);
        return std::optional(answerWith(user));
    });

    page->showChangePhonePanel();
    auto *panel = qobject_cast<ZebUserinfoPanel *>(visibleDialog("ZebUserinfoPanel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("旧手机验证"));
    EXPECT_EQ(panel->session(), ZebUserinfoPanel::Session::old);

    // A number that is not 11 characters is refused with the number field marked.
    panel->textField1()->setText(QStringLiteral("1380013"));
    panel->onConfirm();
    EXPECT_EQ(panel->errorLabel()->text(), QStringLiteral("输入的手机号有误"));
    EXPECT_TRUE(panel->isMarked(ZebUserinfoPanel::Field::number));
    // Seven characters are turned down in the panel itself, before anything goes to the service.
    EXPECT_EQ(service.requestCount(QStringLiteral("User.Post.Phone")), 0);

    panel->textField1()->setText(kPhone);
    panel->onSendCode();
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->errorLabel()->text() == QStringLiteral("验证码已发送"); }));
    // The mark is on the field to be filled next, not on one in error: the code has been sent and
    // now has to be typed.
    EXPECT_TRUE(panel->isMarked(ZebUserinfoPanel::Field::code));
    panel->textField2()->setText(QStringLiteral("1111"));
    panel->onConfirm();
    // The step changes when the answer with the token arrives, not on the click, so it is waited
    // for.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->session() == ZebUserinfoPanel::Session::new_; }));
    EXPECT_EQ(panel->token(), QStringLiteral("change-tok"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("新手机绑定"));
    EXPECT_EQ(panel->cancelButton()->text(), QStringLiteral("上一步"));
    // The same field serves both steps, so the old number has to be gone before the new one is
    // asked for.
    EXPECT_TRUE(panel->textField1()->text().isEmpty());

    // Escape in the new step goes back to the old step, keeping the token.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->session(), ZebUserinfoPanel::Session::old);
    EXPECT_EQ(panel->confirmButton()->text(), QStringLiteral("下一步"));
    EXPECT_EQ(panel->token(), QStringLiteral("change-tok"));
    panel->textField1()->setText(kPhone);
    panel->textField2()->setText(QStringLiteral("1111"));
    panel->onConfirm();
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->session() == ZebUserinfoPanel::Session::new_; }));

    panel->textField1()->setText(newPhone);
    panel->textField2()->setText(QStringLiteral("2222"));
    // The panel may be deleted as it closes, so from here on it is reached through the QPointer
    // and no longer through the raw pointer.
    QPointer<ZebUserinfoPanel> watched(panel);
    panel->onConfirm();
    ASSERT_TRUE(TestEnv::waitFor([&] { return watched.isNull() || !watched->isVisible(); }));
    const auto changes = service.requests(QStringLiteral("User.Post.Phone"));
    // Three requests: the first check of the old number, its repeat after Escape, and the change.
    // The refused short number and the request for a code add none.
    ASSERT_EQ(changes.size(), 3);
    const QJsonObject v = changes.last().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(v.value(QStringLiteral("phone")).toString(), newPhone);
    EXPECT_EQ(v.value(QStringLiteral("scode")).toString(), QStringLiteral("2222"));
    EXPECT_EQ(v.value(QStringLiteral("token")).toString(), QStringLiteral("change-tok"));
    EXPECT_EQ(ZNUserInfoMgr::getInstance().userInfo()->phone, newPhone);

    // Escape in the old step closes the sheet.
    page->showChangePhonePanel();
    QPointer<QDialog> second = visibleDialog("ZebUserinfoPanel");
    ASSERT_TRUE(second);
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_TRUE(TestEnv::waitFor([&] { return second.isNull() || !second->isVisible(); }));
}

TEST_F(Profile, PhoneChangeTimeOutStopsTheIndicator)
{
    ZebUserinfoViewController *page = signInAndShowProfile();
    ASSERT_TRUE(page);
    // The sign-in's own requests are answered before the time-out is shortened for the one
    // that gets no answer.
    ASSERT_TRUE(WebSocketTestKit::flushed());
    // 300 ms keeps the test short. Set any earlier, it could also cut off the sign-in's requests
    // on a slow machine.
    timings.requestTimeoutMs = 300;
    ZNWebSocketMgr::standard().setTimings(timings);
    service.setAnswer(QStringLiteral("User.Post.Phone"), noAnswer());
    page->showChangePhonePanel();
    auto *panel = qobject_cast<ZebUserinfoPanel *>(visibleDialog("ZebUserinfoPanel"));
    ASSERT_TRUE(panel);
    panel->textField1()->setText(kPhone);
    panel->textField2()->setText(QStringLiteral("1111"));
    panel->onConfirm();
    // Read right after onConfirm(), with no wait between: the indicator takes the place of the
    // button's text as soon as the request is out.
    EXPECT_TRUE(panel->indicator()->isVisible());
    EXPECT_TRUE(panel->confirmButton()->text().isEmpty());
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->errorLabel()->text() == TimeOutPrompt; }));
    EXPECT_FALSE(panel->indicator()->isVisible());
    // The button's text returns and the step is still the old one, so the person can try again
    // from the same panel.
    EXPECT_EQ(panel->confirmButton()->text(), QStringLiteral("下一步"));
    EXPECT_EQ(panel->session(), ZebUserinfoPanel::Session::old);
    // The time-out leaves the panel open, so it is closed here before the fixture is torn down.
    panel->reject();
}

TEST_F(Profile, LoginWindowScreenshot)
{
    showLogin();
    loginView()->textField1()->setText(kPhone);
    loginView()->showError(QStringLiteral("请输入正确的密码"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return loginView()->tipsLabel()->isVisible(); }));
    const QImage image = login->window()->grab().toImage();
    // The grabbed image is measured in device pixels. At a ratio of 2 it is 660 by 880, and
    // dividing gives the 330 by 440 of the window.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(330, 440));
    EXPECT_TRUE(image.save(TestEnv::artifactsDir() + QStringLiteral("/shell_login.png")));
    // A person sees the tip and the number typed, and the sign-in button.
    EXPECT_GT(ScreenshotCheck::visibleShare(*login->window(), loginView()->tipsLabel()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(*login->window(), loginView()->textField1()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(*login->window(), loginView()->loginButton()), 0.02);
}

} // namespace
