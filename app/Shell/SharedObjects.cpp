#include "Shell/SharedObjects.h"

#include "Kit/AlertQueue.h"
#include "Shell/AppDelegate.h"
#include "Shell/Clipboard.h"
#include "Common/CredentialStore.h"
#include "Shell/DesktopFileManagerReveal.h"
#include "Replays/ReplayDownloadManager.h"
#include "Replays/ReplayListPanel.h"
#include "Replays/Player/MediaTrackProbe.h"
#include "Common/NotificationCenter.h"
#include "Course/ZNCourseManager.h"
#include "Log/ZNFileLog.h"
#include "Log/ZNPathManager.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Shell/ZebCourseSheets.h"
#include "Shell/ZebVCObjectManager.h"
#include "Authoring/ZebCreateRecordViewController.h"
#include "Authoring/ZebCreateLiveViewController.h"
#include "Kit/ZebImageLoader.h"
#include "Live/ZebLiveStatPanel.h"
#include "Main/Students/ZebStudentPanel.h"
#include "Live/ZebQrcodePanel.h"
#include "Manager/ZWBToolManager.h"
#include "Login/ZebLoginWindowController.h"
#include "Media/RtmpPublishSession.h"
#include "Storage/ZWBVectorStorage.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

namespace {

SharedObjects *g_current = nullptr;

// With ORVALIS_REPORT_WINDOWS set (tests and the start-up benchmark only), prints one line
// to standard output when a top-level window of a kind is painted for the first time:
// "orvalis: window shown <name>".
class FirstPaintReporter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *window = qobject_cast<QMainWindow *>(widget ? widget->window() : nullptr);
        if (!window || !window->isVisible() || !window->centralWidget())
            return false;
        const QString name = QString::fromLatin1(window->centralWidget()->metaObject()->className());
        if (m_reported.contains(name))
            return false;
        m_reported.insert(name);
        // Reported once the paint in progress has finished.
        QMetaObject::invokeMethod(
            this,
            [name] {
                QFile out;
                if (out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
                    out.write("orvalis: window shown " + name.toUtf8() + '\n');
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QSet<QString> m_reported;
};

} // namespace

SharedObjects::SharedObjects() : SharedObjects(Options()) {}

SharedObjects::SharedObjects(Options options) : m_options(std::move(options))
{
    Q_ASSERT(!g_current);
    g_current = this;
    ZNCourseManager::setShutDown(false);
    // 1-3: folders, the log (every Qt message, ours by category and Qt's own warnings, goes
    // to it, masked), announcements.
    ZNPathManager::sharedManager();
    ZNFileLog::installMessageHandler(ZNFileLog::standard());
    NotificationCenter::defaultCenter();
    // 4: the credential store.
    m_store = m_options.credentialStore ? m_options.credentialStore : std::make_shared<KeychainCredentialStore>();
    CredentialStore::setShared(m_store);
    // 5: the service connection.
    ZNWebSocketMgr::standard();
    // 6: the signed-in user (restored in launch()).
    ZNUserInfoMgr::Options userOptions;
    userOptions.credentialStore = m_store;
    m_users = std::make_unique<ZNUserInfoMgr>(userOptions);
    ZNUserInfoMgr::setInstance(m_users.get());
    // 7: plain shared state.
    ZWBToolManager::sharedManager();
    AlertQueue::shared();
    ZebImageLoader::shared();
    // The live statistics that the course cards open, application-modal.
    ZebCourseSheets::openers().liveStat = [](QWidget *, const ZebCourseModelPtr &course) {
        ZebLiveStatPanel::make(course, nullptr)->open();
    };
    FileManagerReveal::setShared(std::make_shared<DesktopFileManagerReveal>());
    m_replayDownloads = std::make_unique<ReplayDownloadManager>();
    ReplayDownloadManager::setShared(m_replayDownloads.get());
    ReplayListPanel::installOpener();
    ZebStudentPanel::installOpener();
    ZebCreateRecordViewController::installOpener();
    Clipboard::setShared(std::make_shared<SystemClipboard>());
    ZebQrcodePanel::installOpener();
    ZebCreateLiveViewController::installOpeners();
}

SharedObjects::~SharedObjects()
{
    // From here on nothing makes a shared object again: the course cache is not made on
    // demand any more (the windows going below may still use the one installed).
    ZNCourseManager::setShutDown(true);
    // Windows and the delegate first: they use everything below. A board that goes queues
    // what it had not written; a live that goes leaves its publisher to send its end.
    m_delegate.reset();
    // The objects that drove those windows go with them, also one whose window closed in the
    // event loop's last turn: no loop releases it any more, and a live session must not outlive
    // what it uses (its publisher's end is waited for below).
    ZebVCObjectManager::shared().releaseAll();
    // A running replay download ends and leaves no partial file.
    ReplayDownloadManager::setShared(nullptr);
    m_replayDownloads.reset();
    FileManagerReveal::setShared(nullptr);
    Clipboard::setShared(nullptr);
    // The course cache waits for its workers in its destructor.
    if (m_courses) {
        ZNCourseManager::setInstance(nullptr);
        m_courses.reset();
    }
    ZNUserInfoMgr::setInstance(nullptr);
    m_users.reset();
    ZNWebSocketMgr::standard().close();
    CredentialStore::setShared(nullptr);
    m_store.reset();

    // Every thread and pool the program made, finished or joined here, in this one list,
    // before the application object goes (and before the process ends without the exit
    // handlers): nothing the teacher needs is still being written or sent after it.
    //  - the boards' writers: every page handed to them is on disk;
    ZWBVectorStorage::finishClosedStores();
    //  - a publisher stopped just before: its last sound and the stream's end reach the
    //    server (bounded by the longest a stop takes);
    RtmpPublishSession::waitForLeftSessions();
    //  - readings of media give up (their connections closed) before their workers are joined;
    MediaTrackProbe::shutdown();
    //  - the image loader, made with the objects above but shared through its own accessor: a
    //    picture it is storing is written whole and its workers are joined;
    ZebImageLoader::endShared();
    //  - the installer download, made when the update window first asks for it: a download
    //    still under way is cancelled and the thread writing its file drops it and is joined;
    ZebUpdateDownloadObject::endShared();
    //  - the global pool;
    QThreadPool::globalInstance()->waitForDone();
    //  - and last the log, once nothing that might still log runs.
    ZNFileLog::standard().saveLog();
    // (The media module's players, in a library of their own, end with the application
    // object, which goes next.)
    if (g_current == this)
        g_current = nullptr;
}

SharedObjects *SharedObjects::current() { return g_current; }

void SharedObjects::launch()
{
    if (qEnvironmentVariableIsSet("ORVALIS_REPORT_WINDOWS"))
        reportFirstPaints();

    // 8: the delegate, the light look (before any widget, so that none is styled twice), the
    // login window on screen, the launch sequence.
    m_delegate = std::make_unique<AppDelegate>();
    m_delegate->applicationWillFinishLaunching();
    m_login = ZebLoginWindowController::instantiate();
    m_users->restoreStoredUser();
    m_login->makeKeyAndOrderFront();
    m_delegate->applicationDidFinishLaunching();

    // 9: the course cache, once the first window has had its chance to paint.
    QTimer::singleShot(0, this, [this] { ensureCourseCache(); });
}

ZNCourseManager &SharedObjects::ensureCourseCache()
{
    if (!m_courses) {
        m_courses = std::make_unique<ZNCourseManager>();
        m_courses->setContainTest(true);
        ZNCourseManager::setInstance(m_courses.get());
    }
    return *m_courses;
}

void SharedObjects::whenCredentialsSettled(std::function<void()> done, int timeoutMs)
{
    m_store->whenSettled(this, [done = std::move(done)](bool) { done(); }, timeoutMs);
}

void SharedObjects::reportFirstPaints()
{
    qApp->installEventFilter(new FirstPaintReporter(this));
}
