#include "Replays/Player/ZebPlayerWindowController.h"

#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindow.h"

ZebPlayerWindowController *ZebPlayerWindowController::loadFromStoryboard()
{
    return new ZebPlayerWindowController;
}

ZebPlayerWindowController::ZebPlayerWindowController(QObject *parent)
    : ZebWindowController(parent)
{
}

QMainWindow *ZebPlayerWindowController::makeWindow()
{
    auto *window = new ZebPlayerWindow;
    window->setWindowTitle(QStringLiteral("播放"));
    window->setCentralWidget(new ZebPlayerViewController(window));
    window->fitToScreen();
    // A closed player is gone: the next item opens a fresh window (volume back to full).
    connect(window, &ZebPlayerWindow::windowWillClose, this, &QObject::deleteLater);
    return window;
}
