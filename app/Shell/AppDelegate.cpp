#include "Shell/AppDelegate.h"

#include "Shell/AppLogging.h"
#include "Shell/FirstPaintGate.h"
#include "Shell/LogUploadService.h"
#include "Shell/Update/VersionCheck.h"
#include "Shell/Update/ZebUpdateWindow.h"
#include "Shell/ZebShowPrice.h"
#include "Common/NotificationCenter.h"
#include "Common/ZNConfig.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Shell/ZebAppleCommentManager.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Login/ZebLoginWindowController.h"
#include "Main/ZebMainWindowController.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Shell/ZebWindowController.h"
#include "Shell/ZebWorkspace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QMainWindow>
#include <QPalette>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

namespace {

AppDelegate *currentDelegate = nullptr;

// Drops a controller once its window is off screen: a window that is still shown stays
// until it is hidden or closed.
class DropWhenHidden : public QObject
{
public:
    DropWhenHidden(ZebWindowController *controller, QWidget *window)
        : QObject(controller)
        , m_controller(controller)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && m_controller)
            m_controller->deleteLater();
        return false;
    }

private:
    QPointer<ZebWindowController> m_controller;
};

// The light look, whatever the desktop's setting. What is already in place is left alone:
// setting a style or a palette again styles every widget again.
void applyLightAppearance()
{
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xFA));
    p.setColor(QPalette::WindowText, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF6, 0xFA));
    p.setColor(QPalette::Text, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xAB, 0xB2));
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Highlight, QColor(0x6F, 0x8E, 0xEB));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA8, 0xAB, 0xB2));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA8, 0xAB, 0xB2));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA8, 0xAB, 0xB2));
    if (QApplication::palette() != p)
        QApplication::setPalette(p);
}

// Ends a sheet or a modal window without an answer.
void endModal(QWidget *widget)
{
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    else
        widget->close();
}

// Whether `window` was made with `owner` or with one of its windows (a tool window, a panel or
// a sheet of it): such a window is a top-level window of its own, which hiding the owner
// leaves on screen.
bool belongsTo(const QWidget *window, const QWidget *owner)
{
    for (const QWidget *w = window->parentWidget(); w; w = w->parentWidget()) {
        if (w == owner)
            return true;
    }
    return false;
}

} // namespace

AppDelegate *AppDelegate::current()
{
    return currentDelegate;
}

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_logUploadService(new LogUploadService(ZNFileLog::standard(), this))
    , m_versionCheck(new VersionCheck(this))
    , m_firstPaint(new FirstPaintGate(this))
{
    if (!currentDelegate)
        currentDelegate = this;
}

AppDelegate::~AppDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (currentDelegate == this)
        currentDelegate = nullptr;
    // The windows go with their controllers.
    for (auto &[type, controller] : m_wcMap)
        delete controller.data();
    delete m_playerWindowController.data();
}

ZebWindowController *AppDelegate::windowControllerOf(WCType type) const
{
    const auto it = m_wcMap.find(type);
    return it == m_wcMap.end() ? nullptr : it->second.data();
}

void AppDelegate::keepWindowController(WCType type, ZebWindowController *controller)
{
    ZebWindowController *old = windowControllerOf(type);
    if (old == controller)
        return;
    m_wcMap[type] = controller;
    if (controller)
        controller->setParent(this);
    if (old)
        dropController(old);
}

void AppDelegate::dropController(ZebWindowController *controller)
{
    if (!controller)
        return;
    QMainWindow *window = controller->isWindowLoaded() ? controller->window() : nullptr;
    if (window && window->isVisible())
        new DropWhenHidden(controller, window);
    else
        controller->deleteLater();
}

void AppDelegate::removeWindowController(WCType type)
{
    const auto it = m_wcMap.find(type);
    if (it == m_wcMap.end())
        return;
    QPointer<ZebWindowController> controller = it->second;
    m_wcMap.erase(it);
    dropController(controller);
}

