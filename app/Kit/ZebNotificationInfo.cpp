/*
 * Packs a card into a variant map under one key and posts it through the notification centre; a
 * receiver gets it back with fromUserInfo(), which reads the same key. The map holds a shared
 * pointer, so the card lives as long as a copy of the map or of that pointer does.
 */
#include "Kit/ZebNotificationInfo.h"

#include "Common/NotificationCenter.h"
#include "Shell/ZebNotificationNames.h"

#include <QCoreApplication>
#include <QThread>

ZebNotificationInfo::ZebNotificationInfo(const std::optional<QString> &title, const QString &text, double dismissTs)
    : title(title.value_or(QStringLiteral("通知")))
    , text(text)
    , dismissTs(dismissTs)
{
}

const QString &ZebNotificationInfo::notificationName()
{
    static const QString name = ZebNotificationUserNotification;
    return name;
}

const QString &ZebNotificationInfo::infoKey()
{
    static const QString key = QStringLiteral("info");
    return key;
}

void ZebNotificationInfo::post()
{
    // A card made on the stack is posted as a copy, so that screens can keep it.
    std::shared_ptr<ZebNotificationInfo> self = weak_from_this().lock();
    // The lock is null when no shared_ptr owns the card. An owned card travels as itself, so later
    // changes to it reach its receivers.
    if (!self)
        self = std::make_shared<ZebNotificationInfo>(*this);
    const QVariantMap userInfo{{infoKey(), QVariant::fromValue(self)}};
    // Screens observe on the GUI thread, so the card is posted there.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [userInfo] { NotificationCenter::defaultCenter().post(notificationName(), userInfo); },
            Qt::QueuedConnection);
        return;
    }
    NotificationCenter::defaultCenter().post(notificationName(), userInfo);
}

std::shared_ptr<ZebNotificationInfo> ZebNotificationInfo::fromUserInfo(const QVariantMap &userInfo)
{
    const QVariant v = userInfo.value(infoKey());
    // A missing key gives an invalid variant, whose type does not match either, so that case
    // returns null too.
    if (v.metaType() != QMetaType::fromType<std::shared_ptr<ZebNotificationInfo>>())
        return nullptr;
    return v.value<std::shared_ptr<ZebNotificationInfo>>();
}
