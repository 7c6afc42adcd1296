/*
 * Sends desktop notifications over D-Bus and turns clicks on them into opened replays. install()
 * must succeed before post() sends anything. post() files the caller's information under the id
 * the service returns; a later click signal looks it up by that id and passes it to the response
 * handler, and the close signal removes it.
 */
#include "Shell/ZebNotificationManager.h"

#include "Shell/AppDelegate.h"
#include "Replays/ReplayInfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

const QString ZebNotificationManager::kDefaultActionIdentifier = QStringLiteral("default");

// QDBusConnection has no default constructor, so the member starts as a named connection that is
// not connected, until install() replaces it.
ZebNotificationManager::ZebNotificationManager(QObject *parent)
    : QObject(parent)
    , m_bus(QStringLiteral("ZebNotificationManager-unconnected"))
{
}

bool ZebNotificationManager::shouldPresentNotification(const QVariantMap &) const
{
    return true;
}

void ZebNotificationManager::didDeliverNotification(const QVariantMap &) {}

// Opens the replay without looking at an action, whereas didReceiveNotificationResponse does so
// only for the default one.
void ZebNotificationManager::didActivateNotification(const QVariantMap &userInfo)
{
    openReplay(userInfo);
}

void ZebNotificationManager::willPresentNotification(const QVariantMap &,
                                                     const std::function<void(int options)> &completion)
{
    if (completion)
        completion(kPresentationOptions);
}

void ZebNotificationManager::didReceiveNotificationResponse(const QVariantMap &userInfo,
                                                            const QString &actionIdentifier,
                                                            const std::function<void()> &completion)
{
    if (actionIdentifier == kDefaultActionIdentifier)
        openReplay(userInfo);
    if (completion)
        completion();
}

void ZebNotificationManager::openReplay(const QVariantMap &userInfo)
{
    // Only the presence of the key is tested, not its value.
    if (!userInfo.contains(QStringLiteral("replayUrl")))
        return;
    auto replay = std::make_shared<ReplayInfo>(ReplayInfo::fromJson(userInfo));
    // The player belongs to the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [replay] {
            // Runs at once when the caller is on this object's thread, otherwise later from its
            // event loop. The delegate is therefore looked up here, when it is needed, and the
            // captured pointer keeps the replay alive until then.
            if (AppDelegate *delegate = AppDelegate::current())
                delegate->showPlayer(replay);
        },
        Qt::AutoConnection);
}

bool ZebNotificationManager::install(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    m_bus = bus;
    const bool clicks = m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                      SLOT(onActionInvoked(quint32, QString)));
    const bool closes = m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                      SLOT(onNotificationClosed(quint32, quint32)));
    // Both signals are required: without the close signal, entries in m_shown would never be
    // removed.
    m_installed = clicks && closes;
    return m_installed;
}

void ZebNotificationManager::post(const QString &summary, const QString &body, const QVariantMap &userInfo,
                                  std::function<void(quint32 id)> done)
{
    if (!m_installed) {
        if (done)
            done(0);
        return;
    }
    // The arguments follow the order of the Notify method: a replaced id of 0 asks for a new
    // notification, and the final -1 leaves the display time to the service.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The list alternates action keys and labels; the key comes back in ActionInvoked.
    const QStringList actions{kDefaultActionIdentifier, QStringLiteral("查看")};
    // Notification services may read the body as markup: it is sent escaped, so a course
    // title shows as the text it is.
    call << QStringLiteral("Orvalis") << quint32(0) << QString() << summary << body.toHtmlEscaped() << actions
         << QVariantMap()
         << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // With this object as context, the handler is not run once the manager is destroyed, and done
    // is then not called.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, userInfo, done] {
        watcher->deleteLater();
        QDBusPendingReply<quint32> reply = *watcher;
        // The service's ids are never 0, so 0 can stand for failure; such a call leaves no entry
        // in m_shown.
        const quint32 id = reply.isError() ? 0 : reply.value();
        if (id != 0)
            m_shown.insert(id, userInfo);
        if (done)
            done(id);
    });
}

void ZebNotificationManager::onActionInvoked(quint32 id, const QString &actionKey)
{
    // The signal is broadcast to every listener on the bus, so unknown ids are normal.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend())
        return; // another application's notification
    // Copied, so the information stays valid even if the entry is removed while the response is
    // handled.
    const QVariantMap userInfo = it.value();
    didReceiveNotificationResponse(userInfo, actionKey, {});
}

void ZebNotificationManager::onNotificationClosed(quint32 id, quint32)
{
    m_shown.remove(id);
}
