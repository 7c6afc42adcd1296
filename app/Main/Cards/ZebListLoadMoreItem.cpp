/*
 * Draws one centred row of spinner and text in a box and drives it from a single status. A left
 * release on the box queues handleClick, which moves idle to loading, queues a redraw and tells
 * the delegate. setStatus only stores the value, so whoever finishes the load must call
 * refreshStatus as well; clicks are dropped until the status is idle again.
 */
#include "Main/Cards/ZebListLoadMoreItem.h"

#include "Main/Cards/ZebCollectionLoadMoreItemDelegate.h"
#include "Kit/ZebProgressIndicator.h"

#include <QEvent>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>

ZebListLoadMoreItem::ZebListLoadMoreItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebListLoadMoreItem"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_containerView = new QWidget(this);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    // A plain QWidget paints its style sheet border only with this attribute.
    m_containerView->setAttribute(Qt::WA_StyledBackground);
    m_containerView->setStyleSheet(
        QStringLiteral("QWidget#containerView { border: 1px solid #d8d8d8; border-radius: 5px; }"));
    m_containerView->setCursor(Qt::PointingHandCursor);
    outer->addWidget(m_containerView);

    auto *row = new QHBoxLayout(m_containerView);
    row->addStretch(1);
    m_indicator = new ZebProgressIndicator(m_containerView);
    m_indicator->setFixedSize(16, 16);
    row->addWidget(m_indicator);
    m_textLabel = new QLabel(m_containerView);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setStyleSheet(QStringLiteral("color: #606266; font-size: 13px; border: none;"));
    row->addWidget(m_textLabel);
    row->addStretch(1);

    m_containerView->installEventFilter(this);
    // Called directly, not queued, so the text is in place before the first paint.
    showStatus();
}

void ZebListLoadMoreItem::setDelegate(QObject *lifetime, ZebCollectionLoadMoreItemDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

ZebCollectionLoadMoreItemDelegate *ZebListLoadMoreItem::delegate() const
{
    return m_delegate.get();
}

bool ZebListLoadMoreItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_containerView && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt sends the release to the widget that was pressed even when the pointer has left it,
        // so dragging off cancels the click: in a box 200 wide, a release at x = 230 does nothing.
        if (mouse->button() == Qt::LeftButton && m_containerView->rect().contains(mouse->position().toPoint()))
            onClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void ZebListLoadMoreItem::onClicked()
{
    QMetaObject::invokeMethod(this, &ZebListLoadMoreItem::handleClick, Qt::QueuedConnection);
}

void ZebListLoadMoreItem::handleClick()
{
    // Two quick releases queue two calls; the first sets loading and the second stops here.
    if (m_status != ZebLoadingStatus::idle)
        return;
    // Set before the delegate runs, so a status it sets during the call is not overwritten.
    m_status = ZebLoadingStatus::loading;
    refreshStatus();
    if (ZebCollectionLoadMoreItemDelegate *d = delegate())
        d->loadMoreItemDidClick(this);
}

void ZebListLoadMoreItem::refreshStatus()
{
    // showStatus reads the status when it runs, so loading followed by idle in one turn shows only
    // the idle text.
    QMetaObject::invokeMethod(this, &ZebListLoadMoreItem::showStatus, Qt::QueuedConnection);
}

void ZebListLoadMoreItem::showStatus()
{
    switch (m_status) {
    case ZebLoadingStatus::idle:
        m_indicator->stopAnimation();
        m_textLabel->setText(QStringLiteral("点击加载更多"));
        break;
    case ZebLoadingStatus::loading:
        m_indicator->startAnimation();
        m_textLabel->setText(QStringLiteral("正在加载..."));
        break;
    case ZebLoadingStatus::noMoreData:
        m_indicator->stopAnimation();
        m_textLabel->setText(QStringLiteral("没有更多数据"));
        break;
    }
}
