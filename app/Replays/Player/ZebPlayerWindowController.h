#pragma once

#include "Shell/ZebWindowController.h"

class ZebPlayerViewController;

// The player window. The application keeps one and reuses it for every recorded course and
// replay it shows while the window is open; closing the window ends the controller.
class ZebPlayerWindowController : public ZebWindowController
{
    Q_OBJECT
public:
    // A new player window controller with a new player as its content; its window is built
    // on first use. The caller owns it.
    static ZebPlayerWindowController *loadFromStoryboard();

    explicit ZebPlayerWindowController(QObject *parent = nullptr);

protected:
    QMainWindow *makeWindow() override;
};
