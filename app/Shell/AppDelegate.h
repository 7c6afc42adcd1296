#pragma once

#include "Shell/WCType.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Shell/ZebWindowController.h"

#include "Course/ZebCourseModel.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class LogUploadService;
class ZebCourseLiveObject;
class VersionCheck;
struct Previewable;
struct ReplayInfo;

// The application's delegate: runs the launch sequence, configures the one service
// connection once per run, keeps one window controller per top-level window type and
// switches among the login, main and live windows, returns to the login window when the
// sign-in ends from outside (another device, invalid login), opens the player window and
// the Help page, and saves the log at termination. Everything here runs on the GUI thread.
class FirstPaintGate;

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // The delegate of this run, or null while none exists. The first delegate made becomes
    // the current one until it is destroyed.
    static AppDelegate *current();

    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Controller of the current top-level window.
    ZebWindowController *windowController() const { return m_windowController; }
    void setWindowController(ZebWindowController *controller) { m_windowController = controller; }

    // The kept controller of a window type, or null. The delegate owns the kept controllers.
    ZebWindowController *windowControllerOf(WCType type) const;
    void keepWindowController(WCType type, ZebWindowController *controller);

    ZebPlayerWindowController *playerWindowController() const { return m_playerWindowController; }
    // The log upload the service may ask for (its running job is the delegate's log uploader).
    LogUploadService *logUploadService() const { return m_logUploadService; }
    VersionCheck *versionCheck() const { return m_versionCheck; }
    bool inited() const { return m_inited; }
    // Set when another device signed this account out; the login page shows its notice once
    // and clears it.
    bool forceLogout() const { return m_forceLogout; }
    void setForceLogout(bool on) { m_forceLogout = on; }

    // Drops the kept controller of that type. A window still on screen stays until it closes.
    void removeWindowController(WCType type);
    // Makes the window of that type current, making its controller when needed (a live
    // window needs its course and is made anew for every call). True when a controller of
    // that type exists at the end.
    bool switchWindow(WCType type, const ZebCourseModelPtr &course = nullptr);
    // Configures the connection manager; only the first call of a run does anything.
    void setUpWebSocket();
    // The launch sequence.
    void applyLaunchSettings();

    // Before the first window is built: the light look, so that no widget of that window is
    // styled twice (applying a style or palette later styles every widget again).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching() { applyLaunchSettings(); }
    // Flushes and closes the log file.
    void applicationWillTerminate();
    // Closing the last window quits the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Quits, asked from outside the windows (the session ends, a signal): a live under way is
    // stopped through its session as the live window's close guard's "停止直播" stops it (one
    // stop at most reaches the service, none while one is under way); once the session owes the
    // service nothing (or after `stopWaitMs`, when the session ends unconfirmed) every window is
    // closed, saving what it shows, and the event loop ends even if a window refuses to close. A
    // later call while the quit runs adds nothing to it.
    void terminateFromOutside(int stopWaitMs = 10000);
    bool isTerminating() const { return m_terminating; }
    // The quit from outside ended the live session at its bound, the service not having
    // confirmed what the session gave it.
    bool quitEndedUnconfirmed() const { return m_quitEndedUnconfirmed; }
    // Brings the player window (when visible) or the current window to the front.
    bool applicationShouldHandleReopen();
    // Opens the back office's start page in the default browser; false when no browser
    // took it.
    bool showHelp();

    // Opens the player window with a recorded course or a replay; false when no player can
    // be shown.
    bool showPlayer(const ZebCourseModelPtr &course);
    bool showPlayer(const std::shared_ptr<ReplayInfo> &replay);

    // The two ways a sign-in ends from outside: the same steps, back to the login window.
    void handleOtherDeviceForceLogout();
    void handleLoginInfoInvalid();

private:
    ZebWindowController *makeWindowController(WCType type, const ZebCourseModelPtr &course);
    void dropController(ZebWindowController *controller);
    void endSignIn(bool byOtherDevice);
    bool showPlayerItem(const Previewable &item);
    // The session of the live window, or null.
    std::shared_ptr<ZebCourseLiveObject> liveSession() const;
    // The quit's steps: the live stopped and waited for, then every window closed and the loop ended.
    void stopLiveAndQuit();
    void closeWindowsAndQuit();

    QPointer<ZebWindowController> m_windowController;
    std::map<WCType, QPointer<ZebWindowController>> m_wcMap;
    QPointer<ZebPlayerWindowController> m_playerWindowController;
    LogUploadService *m_logUploadService = nullptr;
    VersionCheck *m_versionCheck = nullptr;
    FirstPaintGate *m_firstPaint = nullptr; // what the start does once the first window shows
    bool m_inited = false;
    bool m_forceLogout = false;
    bool m_terminating = false;
    // The quit from outside: the live session it stops, whether it started a stop, how long it
    // waits for the service, and whether the windows were closed and the loop told to end.
    std::weak_ptr<ZebCourseLiveObject> m_quitSession;
    bool m_quitStopSent = false;
    QDeadlineTimer m_quitDeadline;
    bool m_quitIssued = false;
    bool m_quitEndedUnconfirmed = false;
};
