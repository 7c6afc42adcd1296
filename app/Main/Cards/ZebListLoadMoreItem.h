#pragma once

#include "Kit/DelegatePointer.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class ZebCollectionLoadMoreItemDelegate;
class ZebProgressIndicator;

// The last item of a paged course list: a bordered box that reads "点击加载更多" and asks its
// delegate for the next page when clicked, shows "正在加载..." with a spinner while loading,
// and "没有更多数据" once the list has no more. Clicks while loading or without more data do
// nothing, so a quick double click asks once.
class ZebListLoadMoreItem : public QWidget
{
    Q_OBJECT
public:
    enum class ZebLoadingStatus : int { idle = 0, loading = 1, noMoreData = 2 };

    explicit ZebListLoadMoreItem(QWidget *parent = nullptr);

    QWidget *containerView() const { return m_containerView; }
    ZebProgressIndicator *indicator() const { return m_indicator; }
    QLabel *textLabel() const { return m_textLabel; }

    // Held weakly through `lifetime`.
    void setDelegate(QObject *lifetime, ZebCollectionLoadMoreItemDelegate *delegate);
    ZebCollectionLoadMoreItemDelegate *delegate() const;

    ZebLoadingStatus status() const { return m_status; }
    void setStatus(ZebLoadingStatus status) { m_status = status; }

    // A click: handled in a later turn of the event loop.
    void onClicked();
    // Shows the current status (in a later turn of the event loop).
    void refreshStatus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleClick();
    void showStatus();

    QWidget *m_containerView = nullptr;
    ZebProgressIndicator *m_indicator = nullptr;
    QLabel *m_textLabel = nullptr;
    DelegatePointer<ZebCollectionLoadMoreItemDelegate> m_delegate;
    ZebLoadingStatus m_status = ZebLoadingStatus::idle;
};
