/*
 * Builds a window on first request and from then on shows, hides or centres it. Showing it or
 * asking for its content goes through window() and so builds it, while hiding and centring leave
 * an unbuilt one alone. Once loaded, a subclass can register itself with the application delegate.
 */
#include "Shell/ZebWindowController.h"

#include "Shell/AppDelegate.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

ZebWindowController::ZebWindowController(QObject *parent)
    : QObject(parent)
{
}

ZebWindowController::~ZebWindowController()
{
    // The guarded pointer reads null when something else destroyed the window first; deleting null
    // does nothing.
    delete m_window.data();
}

QMainWindow *ZebWindowController::window()
{
    // While makeWindow runs, a nested call gets null instead of building a second window.
    if (!m_window && !m_loading) {
        m_loading = true;
        m_window = makeWindow();
        m_loading = false;
        if (m_window)
            windowDidLoad();
    }
    return m_window;
}

QWidget *ZebWindowController::windowWidget()
{
    return window();
}

QWidget *ZebWindowController::contentViewController()
{
    QMainWindow *w = window();
    return w ? w->centralWidget() : nullptr;
}

void ZebWindowController::makeKeyAndOrderFront()
{
    QMainWindow *w = window();
    if (!w)
        return;
    // A window shown for the first time is put on top as it comes on screen; raising it too
    // would only make platforms without stacking (offscreen) log a warning at every start.
    const bool shownBefore = w->testAttribute(Qt::WA_WState_Created);
    w->show();
    if (shownBefore)
        w->raise();
    w->activateWindow();
}

void ZebWindowController::orderOut()
{
    if (m_window)
        m_window->hide();
}

void ZebWindowController::registerWithAppDelegate(WCType type, bool replaceOther)
{
    AppDelegate *delegate = AppDelegate::current();
    if (!delegate)
        return;
    delegate->setUpWebSocket();
    ZebWindowController *kept = delegate->windowControllerOf(type);
    // With replaceOther false, a controller kept earlier stays; this one still becomes the current
    // one below.
    if (!kept || (replaceOther && kept != this))
        delegate->keepWindowController(type, this);
    delegate->setWindowController(this);
}

void ZebWindowController::centerWindow()
{
    if (!m_window)
        return;
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = m_window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}
