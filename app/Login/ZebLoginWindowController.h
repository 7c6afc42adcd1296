#pragma once

#include "Shell/ZebWindowController.h"

class ZebLoginViewController;

// The login window's controller: the first window of every run.
class ZebLoginWindowController : public ZebWindowController
{
    Q_OBJECT
public:
    // A login window controller whose window has loaded, so that it has registered with the
    // application delegate (which then owns it); without a delegate the caller owns it.
    static ZebLoginWindowController *instantiate();

    explicit ZebLoginWindowController(QObject *parent = nullptr);

    ZebLoginViewController *loginViewController();

protected:
    QMainWindow *makeWindow() override;
    void windowDidLoad() override;
};