void AppDelegate::setUpWebSocket()
{
    if (m_inited)
        return;
    m_inited = true;
    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    mgr.setApiServerUrl(ZNConfig::serviceUrl());
    mgr.setGlobalUUID(ZebLiveAppInfo::deviceUUID());
    mgr.setAppVersion(ZebLiveAppInfo::appVersion());
    mgr.setAppBuildVersion(ZebLiveAppInfo::buildVersion());
    // Watching the network starts the connection, which loads the TLS backend, OpenSSL and a
    // network plugin: after the first window is on screen.
    m_firstPaint->run([] { ZNWebSocketMgr::standard().watchNetworkStatus(); });
    // Made now, so that it sees every reopening of the connection.
    ZebCourseLiveStatusObject::shared();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ZNNotificationLogoutByOtherUser, [this](const QVariantMap &) {
        QMetaObject::invokeMethod(this, &AppDelegate::handleOtherDeviceForceLogout, Qt::AutoConnection);
    });
    center.addObserver(this, ZNNotificationUserInfoInvalidate, [this](const QVariantMap &) {
        QMetaObject::invokeMethod(this, &AppDelegate::handleLoginInfoInvalid, Qt::AutoConnection);
    });
}

void AppDelegate::applicationWillFinishLaunching()
{
    applyLightAppearance();
}

void AppDelegate::applyLaunchSettings()
{
    applyLightAppearance();

    QSettings settings;
    const QVariant environment = settings.value(QStringLiteral("environment"));
    const bool release = environment.toString() == QLatin1String("release");
    if (environment.typeId() == QMetaType::QString && !release) {
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        QMetaObject::invokeMethod(this, [this] { switchWindow(WCType::login); }, Qt::QueuedConnection);
    }

    ZNFileLog::standard().setConsoleLog(false);
    m_logUploadService->removeLogArchives();
    // Written only when it changes: a write waits for the disk, before the first window.
    if (!release) {
        settings.setValue(QStringLiteral("environment"), QStringLiteral("release"));
        settings.sync();
    }

    ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));
    applyPriceRule(ZebLiveAppInfo::onlineVersion());
    VersionCheck::removeOldInstallers();
    QPointer<VersionCheck> check = m_versionCheck;
    m_firstPaint->run([check] {
        if (!check)
            return;
        check->checkOnlineVersion([check](const QString &version, const QVariantMap &manifest) {
            if (check)
                check->updateOnlineVersion(version, manifest);
        });
    });
    m_logUploadService->observe();
}

void AppDelegate::applicationWillTerminate()
{
    ZNFileLog::standard().saveLog();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    if (m_playerWindowController && m_playerWindowController->isWindowLoaded()
        && m_playerWindowController->window()->isVisible()) {
        m_playerWindowController->makeKeyAndOrderFront();
    } else if (m_windowController) {
        m_windowController->makeKeyAndOrderFront();
    }
    return true;
}

bool AppDelegate::showHelp()
{
    return ZebWorkspace::openURL(ZebWorkspace::backOfficeUrl(QStringLiteral("/")));
}

ZebWindowController *AppDelegate::makeWindowController(WCType type, const ZebCourseModelPtr &course)
{
    switch (type) {
    case WCType::login:
        return ZebLoginWindowController::instantiate();
    case WCType::main:
        return ZebMainWindowController::instantiate();
    case WCType::whiteboard:
        return course ? ZebCoursePublishWindowController::make(course) : nullptr;
    }
    return nullptr;
}

bool AppDelegate::switchWindow(WCType type, const ZebCourseModelPtr &course)
{
    if (!m_windowController)
        return false;
    QPointer<ZebWindowController> old = m_windowController;
    if (type == WCType::whiteboard)
        removeWindowController(WCType::whiteboard);
    if (!windowControllerOf(type)) {
        // The new controller registers itself while its window loads, inside the factory.
        ZebWindowController *made = makeWindowController(type, course);
        if (made && windowControllerOf(type) != made)
            delete made;
    }
    ZebWindowController *found = windowControllerOf(type);
    if (!found)
        return false;
    if (found == old)
        return true;
    m_windowController = found;
    // The new window comes first, so that the application never stands without a window.
    found->makeKeyAndOrderFront();
    if (old && old != found)
        old->orderOut();
    return true;
}

