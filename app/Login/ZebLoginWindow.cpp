/*
 * Lets the platform move the login window by a left-button drag and gives the login screen the
 * first say on closing.
 */
#include "Login/ZebLoginWindow.h"

#include "Login/ZebLoginViewController.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

ZebLoginWindow::ZebLoginWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ZebLoginWindow"));
    setFixedSize(330, 440);
}

void ZebLoginWindow::mousePressEvent(QMouseEvent *event)
{
    // windowHandle() is null until the native window exists, and startSystemMove() returns false
    // where the platform cannot do it; both fall through to the base class.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void ZebLoginWindow::closeEvent(QCloseEvent *event)
{
    if (auto *content = qobject_cast<ZebLoginViewController *>(centralWidget()); content && !content->windowShouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
