/*
 * Takes in posted cards while the screen is shown and keeps them in one list, from which their
 * positions are worked out. A post enters at recieveUserNotifiction() and passes to
 * showNotification(), which queues addCard(). Adding, dismissing and resizing all end in
 * layoutNotifications(), so the column closes up by itself. Positions are computed with y growing
 * upwards and turned to Qt's downward y just before a card is moved.
 */
#include "Kit/ZebNotificationViewController.h"

#include "Common/NotificationCenter.h"
#include "Kit/ZebNotificationInfo.h"

#include <QEnterEvent>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

ZebNotificationViewController::ZebNotificationViewController(QWidget *parent)
    : QWidget(parent)
{
}

ZebNotificationViewController::~ZebNotificationViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The cards are children and are deleted later, by ~QWidget; with no delegate they cannot call
    // back into a half-destroyed screen.
    for (ZebNotificationView *card : std::as_const(m_nitificationViews))
        card->setDelegate(nullptr);
}

QList<QPointF> ZebNotificationViewController::cardOriginsYUp(qreal w, qreal h, const QList<CardSlot> &cards)
{
    QList<QPointF> origins;
    origins.reserve(cards.size());
    qreal columnTop = h - 20;
    for (const CardSlot &card : cards) {
        if (card.baseRectYUp) {
            const QRectF &b = *card.baseRectYUp;
            // Just above the base view; a base view at the top of the screen (the live
            // window's controls sit in its top bar) would put the card outside the screen,
            // so there the card goes just under it. Either way it stays inside sideways.
            qreal y = b.y() + 10 + b.height();
            // In a view 600 high, a base view at y 560 and 30 high gives y = 600; a small card
            // would end at 663, so it goes under, at 560 - 10 - 63 = 487.
            if (y + card.size.height() > h)
                y = b.y() - 10 - card.size.height();
            // The card starts half the base view's width to the left of it. std::clamp needs its
            // upper bound not to be below the lower one, hence the inner max; a card wider than
            // the view starts at 0.
            const qreal x = std::clamp(b.x() - b.width() * 0.5, 0.0, std::max(0.0, w - card.size.width()));
            origins.append(QPointF(x, y));
            // A card with a base view takes no room in the column, so columnTop stays as it is.
            continue;
        }
        // In a view of 800 by 600 the first small card gets y = 580 - 63 = 517 and x = 800 - 344 -
        // 10 = 446. columnTop becomes 497, so the next one gets y = 434.
        const qreal y = columnTop - card.size.height();
        origins.append(QPointF(w - card.size.width() - 10, y));
        columnTop = y - 20;
    }
    return origins;
}

void ZebNotificationViewController::showNotification(const QVariantMap &userInfo)
{
    const auto info = ZebNotificationInfo::fromUserInfo(userInfo);
    if (!info)
        return;
    // Read on the caller's thread, which is why the flag is atomic. Changing the setting later
    // does not affect a card already queued.
    if (info->bigMode && !m_showBigModeNotification)
        return;
    // Queued even when called on the GUI thread. Qt drops the call if the screen is destroyed
    // first, and the captured pointer keeps the card's data alive until then.
    QMetaObject::invokeMethod(this, [this, info] { addCard(info); }, Qt::QueuedConnection);
}

void ZebNotificationViewController::addCard(const std::shared_ptr<ZebNotificationInfo> &info)
{
    const QSize size = info->bigMode ? ZebNotificationView::kBigSize : ZebNotificationView::kSmallSize;
    auto *card = new ZebNotificationView(QRect(QPoint(0, 0), size));
    card->configure(info, info->bigMode);
    card->setDelegate(this);
    // Kept hidden until layoutNotifications() has moved it, so it is not seen at (0, 0) first.
    card->hide();
    card->setParent(this);
    m_nitificationViews.append(card);
    layoutNotifications();
}

