#pragma once

// The main window against FakeCourseService: a signed-in demo user, the shared connection
// open, and the main window made by the application delegate.

#include "../Shell/ShellTestKit.h"

#include "Kit/AlertQueue.h"
#include "Main/ZebMainDetailViewController.h"
#include "Main/ZebMainViewController.h"
#include "Login/ZebUserinfoViewController.h"
#include "Shell/ZebVCObjectManager.h"

#include <QMessageBox>

namespace MainTestKit {

using namespace ShellTestKit;

class MainTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ZNUserInfoMgr::getInstance().setUserInfo(storedUser());
        ASSERT_TRUE(delegate->switchWindow(WCType::main));
        mainController = qobject_cast<ZebMainWindowController *>(delegate->windowControllerOf(WCType::main));
        ASSERT_TRUE(mainController);
        content = mainController->mainViewController();
        ASSERT_TRUE(content);
        ASSERT_TRUE(TestEnv::waitFor([&] { return content->isVisible() && content->liveVC()->isVisible(); }));
    }

    void TearDown() override
    {
        answerAlerts(QString());
        ShellTest::TearDown();
    }

    // The alert on screen, or null.
    static QMessageBox *alert()
    {
        QMessageBox *box = AlertQueue::shared().currentAlert();
        return box && box->isVisible() ? box : nullptr;
    }

    // Clicks `title` on the alert on screen (the last button when `title` is empty) until
    // none is left.
    static void answerAlerts(const QString &title)
    {
        for (int i = 0; i < 10 && alert(); ++i) {
            QMessageBox *box = alert();
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *button : box->buttons())
                if (title.isEmpty() || button->text() == title)
                    chosen = button;
            if (!chosen)
                return;
            chosen->click();
            TestEnv::waitFor([box] { return !box->isVisible(); });
        }
    }

    static void settle(int ms = 30) { TestEnv::waitFor([] { return false; }, ms); }

    // What a test shows did not follow an answer, it shows after this.
    static bool flushed() { return WebSocketTestKit::flushed(); }

    ZebMainWindowController *mainController = nullptr; // owned by the delegate
    ZebMainViewController *content = nullptr;
};

} // namespace MainTestKit
