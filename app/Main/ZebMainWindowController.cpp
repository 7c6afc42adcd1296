/*
 * Creates the main window around a ZebMainViewController and adds the help menu. makeWindow builds
 * the window, and windowDidLoad registers the controller with the application delegate, centres
 * the window and titles it.
 */
#include "Main/ZebMainWindowController.h"

#include "Shell/AppDelegate.h"
#include "Main/ZebMainViewController.h"
#include "Kit/ZebToastView.h"
#include "Shell/ZebWorkspace.h"

#include <QMainWindow>
#include <QMenuBar>

ZebMainWindowController *ZebMainWindowController::instantiate()
{
    return makeLoaded<ZebMainWindowController>();
}

QString ZebMainWindowController::helpNotOpenedMessage()
{
    return QStringLiteral("无法打开帮助：没有可用的浏览器。请在浏览器中访问 %1")
        .arg(ZebWorkspace::backOfficeUrl(QStringLiteral("/")).toString());
}

ZebMainWindowController::ZebMainWindowController(QObject *parent)
    : ZebWindowController(parent)
{
}

ZebMainViewController *ZebMainWindowController::mainViewController()
{
    // Null when there is no content view controller or it is of another type.
    return qobject_cast<ZebMainViewController *>(contentViewController());
}

QMainWindow *ZebMainWindowController::makeWindow()
{
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("ZebMainWindow"));
    window->setCentralWidget(new ZebMainViewController(window));
    window->resize(1100, 700);
    // The minimum width leaves room for the side bar, the handle and the narrowest page: 220 + 1 +
    // 600 = 821.
    window->setMinimumSize(900, 600);

    QMenu *help = window->menuBar()->addMenu(QStringLiteral("帮助"));
    QAction *helpAction = help->addAction(QStringLiteral("Orvalis 帮助"));
    helpAction->setShortcut(QKeySequence::HelpContents);
    // With the window as context the connection ends when the window is destroyed, so the captured
    // pointer is not used after that.
    connect(helpAction, &QAction::triggered, window, [window] {
        AppDelegate *delegate = AppDelegate::current();
        // Without a browser that takes the page the menu would seem to do nothing.
        if (delegate && !delegate->showHelp())
            showMessage(window, helpNotOpenedMessage(), false, 5);
    });
    return window;
}

void ZebMainWindowController::windowDidLoad()
{
    registerWithAppDelegate(WCType::main, false);
    centerWindow();
    window()->setWindowTitle(QStringLiteral("首页"));
}
