#pragma once

#include <QObject>
#include <QPointer>

#include "Login/ZebLoginWindowController.h"

#include <functional>
#include <memory>

class AppDelegate;
class CredentialStore;
class ReplayDownloadManager;
class ZNCourseManager;
class ZNUserInfoMgr;


// The objects the whole application shares, created once, in one fixed order, and torn
// down in the reverse order before the application object goes. This is the one place
// that decides the order; the libraries' accessors (standard(), getInstance(), ...) only
// hand out what was created here.
//
// Creation order (each step uses only the steps before it; no constructor reaches a shared
// object that is not made yet):
//   1. ZNPathManager::sharedManager()      folders under the data root
//   2. ZNFileLog::standard()               the log every later step writes to, fed by the
//                                          one Qt message handler
//   3. NotificationCenter::defaultCenter() announcements (delivered on the GUI thread)
//   4. CredentialStore                     the Secret Service store, installed as shared()
//   5. ZNWebSocketMgr::standard()          the one service connection (configured by the
//                                          delegate in launch())
//   6. ZNUserInfoMgr                       the signed-in user; launch() starts restoring the
//                                          stored user, which completes when the credential
//                                          store answers (signed out until then)
//   7. ZWBToolManager, AlertQueue,         plain state of the whiteboard and the alert queue,
//      ZebImageLoader,                     the one loader of pictures from addresses, the
//      FileManagerReveal,                  desktop's file manager (installed as shared()), the
//      ReplayDownloadManager,              one replay download (with its worker thread), the
//      Clipboard                           replay list as the course lists' replay sheet, the
//                                          desktop's clipboard (installed as shared()) and the
//                                          share sheet as the screens' share action
// launch():
//   8. AppDelegate, then the login window, shown (the first window of every run), then the
//      delegate's launch sequence
//   9. after the first window has been painted: ZNCourseManager (the course cache); a
//      caller needing it earlier makes it then, through ensureCourseCache()
// The web engine and the media backends are made by the screens that use them.
//
// Teardown (destructor), before QApplication goes: the delegate with its windows and the
// objects that drove them (ZebVCObjectManager's, also those the event loop had yet to
// release), the replay download (its transfer ends, no partial file left) and the file
// manager reveal, the course cache (its workers finish first), the user holder, the
// connection closed, the credential store; then, in one list, every thread the program made:
// the boards' writers, a publisher still sending its end, the media readings, the image loader,
// the installer download's writer, the global pool;
// and last the file log, saved after every worker that might still log has finished.
class SharedObjects : public QObject
{
public:
    struct Options {
        // The credential store to install; the Secret Service store when empty.
        std::shared_ptr<CredentialStore> credentialStore;
    };

    SharedObjects();
    explicit SharedObjects(Options options);
    ~SharedObjects() override;

    // The objects of the current run, or null when none exist.
    static SharedObjects *current();

    // Steps 8 and 9 above.
    void launch();
    // Makes the course cache now if it is not made yet.
    ZNCourseManager &ensureCourseCache();

    // Calls `done` (on the GUI thread, never within the call) once the credential store has
    // received every write and delete, or after `timeoutMs`.
    void whenCredentialsSettled(std::function<void()> done, int timeoutMs = 5000);

    AppDelegate *delegate() const { return m_delegate.get(); }
    ZNUserInfoMgr &users() const { return *m_users; }
    ZebLoginWindowController *loginWindow() const { return m_login; }

private:
    void reportFirstPaints();

    Options m_options;
    std::shared_ptr<CredentialStore> m_store;
    std::unique_ptr<ZNUserInfoMgr> m_users;
    std::unique_ptr<AppDelegate> m_delegate;
    QPointer<ZebLoginWindowController> m_login;
    std::unique_ptr<ZNCourseManager> m_courses;
    std::unique_ptr<ReplayDownloadManager> m_replayDownloads;
};