void AppDelegate::handleOtherDeviceForceLogout()
{
    qCWarning(lcApp).noquote() << QStringLiteral("被踢下线");
    endSignIn(true);
}

void AppDelegate::handleLoginInfoInvalid()
{
    qCWarning(lcApp).noquote() << QStringLiteral("登录信息失效");
    endSignIn(false);
}

std::shared_ptr<ZebCourseLiveObject> AppDelegate::liveSession() const
{
    auto *live = qobject_cast<ZebCoursePublishWindowController *>(windowControllerOf(WCType::whiteboard));
    auto *content = live ? qobject_cast<ZebCoursePublishViewController *>(live->contentViewController()) : nullptr;
    const std::shared_ptr<ZebCoursePublishVCDelegate> liveDelegate = content ? content->delegate() : nullptr;
    return std::dynamic_pointer_cast<ZebCourseLiveObject>(liveDelegate);
}

namespace {

// The stop the live window's close guard would offer the teacher ("停止直播") if the window
// were closed now: the session's own close decision. None when the window may go as it is, or
// waits for the service first.
std::optional<LiveSessionCore::StopReason> closeGuardStop(const ZebCourseLiveObject &session)
{
    if (!session.teacherCtrl())
        return std::nullopt;
    switch (LiveSessionCore::closeAnswer(session.coreState(), session.closeFacts(), false)) {
    case LiveSessionCore::CloseAnswer::alertAsHost:
        return LiveSessionCore::StopReason::windowClosedByHost;
    case LiveSessionCore::CloseAnswer::alertOnStage:
        return LiveSessionCore::StopReason::windowClosedOnStage;
    case LiveSessionCore::CloseAnswer::wait:
    case LiveSessionCore::CloseAnswer::declineInviteAndClose:
    case LiveSessionCore::CloseAnswer::close:
        break;
    }
    return std::nullopt;
}

} // namespace

void AppDelegate::terminateFromOutside(int stopWaitMs)
{
    if (m_terminating) {
        // The quit under way ends the program within its bound whatever happens; once the
        // windows are closed, the loop is told again to end (a nested loop that began since
        // then ends too).
        qCInfo(lcApp).noquote() << QStringLiteral("asked again to quit; the quit under way goes on");
        if (m_quitIssued)
            QCoreApplication::exit(0);
        return;
    }
    m_terminating = true;
    qCInfo(lcApp).noquote() << QStringLiteral("quitting on request from outside the windows");
    const std::shared_ptr<ZebCourseLiveObject> session = liveSession();
    m_quitSession = session;
    m_quitDeadline = QDeadlineTimer(stopWaitMs);
    // From here on the live's room gets one stop at most, the quit's or one already on its way.
    // A stop left unanswered times out about when the quit's bound runs out (a busy machine runs
    // the two in either order), and would otherwise be read for and told again, or handed on by
    // the window as it closes, while the program ends.
    if (session && session->course())
        ZebCourseLiveStatusObject::shared().sendStopOnce(QString::number(session->course()->roomID));
    stopLiveAndQuit();
}

// A live under way is stopped as the close guard's "停止直播" stops it, through the session itself
// (an alert may be queued behind another, or not shown at all). Only one stop is started here,
// and none while the session still owes the service one it decided (a stop or pause under way,
// or one not confirmed yet): a pause that settles may still leave a live to stop. The quit
// waits until the session owes the service nothing, or the bound runs out: the next opening of
// the course takes back a live that was left.
void AppDelegate::stopLiveAndQuit()
{
    const std::shared_ptr<ZebCourseLiveObject> session = m_quitSession.lock();
    auto owes = [&session] {
        return session && !session->isRemoved() && LiveSessionCore::owesTheService(session->coreState());
    };
    if (session && !session->isRemoved() && !owes() && !m_quitStopSent) {
        if (const std::optional<LiveSessionCore::StopReason> reason = closeGuardStop(*session)) {
            m_quitStopSent = true;
            session->stopLiveStream(*reason);
        }
    }
    if (owes() && !m_quitDeadline.hasExpired()) {
        QTimer::singleShot(50, this, &AppDelegate::stopLiveAndQuit);
        return;
    }
    if (owes()) {
        qCWarning(lcApp).noquote() << QStringLiteral("the service did not confirm the live's stop before quitting");
        m_quitEndedUnconfirmed = true;
        // The session ends here, as its window's close ends it: it reads nothing and retries
        // nothing any more, and its window closes below instead of refusing.
        session->removeFromMemory();
    }
    closeWindowsAndQuit();
}

