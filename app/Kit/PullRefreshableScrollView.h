#pragma once

#include "Kit/EdgeParameters.h"
#include "Kit/DelegatePointer.h"

#include <QAbstractScrollArea>
#include <QMap>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <type_traits>

class AccessoryViewForPullRefreshable;
class PullRefreshableClipView;
class PullRefreshableScrollViewDelegate;
class QVariantAnimation;

// A vertical scroll view whose top and bottom edges react to an overscroll made with a
// touchpad: pulling the content beyond the top reveals the delegate's header and, released
// far enough, triggers a refresh; the bottom likewise reveals the footer and triggers
// loading more. While a refresh runs the edge is stuck and its accessory view stays in
// sight until the owner calls endRefreshing().
//
// Each edge runs none -> elastic -> overpulled -> stuck -> none. It is driven by the phases
// of wheel events (begin, update, momentum, end, as touchpads deliver them); a mouse wheel
// without phases only scrolls within the normal range. Qt has no elastic scrolling, so the
// view keeps the overscroll itself: during a gesture or its momentum the content follows the
// fingers beyond its ends with resistance and settles back when they let go.
class PullRefreshableScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using ViewEdge = PullRefreshableViewEdge;
    using P2RState = EdgeParameters::P2RState;

    class TopEdgeParameters : public EdgeParameters
    {
    public:
        explicit TopEdgeParameters(PullRefreshableScrollView *view) : EdgeParameters(view, ViewEdge::top) {}
        // The whole header is pulled into view.
        bool isPastThreshold() const override;
        void endRefreshing() override;
    };

    class BottomEdgeParameters : public EdgeParameters
    {
    public:
        explicit BottomEdgeParameters(PullRefreshableScrollView *view) : EdgeParameters(view, ViewEdge::bottom) {}
        // Footer height + document height: the bottom edge is past its threshold when the
        // visible area ends at or below it.
        double thresholdOffset() const;
        bool isPastThreshold() const override;
        void endRefreshing() override;
    };

    explicit PullRefreshableScrollView(QWidget *parent = nullptr);
    ~PullRefreshableScrollView() override;

    // The delegate is held weakly: it must be a QObject, and its destruction unsets it.
    template <typename T>
    void setDelegate(T *delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<PullRefreshableScrollViewDelegate, T>);
        setDelegate(static_cast<QObject *>(delegate), static_cast<PullRefreshableScrollViewDelegate *>(delegate));
    }
    void setDelegate(QObject *lifetime, PullRefreshableScrollViewDelegate *delegate);
    PullRefreshableScrollViewDelegate *delegate() const;

    TopEdgeParameters &top() { return *m_top; }
    BottomEdgeParameters &bottom() { return *m_bottom; }
    // The parameters of an edge by its raw value; null for any other value.
    EdgeParameters *params(qint64 edge) const;

    // The scrolled content. Its width follows the view; its height is its height for that
    // width, else its size hint, never less than its minimum height nor the view's height.
    void setDocumentView(QWidget *view);
    QWidget *documentView() const;
    PullRefreshableClipView *contentView() const { return m_clip; }

    QWidget *accessoryView(ViewEdge edge) const;
    void viewStateDidChange(ViewEdge edge, P2RState from, P2RState to);
    void placeAccessoryView(QWidget *view, ViewEdge edge);
    // Scrolls by whole lines through a synthetic wheel event without phase.
    void nudgeScroll(qint32 vertical, qint32 horizontal);
    void endRefreshing(qint64 edge);
    void endRefreshing();

    // Places the header and footer for the current content and scrolls to the top. Runs
    // when the view is first shown in a window; owners call it again after a reload.
    void viewDidMoveToWindow();
    // The wheel handler (also reached by nudgeScroll).
    void scrollWheel(QWheelEvent *event);

    // The visible part of the document (the clip view's bounds).
    QRectF documentVisibleRect() const;
    // Scrolls so that `point` of the document is at the top-left, within the allowed range.
    void scrollToPoint(const QPointF &point);
    // The least scroll that brings `rect` of the document into view.
    void scrollRectToVisible(const QRectF &rect);
    // Position of the vertical scroller, 0.0 at the top and 1.0 at the bottom.
    double verticalScrollerValue() const;

    // How long the content takes to settle back after a pull (0: at once).
    void setSettleDuration(int ms) { m_settleMs = ms; }
    int settleDuration() const { return m_settleMs; }
    bool isSettling() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PullRefreshableClipView;

    void clipViewBoundsChanged();
    void scrollViewFrameChanged();
    void setState(EdgeParameters &edge, P2RState to);
    void updateDocumentFrame();
    void syncScroller();
    double scrollingDeltaY(const QWheelEvent *event) const;
    void elasticScroll(double deltaY);
    void plainScroll(double deltaY);
    void settle();
    void animateTo(double y);
    void stopSettling();

    PullRefreshableClipView *m_clip = nullptr;
    std::unique_ptr<TopEdgeParameters> m_top;
    std::unique_ptr<BottomEdgeParameters> m_bottom;
    DelegatePointer<PullRefreshableScrollViewDelegate> m_delegate;
    QPointer<QWidget> m_window;
    QVariantAnimation *m_settle = nullptr;
    int m_settleMs = 250;
    bool m_inGesture = false;
    bool m_inMomentum = false;
    bool m_settlingMove = false;
    bool m_syncingScroller = false;
};
