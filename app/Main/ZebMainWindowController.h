#pragma once

#include "Shell/ZebWindowController.h"

class ZebMainViewController;

// The main window of a signed-in user, titled "首页".
class ZebMainWindowController : public ZebWindowController
{
    Q_OBJECT
public:
    // A main window controller whose window has loaded, so that it has registered with the
    // application delegate (which then owns it); without a delegate the caller owns it.
    static ZebMainWindowController *instantiate();
    // What the window says when 帮助 found no browser to open the help pages in.
    static QString helpNotOpenedMessage();

    explicit ZebMainWindowController(QObject *parent = nullptr);

    ZebMainViewController *mainViewController();

protected:
    QMainWindow *makeWindow() override;
    void windowDidLoad() override;
};
