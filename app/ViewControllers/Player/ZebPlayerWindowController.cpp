/*
 * Creates the window that holds a ZebPlayerViewController, which is a child of that window and
 * deleted with it.
 */
#include "ZebPlayerWindowController.h"

#include "ZebPlayerViewController.h"

#include <QMainWindow>

ZebPlayerWindowController *ZebPlayerWindowController::loadFromStoryboard()
{
    // Made without a parent, so no QObject parent deletes it.
    return new ZebPlayerWindowController;
}

ZebPlayerWindowController::ZebPlayerWindowController(QObject *parent)
    : ZebWindowController(parent)
{
}

QMainWindow *ZebPlayerWindowController::makeWindow()
{
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("ZebPlayerWindow"));
    window->setWindowTitle(QStringLiteral("播放"));
    window->setCentralWidget(new ZebPlayerViewController(window));
    window->resize(960, 600);
    window->setMinimumSize(480, 300);
    return window;
}
