// The application itself (orvalisMain) with a window that would refuse to close, waiting to be
// ended from outside. The quit test runs it.
//
//   quit_program live [stopped]
//     signs in as teacher 10001, host of room 9301, and opens the room's live window on a
//     paused live (its close guard would ask to stop it). The service is ORVALIS_SERVICE_URL.
//     With "stopped", the teacher has stopped the live from the live menu.
//   quit_program update INSTALLER_URL [download]
//     shows the update window offering the installer at INSTALLER_URL; with "download", its
//     download button has been pressed.
//
// Prints "ready" once the window stands as described, and "quitting" once a quit from outside
// has begun. Exit codes: the program's own, 64 bad arguments.
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/AppDelegate.h"
#include "Shell/OrvalisMain.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"
#include "SoloLiveCourse.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

QByteArray g_mode;
QString g_installerUrl;
bool g_download = false;
bool g_stopped = false;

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
        say("ready");
        return true;
    });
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
        g_stopped = argc > 2 && QByteArray(argv[2]) == "stopped";
    } else {
        return 64;
    }
    qAddPreRoutine(beginOnceRunning);
    int one = 1;
    return orvalisMain(one, argv);
}
