#include "Live/ZebCoursePublishWindow.h"

#include "Shell/AppDelegate.h"
#include "Live/ZebCoursePublishViewController.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QWindow>

ZebCoursePublishWindow::ZebCoursePublishWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ZebCoursePublishWindow"));
    // Neither zoom nor minimise buttons on the title bar.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

ZebCoursePublishViewController *ZebCoursePublishWindow::screen() const
{
    return qobject_cast<ZebCoursePublishViewController *>(centralWidget());
}

void ZebCoursePublishWindow::closeEvent(QCloseEvent *event)
{
    ZebCoursePublishViewController *content = screen();
    if (content && !content->windowShouldClose()) {
        event->ignore();
        return;
    }
    if (content)
        content->saveBeforeClose();
    AppDelegate *delegate = AppDelegate::current();
    if (!delegate) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // Back to the signed-in teacher's main window; once the sign-in has ended (the service
    // forgot it while the window waited for its stop), to the sign-in window.
    const WCType back = ZNUserInfoMgr::getInstance().isLogined() ? WCType::main : WCType::login;
    if (delegate->switchWindow(back))
        delegate->removeWindowController(WCType::whiteboard);
    else
        hide();
}

void ZebCoursePublishWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    auto *change = static_cast<QWindowStateChangeEvent *>(event);
    if ((windowState() & Qt::WindowMinimized) && !(change->oldState() & Qt::WindowMinimized)) {
        if (ZebCoursePublishViewController *content = screen())
            content->prepareMiniaturize();
    }
}

void ZebCoursePublishWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (ZebCoursePublishViewController *content = screen())
        content->windowResized();
}

void ZebCoursePublishWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The window manager tells the size of the decorations only once the window is on screen:
    // the first time they are known the window is placed again, frame and all, on the screen.
    if (m_placedWithFrame || !windowHandle() || windowHandle()->frameMargins().isNull())
        return;
    m_placedWithFrame = true;
    if (ZebCoursePublishViewController *content = screen())
        QMetaObject::invokeMethod(content, &ZebCoursePublishViewController::placeWindowOnScreen, Qt::QueuedConnection);
}

void ZebCoursePublishWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_screenWatched || !windowHandle())
        return;
    m_screenWatched = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        if (ZebCoursePublishViewController *content = screen())
            content->windowDidChangeScreen();
    });
}
