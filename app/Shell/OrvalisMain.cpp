#include "Shell/OrvalisMain.h"

#include "Shell/AppDelegate.h"
#include "Shell/QtTranslations.h"
#include "Shell/SharedObjects.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int orvalisMain(int argc, char *argv[])
{
    // The media back end is chosen by the media module when it is loaded (see its entry).
    // No OpenGL set-up here: the web login page, the one user of it, runs in its own process
    // (orvalis-web-login), so the login window starts without loading a graphics driver.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // Before any window: Qt's standard dialogs and buttons speak the application's language.
    QtTranslations::install(&app);

    int rc = 0;
    {
        // Every shared object is made here, in the order SharedObjects documents, and goes
        // (in the reverse order) at the end of this block, while the application still exists.
        SharedObjects objects;
        objects.launch();
        rc = app.exec();
        objects.delegate()->applicationWillTerminate();
        // A sign-in just before quitting still has its token on the way to the keychain: the
        // event loop runs once more (not nested: the first run has ended) until it arrived.
        objects.whenCredentialsSettled([] { QCoreApplication::exit(0); });
        app.exec();
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Everything the program made has ended above, while the application object existed: its
    // threads joined, its files written, its keychain writes settled, its log saved. What
    // would still run are the exit handlers of the libraries Qt loaded (the graphics driver's,
    // the sound server's, the proxy and D-Bus helpers'), which stop threads of their own and
    // write nothing the program needs, yet take hundreds of milliseconds after the last window
    // has closed. The process ends here instead. (Sanitizer builds keep their exit-time
    // reports.)
    std::fflush(nullptr);
    std::_Exit(rc);
#endif
    return rc;
}