void AppDelegate::closeWindowsAndQuit()
{
    m_quitIssued = true;
    // Each window is asked to close, saving what it shows; the live window closing brings the
    // main window up, so a few rounds close what comes up (each window is asked once). The
    // update window goes with its download cancelled.
    QSet<QWidget *> asked;
    for (int round = 0; round < 4; ++round) {
        bool closedAny = false;
        const auto topLevels = QApplication::topLevelWidgets();
        for (QWidget *widget : topLevels) {
            if (!widget->isWindow() || !widget->isVisible() || asked.contains(widget))
                continue;
            asked.insert(widget);
            if (auto *update = dynamic_cast<ZebUpdateWindow *>(widget))
                update->closeForQuit();
            else
                widget->close();
            closedAny = true;
        }
        if (!closedAny)
            break;
    }
    // A window that refused to close does not keep the program: it leaves the screen, and the
    // loop ends with exit(), which, unlike quit(), no window can cancel.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible())
            widget->hide();
    }
    QCoreApplication::exit(0);
}

void AppDelegate::endSignIn(bool byOtherDevice)
{
    if (const auto session = liveSession()) {
        session->enterLeaveLiveRoom(false);
        session->stopLiveStream(LiveSessionCore::StopReason::loggedOutElsewhere);
    }
    ZNUserInfoMgr &users = ZNUserInfoMgr::getInstance();
    users.setUserInfo(nullptr);
    users.setWxUserInfo(nullptr);
    m_forceLogout = byOtherDevice;
    ZebAppleCommentManager::shared().didStopLive = false;

    if (m_playerWindowController) {
        ZebPlayerWindowController *player = m_playerWindowController;
        m_playerWindowController = nullptr;
        player->orderOut();
        player->deleteLater();
    }

    // Sheets of the current window, then any application-modal window.
    if (m_windowController && m_windowController->isWindowLoaded()) {
        QWidget *window = m_windowController->window();
        const auto children = window->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if (child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal)
                endModal(child);
        }
    }
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        if (widget->isVisible() && widget->windowModality() == Qt::ApplicationModal)
            endModal(widget);
    }
    // Every window of the course goes too: the live window's discussion window and panels
    // would otherwise stay over the sign-in window, and over the next sign-in.
    if (ZebWindowController *live = windowControllerOf(WCType::whiteboard); live && live->isWindowLoaded()) {
        QWidget *liveWindow = live->window();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && belongsTo(widget, liveWindow))
                endModal(widget);
        }
        live->orderOut();
    }

    switchWindow(WCType::login);
}

bool AppDelegate::showPlayer(const ZebCourseModelPtr &course)
{
    return showPlayerItem(Previewable(course));
}

bool AppDelegate::showPlayer(const std::shared_ptr<ReplayInfo> &replay)
{
    return showPlayerItem(Previewable(replay));
}

bool AppDelegate::showPlayerItem(const Previewable &item)
{
    const bool existed = m_playerWindowController != nullptr;
    if (!existed) {
        m_playerWindowController = ZebPlayerWindowController::loadFromStoryboard();
        if (m_playerWindowController)
            m_playerWindowController->setParent(this);
    }
    if (!m_playerWindowController)
        return false;
    auto *player = qobject_cast<ZebPlayerViewController *>(m_playerWindowController->contentViewController());
    if (!player)
        return false;
    player->setInfo(item);
    m_playerWindowController->makeKeyAndOrderFront();
    // A new player loads its item by itself once it is on screen.
    if (existed)
        player->load(item);
    return true;
}
