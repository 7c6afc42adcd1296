#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// One in-window notification card: what it says, how long it stays, where it goes and which
// buttons it offers. Any part of the application makes one and calls post(); every card
// screen on display shows it.
class ZebNotificationInfo : public std::enable_shared_from_this<ZebNotificationInfo>
{
public:
    // A card with the given title ("通知" when none), text and dismiss time in seconds (0 or
    // less: the card stays until the user acts); no base view, small, no buttons, no handler.
    ZebNotificationInfo(const std::optional<QString> &title, const QString &text, double dismissTs);

    QString title;
    QString text;
    double dismissTs = 0;
    // When set (and still alive), the card is placed just above this view instead of in the
    // right-hand column.
    QPointer<QWidget> baseView;
    // A big card (400 × 90 points, larger fonts) instead of a small one (344 × 63).
    bool bigMode = false;
    // Button titles, top to bottom.
    QStringList actions;
    // Called on the GUI thread with the index (from 0) of the chosen button.
    std::function<void(qint64 index)> handler;

    // Posts the card notification with { "info": this card }: synchronously on the GUI
    // thread; from another thread, queued to the GUI thread (where the screens observe).
    void post();

    static const QString &notificationName();
    static const QString &infoKey();
    // The card carried by a notification's details, or null.
    static std::shared_ptr<ZebNotificationInfo> fromUserInfo(const QVariantMap &userInfo);
};

Q_DECLARE_METATYPE(std::shared_ptr<ZebNotificationInfo>)
