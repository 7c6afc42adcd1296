/*
 * A top-level window that emits a signal when it is asked to close.
 */
#include "ZebPlayerWindow.h"

#include <QCloseEvent>

ZebPlayerWindow::ZebPlayerWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ZebPlayerWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(1570, 824);
}

void ZebPlayerWindow::closeEvent(QCloseEvent *event)
{
    // Emitted first, so directly connected slots run while the window is still open.
    emit windowWillClose();
    QMainWindow::closeEvent(event);
}
