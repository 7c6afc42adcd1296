#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Answers the desktop's notification centre: notifications are always shown, and a click on
// a replay notification (one whose information holds "replayUrl") opens that replay in the
// player. Notifications go through the freedesktop notification service on the session bus;
// the information of each notification stays here, keyed by the id the service gave it.
class ZebNotificationManager : public QObject
{
    Q_OBJECT
public:
    // The action of a click on the notification itself.
    static const QString kDefaultActionIdentifier;
    // Presentation options given to a notification that arrives while the application is in
    // front: badge, sound and alert.
    static constexpr int kPresentationOptions = 7;

    explicit ZebNotificationManager(QObject *parent = nullptr);

    // Centre answers, by the older centre's names...
    bool shouldPresentNotification(const QVariantMap &userInfo) const;
    void didDeliverNotification(const QVariantMap &userInfo);
    void didActivateNotification(const QVariantMap &userInfo);
    // ... and by the newer centre's names. The completion is called exactly once.
    void willPresentNotification(const QVariantMap &userInfo, const std::function<void(int options)> &completion);
    void didReceiveNotificationResponse(const QVariantMap &userInfo, const QString &actionIdentifier,
                                        const std::function<void()> &completion);
    void openSettingsForNotification() {}

    // Listens to the notification service's clicks on `bus`; false when the bus cannot be
    // reached.
    bool install(const QDBusConnection &bus = QDBusConnection::sessionBus());
    // Shows a notification with a click action; `userInfo` comes back with the click.
    // `done` gets the service's id (0 when it could not be shown).
    void post(const QString &summary, const QString &body, const QVariantMap &userInfo,
              std::function<void(quint32 id)> done = {});

private slots:
    void onActionInvoked(quint32 id, const QString &actionKey);
    void onNotificationClosed(quint32 id, quint32 reason);

private:
    // Opens the player when the information names a replay.
    void openReplay(const QVariantMap &userInfo);

    QDBusConnection m_bus;
    bool m_installed = false;
    QHash<quint32, QVariantMap> m_shown;
};
