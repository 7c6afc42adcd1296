// The application itself (orvalisMain) with a window that would refuse to close, waiting to be
// ended from outside. The quit test runs it.
//
//   quit_program live [stopped] [registry|call] [stall]
//     signs in as teacher 10001, host of room 9301, and opens the room's live window on a
//     paused live (its close guard would ask to stop it). The service is ORVALIS_SERVICE_URL.
//     With "stopped", the teacher has stopped the live from the live menu. With "registry" or
//     "call", the live session is kept until the program's end, where the last reference to it
//     goes to a call queued on the application that no event loop runs any more: the registry's
//     release (as when a window's close comes in the event loop's last turn), or a call of
//     its own. With "stall", the interface thread stands still from 9.5 s to 11.5 s after the quit
//     began, as on a machine too busy to run it: the quit's bound (10 s) and the time-out of a
//     stop sent early in the quit are then due together. With "menustop", the teacher chooses
//     停止直播 from the live menu as the quit's stop begins, and the program prints "menu stop
//     chosen" once the steps of both stops have run.
//   quit_program update INSTALLER_URL [download]
//     shows the update window offering the installer at INSTALLER_URL; with "download", its
//     download button has been pressed.
//
// Prints "ready" once the window stands as described, and "quitting" once a quit from outside
// has begun; as the event loop ends, "the quit's bound ran out" when the quit ended the live
// session without the service's confirmation. A live session still alive when the application object goes (Qt would destroy it
// with the calls no loop ran, under its posted-event lock, which its menu then waits for) ends
// the program there, saying "a live session outlived the application object". Exit codes: the
// program's own, 64 bad arguments, 70 a live session outlived the application object.
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebLiveMenuItem.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/AppDelegate.h"
#include "Shell/OrvalisMain.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"
#include "Shell/ZebVCObjectManager.h"
#include "SoloLiveCourse.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

QByteArray g_mode;
QString g_installerUrl;
bool g_download = false;
bool g_stopped = false;
QByteArray g_heldBy; // "registry", "call" or empty
bool g_stall = false;
bool g_menuStop = false;
std::weak_ptr<ZebCourseLiveObject> g_session;
std::shared_ptr<ZebCourseLiveObject> g_kept; // kept until the program's end

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

// Calls `step` every few milliseconds until it returns true.
void every(const std::function<bool()> &step)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (step())
            timer->deleteLater();
    });
    timer->start(10);
}

std::shared_ptr<ZebCourseLiveObject> liveSession(AppDelegate *delegate)
{
    auto *live = qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    auto *screen = live ? qobject_cast<ZebCoursePublishViewController *>(live->contentViewController()) : nullptr;
    return screen ? std::dynamic_pointer_cast<ZebCourseLiveObject>(screen->delegate()) : nullptr;
}

void openPausedLive(AppDelegate *delegate)
{
    SoloLiveCourse::signIn(QStringLiteral("10001"), QStringLiteral("老师"));
    ZebCourseModelPtr course = SoloLiveCourse::course(9301, QStringLiteral("quit"), QString());
    course->liveCommand = quint64(CourseLiveStatusCommand::pause);
    delegate->switchWindow(WCType::whiteboard, course);
    every([delegate] {
        const auto session = liveSession(delegate);
        if (!session || session->teacherCtrl()->teachers().isEmpty()
            || session->liveStatus() != CourseLiveStatusCommand::pause)
            return false;
        if (g_stopped)
            session->stopLiveStream(LiveSessionCore::StopReason::menuStop);
        g_session = session;
        if (!g_heldBy.isEmpty()) {
            g_kept = session;
            // The delegate goes with the shared objects, after the last run of the event loop.
            QObject::connect(delegate, &QObject::destroyed, qApp, [] {
                if (g_heldBy == "registry") {
                    ZebVCObjectManager::shared().append(g_kept);
                    ZebVCObjectManager::shared().removeObject(g_kept.get());
                    g_kept.reset();
                } else {
                    QMetaObject::invokeMethod(qApp, [held = std::move(g_kept)] {}, Qt::QueuedConnection);
                }
            });
        }
        say("ready");
        return true;
    });
}

// As the quit's stop begins, the live menu's 停止直播; then, once the steps of both stops have
// run, "menu stop chosen".
void chooseMenuStopDuringTheQuit()
{
    const auto session = g_session.lock();
    if (!session)
        return;
    ZebLiveMenuItem item(QStringLiteral("停止直播"));
    item.actionType = ZebLiveMenuAction::stop;
    session->clickMenuItem(&item);
    every([] {
        const auto session = g_session.lock();
        if (session && session->coreState().stopStepsToCome > 0)
            return false;
        say("menu stop chosen");
        return true;
    });
}

void checkSessionGone()
{
    if (g_session.expired())
        return;
    say("a live session outlived the application object");
    std::_Exit(70);
}

void showUpdate()
{
    const QVariantMap info{{QStringLiteral("version"), QStringLiteral("99.0.0")},
                           {QStringLiteral("downloadUrl"), g_installerUrl}};
    ZebUpdateWindow *window = ZebUpdateWindow::show(QStringLiteral("99.0.0"), info);
    if (g_download)
        window->installUpdateOnClicked();
    every([] {
        if (g_download && !ZebUpdateDownloadObject::shared().isDownloading())
            return false;
        say("ready");
        return true;
    });
}

void begin()
{
    // Once the launch has put its first window up (and, for a live, the service connection
    // is open).
    every([] {
        AppDelegate *delegate = AppDelegate::current();
        if (!delegate || !delegate->windowController())
            return false;
        if (g_mode == "live") {
            if (!ZNWebSocketMgr::standard().isOpen())
                return false;
            openPausedLive(delegate);
        } else {
            showUpdate();
        }
        every([delegate] {
            if (!delegate->isTerminating())
                return false;
            say("quitting");
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate, [delegate] {
                if (delegate->quitEndedUnconfirmed())
                    say("the quit's bound ran out");
            });
            if (g_menuStop)
                chooseMenuStopDuringTheQuit();
            if (g_stall) {
                const auto quitBegan = std::chrono::steady_clock::now();
                QTimer::singleShot(9500, Qt::PreciseTimer, qApp, [quitBegan] {
                    std::this_thread::sleep_until(quitBegan + std::chrono::milliseconds(11500));
                });
            }
            return true;
        });
        return true;
    });
}

void beginOnceRunning()
{
    QTimer::singleShot(0, qApp, begin);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 64;
    g_mode = argv[1];
    if (g_mode == "update" && argc >= 3) {
        g_installerUrl = QString::fromUtf8(argv[2]);
        g_download = argc > 3 && QByteArray(argv[3]) == "download";
    } else if (g_mode == "live") {
        for (int i = 2; i < argc; ++i) {
            const QByteArray argument(argv[i]);
            if (argument == "stopped")
                g_stopped = true;
            else if (argument == "registry" || argument == "call")
                g_heldBy = argument;
            else if (argument == "stall")
                g_stall = true;
            else if (argument == "menustop")
                g_menuStop = true;
            else
                return 64;
        }
    } else {
        return 64;
    }
    qAddPreRoutine(beginOnceRunning);
    // Run as the application object goes, before Qt's own clean-up of what no loop ran.
    qAddPostRoutine(checkSessionGone);
    int one = 1;
    return orvalisMain(one, argv);
}
