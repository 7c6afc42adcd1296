#pragma once

#include "Shell/WCType.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <utility>

// A top-level window and its content, made together by the controller. The window is
// built the first time it is asked for; windowDidLoad() then runs once, which is where
// the application's window controllers register with the application delegate.
class ZebWindowController : public QObject
{
    Q_OBJECT
    // Lets feedback helpers (toasts) find the window of a window controller.
    Q_PROPERTY(QWidget *window READ windowWidget)
public:
    explicit ZebWindowController(QObject *parent = nullptr);
    ~ZebWindowController() override;

    // The window, built on first use.
    QMainWindow *window();
    QWidget *windowWidget();
    bool isWindowLoaded() const { return m_window != nullptr; }
    // The window's content (its central widget).
    QWidget *contentViewController();

    // Shows the window, raises it and gives it the keyboard focus.
    void makeKeyAndOrderFront();
    // Hides the window without closing it.
    void orderOut();

protected:
    // A new controller of class T whose window has loaded (and so has registered itself).
    template <class T, class... Args>
    static T *makeLoaded(Args &&...args)
    {
        auto *controller = new T(std::forward<Args>(args)...);
        controller->window();
        return controller;
    }

    // Builds the window with its content. Called once.
    virtual QMainWindow *makeWindow() = 0;
    // Runs once, right after the window was built.
    virtual void windowDidLoad() {}

    // What every top-level window controller does when its window loads: the application
    // delegate (when there is one) configures the connection, keeps this controller under
    // its type (`replaceOther`: also when another controller of that type is kept) and
    // makes it the current one.
    void registerWithAppDelegate(WCType type, bool replaceOther);
    // Centres the window on its screen.
    void centerWindow();

private:
    QPointer<QMainWindow> m_window;
    bool m_loading = false;
};
