#pragma once

// The application shell against FakeCourseService: a delegate with its login window, the
// shared connection pointed at the fake service, an in-memory credential store, and a demo
// account whose sign-in the fake service answers.

#include "../../ZebNetwork/WebSocketTestKit.h"

#include "Shell/AppDelegate.h"
#include "DemoServiceProgram.h"
#include "MemoryCredentialStore.h"
#include "FakeCourseService.h"
#include "TestEnv.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Login/ZebLoginViewController.h"
#include "Login/ZebLoginWindowController.h"
#include "Main/ZebMainWindowController.h"
#include "Kit/ZebSecureTextField.h"
#include "Kit/ZebTextField.h"
#include "Login/ZebUserinfoPanel.h"
#include "Shell/ZebWorkspace.h"

#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ShellTestKit {

inline const QString kPhone = QStringLiteral("13800138000");
inline const QString kPassword = QStringLiteral("secret-pw1");
inline const QString kUID = QStringLiteral("1001");
inline const QString kToken = QStringLiteral("tok-7f3a9c");

// The memory store every shell test uses as the credential store (set before the shared
// user holder is made).
inline std::shared_ptr<MemoryCredentialStore> credentialStore()
{
    static const std::shared_ptr<MemoryCredentialStore> store = [] {
        auto s = std::make_shared<MemoryCredentialStore>();
        CredentialStore::setShared(s);
        return s;
    }();
    return store;
}

inline QJsonObject userJson(const QString &classroom = QStringLiteral("42"), bool otherDevice = false,
                            bool otherDeviceLive = false)
{
    return QJsonObject{
        {QStringLiteral("uID"), kUID},
        {QStringLiteral("token"), kToken},
        {QStringLiteral("nick"), QStringLiteral("王老师")},
        {QStringLiteral("phone"), kPhone},
        {QStringLiteral("classroom"), classroom},
        {QStringLiteral("classroominfo"), QJsonObject{{QStringLiteral("id"), classroom},
                                                      {QStringLiteral("title"), QStringLiteral("星光课堂")}}},
        {QStringLiteral("otherDeviceLogin"),
         QJsonObject{{QStringLiteral("isLogin"), otherDevice}, {QStringLiteral("liveStatus"), otherDeviceLive}}},
    };
}

inline std::shared_ptr<ZebUserInfoModel> storedUser()
{
    auto user = std::make_shared<ZebUserInfoModel>(ZebUserInfoModel::fromJson(userJson()));
    return user;
}

inline FakeCourseService::Answer answerWith(const QJsonValue &data, int ret = 0, const QString &err = QString())
{
    FakeCourseService::Answer a;
    a.ret = ret;
    a.data = data;
    a.err = err;
    return a;
}

inline FakeCourseService::Answer noAnswer()
{
    FakeCourseService::Answer a;
    a.noAnswer = true;
    return a;
}

// A test with the fake service, the shared connection open, a delegate and its login window.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is made (and installed) before the user holder, and starts empty.
        const auto store = credentialStore();
        while (!store->entries().empty())
            store->remove(store->entries().begin()->first);
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        // The application plays media through FFmpeg; nothing in a test reaches the network.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
        qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
        qputenv("ORVALIS_SERVICE_URL", service.url().toUtf8());
        QSettings().clear();
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        mgr.close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);

        ZebLoginViewController::Timings t;
        t.socketWaitMs = 5000;
        t.tipMs = 3000;
        ZebLoginViewController::setTimings(t);

        service.setAnswer(QStringLiteral("User.Post.Login"),
                          answerWith(QJsonObject{{QStringLiteral("uID"), kUID}, {QStringLiteral("token"), kToken}}));
        service.setAnswer(QStringLiteral("User.Post.Session"), answerWith(userJson()));

        delegate = std::make_unique<AppDelegate>();
        login = ZebLoginWindowController::instantiate();
        timings = WebSocketTestKit::fastTimings();
        timings.requestTimeoutMs = 2000;
        ASSERT_TRUE(WebSocketTestKit::connectTo(mgr, service, timings));
    }

    void TearDown() override
    {
        // Sheets and alerts still open belong to windows that go now.
        delegate.reset();
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        TestEnv::waitFor([] { return false; }, 20);
    }

    ZebLoginViewController *loginView() { return login->loginViewController(); }

    // Shows the login window as the launch does, and lets the screen appear.
    void showLogin()
    {
        login->makeKeyAndOrderFront();
        TestEnv::waitFor([] { return false; }, 20);
    }

    // Types `text` as a user does, one character at a time (also characters that no key
    // of a keyboard layout produces).
    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &release);
        }
    }

    bool mainIsCurrent() const
    {
        return delegate->windowController() && delegate->windowController() == delegate->windowControllerOf(WCType::main);
    }

    FakeCourseService service;
    std::unique_ptr<AppDelegate> delegate;
    ZebLoginWindowController *login = nullptr; // owned by the delegate
    ZNWebSocketMgr::Timings timings;
};

// A button of that title on a visible sheet or dialog, or null.
inline QPushButton *dialogButton(const QString &buttonText)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !qobject_cast<QDialog *>(top))
            continue;
        for (QPushButton *button : top->findChildren<QPushButton *>()) {
            if (button->isVisible() && button->text() == buttonText)
                return button;
        }
    }
    return nullptr;
}

// Starts the demo service program and points the application at it, as scripts/run.sh does,
// with a fresh memory credential store and empty user defaults. False when it did not start.
inline bool startDemo(DemoServiceProgram &demo)
{
    CredentialStore::setShared(std::make_shared<MemoryCredentialStore>());
    qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
    qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
    QSettings().clear();
    if (!demo.start())
        return false;
    qputenv("ORVALIS_SERVICE_URL", demo.url().toUtf8());
    return true;
}

// Launches `delegate` with the login window `login` and signs in with the demo account by
// typing it and clicking, as a person does. The main window's controller once it is the
// current window, or null when the connection or the sign-in did not get there.
inline ZebMainWindowController *signInToDemo(AppDelegate &delegate, ZebLoginWindowController *login,
                                             const DemoServiceProgram &demo)
{
    login->makeKeyAndOrderFront();
    delegate.applicationDidFinishLaunching();
    ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
    ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    if (!TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }))
        return nullptr;
    ZebLoginViewController *screen = login->loginViewController();
    screen->textField1()->setFocus();
    QTest::keyClicks(screen->textField1(), demo.phone());
    QTest::keyClicks(screen->textField2(), demo.password());
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    if (!TestEnv::waitFor([&] {
            return delegate.windowController() && delegate.windowController() == delegate.windowControllerOf(WCType::main);
        }))
        return nullptr;
    return qobject_cast<ZebMainWindowController *>(delegate.windowControllerOf(WCType::main));
}

} // namespace ShellTestKit