void ZebNotificationViewController::layoutNotifications()
{
    const qreal w = width();
    const qreal h = height();
    QList<CardSlot> placements;
    placements.reserve(m_nitificationViews.size());
    for (ZebNotificationView *card : std::as_const(m_nitificationViews)) {
        CardSlot placement{QSizeF(card->size()), std::nullopt};
        QWidget *base = card->notification() ? card->notification()->baseView.data() : nullptr;
        // A base view that is gone or sits in another window counts as none, and the card joins
        // the column.
        if (base && base->window() == window()) {
            const QPoint topLeft = mapFromGlobal(base->mapToGlobal(QPoint(0, 0)));
            placement.baseRectYUp = QRectF(topLeft.x(), h - topLeft.y() - base->height(), base->width(), base->height());
        }
        placements.append(placement);
    }
    const QList<QPointF> origins = cardOriginsYUp(w, h, placements);
    for (qsizetype i = 0; i < m_nitificationViews.size(); ++i) {
        ZebNotificationView *card = m_nitificationViews.at(i);
        const QPointF up = origins.at(i);
        // Turns the bottom-left origin back into Qt's top-left one: y 517 with a height of 63 in a
        // view 600 high gives a top of 20.
        card->move(int(std::lround(up.x())), int(std::lround(h - up.y() - card->height())));
        card->show();
        card->raise();
    }
}

void ZebNotificationViewController::raiseNotifications()
{
    for (ZebNotificationView *card : std::as_const(m_nitificationViews))
        card->raise();
}

void ZebNotificationViewController::removeAllNotifications()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Walks a copy, since notificationViewDidDismiss() takes cards out of
            // m_nitificationViews during the loop.
            const QList<ZebNotificationView *> cards = m_nitificationViews;
            for (ZebNotificationView *card : cards) {
                if (QTimer *timer = card->dismissTimer())
                    timer->stop();
                if (ZebNotificationViewDelegate *d = card->delegate())
                    d->notificationViewDidDismiss(card);
                card->hide();
                card->setParent(nullptr);
                card->deleteLater();
            }
            m_nitificationViews.clear();
            layoutNotifications();
        },
        Qt::QueuedConnection);
}

void ZebNotificationViewController::recieveUserNotifiction(const QVariantMap &userInfo)
{
    showNotification(userInfo);
}

void ZebNotificationViewController::notificationViewDidDismiss(ZebNotificationView *view)
{
    m_nitificationViews.removeOne(view);
    // With the delegate cleared, a later dismiss() of the same card does not report it again.
    view->setDelegate(nullptr);
    layoutNotifications();
}

void ZebNotificationViewController::viewWillAppear()
{
    // Prevents a second registration when this is called again with no viewWillDisappear() in
    // between.
    if (m_listening)
        return;
    m_listening = true;
    QPointer<ZebNotificationViewController> self(this);
    NotificationCenter::defaultCenter().addObserver(this, ZebNotificationInfo::notificationName(),
                                                    [self](const QVariantMap &userInfo) {
                                                        if (self)
                                                            self->recieveUserNotifiction(userInfo);
                                                    });
}

void ZebNotificationViewController::viewWillDisappear()
{
    // Hiding the screen drops its cards for good, without running handlers or telling the
    // delegate. Nothing here changes the list during the loop, so it can walk the member itself.
    for (ZebNotificationView *card : std::as_const(m_nitificationViews)) {
        card->setDelegate(nullptr);
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    m_nitificationViews.clear();
    NotificationCenter::defaultCenter().removeObserver(this, ZebNotificationInfo::notificationName());
    m_listening = false;
}

void ZebNotificationViewController::viewWillLayout()
{
    // Keep the column at the top-right corner when the screen changes size.
    layoutNotifications();
}

void ZebNotificationViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not count as appearing.
    if (event->spontaneous())
        return;
    if (!m_loaded) {
        m_loaded = true;
        viewDidLoad();
    }
    viewWillAppear();
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call runs after the show event is over, and the screen may have been hidden
            // again by then.
            if (isVisible())
                viewDidAppear();
        },
        Qt::QueuedConnection);
}

void ZebNotificationViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A screen whose window is merely minimised keeps its cards and goes on listening.
    if (!event->spontaneous())
        viewWillDisappear();
}

void ZebNotificationViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    viewWillLayout();
}

void ZebNotificationViewController::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    mouseEntered(event);
}

void ZebNotificationViewController::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    mouseExited(event);
}
