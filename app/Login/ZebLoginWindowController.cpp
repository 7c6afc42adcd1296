/*
 * Puts together the login window and its sign-in screen, then registers, centres and titles the
 * window once it has loaded.
 */
#include "Login/ZebLoginWindowController.h"

#include "Login/ZebLoginViewController.h"
#include "Login/ZebLoginWindow.h"

ZebLoginWindowController *ZebLoginWindowController::instantiate()
{
    return makeLoaded<ZebLoginWindowController>();
}

ZebLoginWindowController::ZebLoginWindowController(QObject *parent)
    : ZebWindowController(parent)
{
}

ZebLoginViewController *ZebLoginWindowController::loginViewController()
{
    // The result is null when the content is not the sign-in screen, so callers must check it.
    return qobject_cast<ZebLoginViewController *>(contentViewController());
}

QMainWindow *ZebLoginWindowController::makeWindow()
{
    auto *window = new ZebLoginWindow;
    window->setCentralWidget(new ZebLoginViewController(window));
    return window;
}

void ZebLoginWindowController::windowDidLoad()
{
    registerWithAppDelegate(WCType::login, true);
    centerWindow();
    window()->setWindowTitle(QStringLiteral("登陆页"));
}
