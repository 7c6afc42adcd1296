#include "Shell/AppDelegate.h"

#include "Kit/AlertQueue.h"
#include "Shell/AppLogging.h"
#include "Shell/FirstPaintGate.h"
#include "Shell/LogUploadService.h"
#include "Shell/Update/VersionCheck.h"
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
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Login/ZebLoginWindowController.h"
#include "Main/ZebMainWindowController.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Shell/ZebWindowController.h"
#include "Shell/ZebWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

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

void AppDelegate::terminateFromOutside(int stopWaitMs)
{
    if (m_terminating)
        return;
    m_terminating = true;
    qCInfo(lcApp).noquote() << QStringLiteral("quitting on request from outside the windows");
    // The live window is closed as the teacher closes it: its close guard lets it go, or asks
    // whether to stop the live first, which is answered "停止直播". The stop (its delay, the
    // service's answer) runs on this loop and closes the window when done; then the rest closes.
    QPointer<QWidget> liveWindow;
    if (ZebWindowController *live = windowControllerOf(WCType::whiteboard); live && live->isWindowLoaded())
        liveWindow = live->window();
    if (liveWindow && liveWindow->isVisible())
        liveWindow->close();
    const QDeadlineTimer deadline(stopWaitMs);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, deadline, liveWindow, poll] {
        if (QMessageBox *alert = AlertQueue::shared().currentAlert(); alert && alert->isVisible()) {
            for (QAbstractButton *button : alert->buttons()) {
                if (button->text() == QStringLiteral("停止直播")) {
                    button->click();
                    break;
                }
            }
        }
        // Done once the window has gone, or once the live has stopped and the stop has reached
        // the service (the window may stay for the live's statistics).
        const std::shared_ptr<ZebCourseLiveObject> session = liveSession();
        const bool live = session && !session->isRemoved()
            && (LiveSessionCore::owesTheService(session->coreState())
                || session->liveStatus() == CourseLiveStatusCommand::start
                || session->liveStatus() == CourseLiveStatusCommand::pause);
        const bool open = liveWindow && liveWindow->isVisible() && live;
        if (open && !deadline.hasExpired()) {
            QTimer::singleShot(50, this, *poll);
            return;
        }
        if (open)
            qCWarning(lcApp).noquote() << QStringLiteral("the live did not stop before quitting");
        closeWindowsAndQuit();
    };
    (*poll)();
}

void AppDelegate::closeWindowsAndQuit()
{
    // The live window closing brings the main window up: a few rounds close what comes up.
    for (int round = 0; round < 4; ++round) {
        bool closedAny = false;
        const auto topLevels = QApplication::topLevelWidgets();
        for (QWidget *widget : topLevels) {
            if (widget->isWindow() && widget->isVisible()) {
                widget->close();
                closedAny = true;
            }
        }
        if (!closedAny)
            break;
    }
    // A window that refused to close does not keep the program.
    QCoreApplication::quit();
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
