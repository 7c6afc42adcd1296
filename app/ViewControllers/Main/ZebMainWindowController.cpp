/*
 * Builds the main window: a QMainWindow around a ZebMainViewController, with a help menu that
 * calls the application delegate. makeWindow() constructs it, while windowDidLoad() registers,
 * centres and titles it.
 */
#include "ZebMainWindowController.h"

#include "AppDelegate.h"
#include "ZebMainViewController.h"

#include <QMainWindow>
#include <QMenuBar>

ZebMainWindowController *ZebMainWindowController::instantiate()
{
    return makeLoaded<ZebMainWindowController>();
}

ZebMainWindowController::ZebMainWindowController(QObject *parent)
    : ZebWindowController(parent)
{
}

ZebMainViewController *ZebMainWindowController::mainViewController()
{
    // Null when the content view controller is of another type, so callers must test the result.
    return qobject_cast<ZebMainViewController *>(contentViewController());
}

QMainWindow *ZebMainWindowController::makeWindow()
{
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("ZebMainWindow"));
    window->setCentralWidget(new ZebMainViewController(window));
    window->resize(1100, 700);
    window->setMinimumSize(900, 600);

    QMenu *help = window->menuBar()->addMenu(QStringLiteral("帮助"));
    QAction *helpAction = help->addAction(QStringLiteral("Orvalis 帮助"));
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, &QAction::triggered, this, [] {
        // The delegate is looked up at each click, so the entry does nothing while there is none.
        if (AppDelegate *delegate = AppDelegate::current())
            delegate->showHelp();
    });
    return window;
}

void ZebMainWindowController::windowDidLoad()
{
    registerWithAppDelegate(WCType::main, false);
    centerWindow();
    window()->setWindowTitle(QStringLiteral("首页"));
}
