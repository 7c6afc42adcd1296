#include "Shell/OrvalisMain.h"

#include "Board/DrawingPool.h"
#include "Shell/AppDelegate.h"
#include "Shell/QtTranslations.h"
#include "Shell/QuitSignals.h"
#include "Shell/SharedObjects.h"
#include "Storage/ZWBVectorStorage.h"
#include "Log/ZNFileLog.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Set while the windows exist: an exit() from inside the event loop (Qt's X11 connection
// calls exit(1) when the display goes away) then saves the open boards and the log first, and
// the process ends there with 1: the exit handlers and destructors that would follow tear down
// a graphical application that still runs (its windows, the board's drawing workers, Qt's
// network and D-Bus threads), which can crash it.
std::atomic<bool> windowsOpen{false};

void saveBoardsAtSuddenExit()
{
    if (!windowsOpen.exchange(false))
        return;
    // The board's drawing stops first (a tile under way leaves off at its next stroke), so
    // that nothing draws while the pages are written and the process ends.
    DrawingPool::stopAll(std::chrono::seconds(2));
    ZWBVectorStorage::saveOpenStores();
    ZNFileLog::standard().saveLog();
    std::fflush(nullptr);
    std::_Exit(1);
}

// Saves at an exit() on the interface thread before anything else of that exit runs: the C++
// runtime destroys the calling thread's thread-local objects before it runs any exit handler
// or destroys any static object. An exit handler alone would run after every handler
// registered later, Qt's own among them (D-Bus's connections, the fonts, the raster painter's
// globals, made as the program goes), which tear down what the drawing, network and D-Bus
// threads still use.
struct SuddenExitSave {
    ~SuddenExitSave() { saveBoardsAtSuddenExit(); }
};

void saveAtSuddenExitOfThisThread()
{
    thread_local SuddenExitSave save;
    Q_UNUSED(save);
}

// Once the event loop has run for the last time, the calls still queued on this thread never
// run. They are destroyed here, with what they hold, while nothing is locked: the application
// object would destroy them under Qt's posted-event lock, and a widget destroyed with one (a live
// session's menu, held by a call) asks for that lock again and waits for ever.
void dropCallsNoLoopWillRun()
{
    QCoreApplication::removePostedEvents(nullptr, 0);
}

} // namespace

int orvalisMain(int argc, char *argv[])
{
    // A write to a peer that has gone (the X server that died, a closed pipe or socket) fails
    // with an error its writer handles, instead of killing the process on the spot: a display
    // that goes away then ends the program through its own path, which saves the open boards
    // first. (Qt does the same once it starts a process, and resets it in the child.)
    std::signal(SIGPIPE, SIG_IGN);
    // The media back end is chosen by the media module when it is loaded (see its entry).
    // No OpenGL set-up here: the web login page, the one user of it, runs in its own process
    // (orvalis-web-login), so the login window starts without loading a graphics driver.
    std::optional<QApplication> app(std::in_place, argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvalis"));
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // Before any window: Qt's standard dialogs and buttons speak the application's language.
    QtTranslations::install(&*app);

    int rc = 0;
    {
        // A request to end from outside (the session's end, kill, Ctrl+C, a closed terminal)
        // quits through the delegate, which ends the loop within its bound whatever a window
        // says. Made before the shared objects so that it goes after them: a signal that comes
        // while their end finishes the writes waits unanswered instead of ending the process
        // in the middle. Only the first run of the loop is the program's; the later one just
        // lets the credentials settle, and no signal cuts it short.
        SharedObjects *running = nullptr;
        QuitSignals quitSignals([&running](int) {
            if (!running)
                return;
            if (AppDelegate *delegate = running->delegate())
                delegate->terminateFromOutside();
            else
                QCoreApplication::exit(0);
        });
        // Every shared object is made here, in the order SharedObjects documents, and goes
        // (in the reverse order) at the end of this block, while the application still exists.
        SharedObjects objects;
        // From here on, an exit() on this thread saves before anything else of it runs.
        saveAtSuddenExitOfThisThread();
        // An exit() on another thread runs only the exit handlers. This one is registered once
        // the program runs: it comes before the handlers of what Qt and its libraries made while
        // the program started, and what it uses, made earlier, is destroyed after it.
        QTimer::singleShot(0, &*app, [] {
            static const bool hookInstalled = std::atexit(saveBoardsAtSuddenExit) == 0;
            Q_UNUSED(hookInstalled);
        });
        windowsOpen = true;
        objects.launch();
        running = &objects;
        rc = app->exec();
        running = nullptr;
        objects.delegate()->applicationWillTerminate();
        // A sign-in just before quitting still has its token on the way to the keychain: the
        // event loop runs once more (not nested: the first run has ended) until it arrived.
        objects.whenCredentialsSettled([] { QCoreApplication::exit(0); });
        app->exec();
        windowsOpen = false;
        // What a queued call still holds goes before the shared objects it may use.
        dropCallsNoLoopWillRun();
    }
    // The shared objects' end has joined or finished every thread the program made (see
    // SharedObjects), and released every window and live session. What their end queued goes
    // too; the application object goes next, so that what a module registered for its end runs.
    dropCallsNoLoopWillRun();
    app.reset();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // What would still run are the exit handlers of the libraries Qt loaded (the graphics
    // driver's, the sound server's, the proxy and D-Bus helpers'), which stop threads of their
    // own and write nothing the program needs, yet take hundreds of milliseconds after the last
    // window has closed. The process ends here instead. (Sanitizer builds keep their exit-time
    // reports.)
    std::fflush(nullptr);
    std::_Exit(rc);
#endif
    return rc;
}
