#pragma once

#include "Kit/ZebNotificationView.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <optional>

class QEnterEvent;

// The base of screens that show notification cards (the live classroom, the replay player,
// the main window's detail pane). A screen here is the widget of its view; its life-cycle
// hooks are called from Qt's show, hide, resize, enter and leave events, and subclasses call
// the base first. While the screen is on display it listens for posted cards and stacks them
// down its top-right corner (or just above a card's base view).
class ZebNotificationViewController : public QWidget, public ZebNotificationViewDelegate
{
    Q_OBJECT
public:
    explicit ZebNotificationViewController(QWidget *parent = nullptr);
    ~ZebNotificationViewController() override;

    QWidget *view() { return this; }

    const QList<ZebNotificationView *> &nitificationViews() const { return m_nitificationViews; }
    bool showBigModeNotification() const { return m_showBigModeNotification; }
    void setShowBigModeNotification(bool on) { m_showBigModeNotification = on; }

    // Shows the card carried by a notification's details (on the GUI thread, later); callable
    // from any thread. Cards of the wrong type, and big cards on a screen that does not take
    // them, are ignored.
    void showNotification(const QVariantMap &userInfo);
    // Places all cards. GUI thread.
    void layoutNotifications();
    // Puts the cards above every other child again (after an overlay was raised). GUI thread.
    void raiseNotifications();
    // Stops every card's timer and removes every card, without calling any handler. Callable
    // from any thread; runs on the GUI thread, later.
    void removeAllNotifications();
    void recieveUserNotifiction(const QVariantMap &userInfo);

    void notificationViewDidDismiss(ZebNotificationView *view) override;

    // Where the cards go, measured from the bottom-left corner of a view of size (w, h): a
    // card with a base view sits 10 points above it (10 points under it where it would not
    // fit above, kept inside the view sideways); the others form a column from the
    // top-right corner downwards, 20 points from the top, 10 from the right and 20 apart.
    struct CardSlot {
        QSizeF size;
        std::optional<QRectF> baseRectYUp;
    };
    static QList<QPointF> cardOriginsYUp(qreal w, qreal h, const QList<CardSlot> &cards);

protected:
    virtual void viewDidLoad() {}
    virtual void viewWillAppear();
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear();
    virtual void viewWillLayout();
    virtual void mouseEntered(QEnterEvent *) {}
    virtual void mouseExited(QEvent *) {}

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void addCard(const std::shared_ptr<ZebNotificationInfo> &info);

    QList<ZebNotificationView *> m_nitificationViews;
    std::atomic<bool> m_showBigModeNotification{false};
    bool m_loaded = false;
    bool m_listening = false;
};
