#pragma once

#include <QPointer>
#include <QtGlobal>

class PullRefreshableScrollView;

// The edges of a PullRefreshableScrollView; the raw values cross the delegate interface.
enum class PullRefreshableViewEdge : qint64 { top = 0, bottom = 1 };

// State and threshold geometry of one edge of a PullRefreshableScrollView.
class EdgeParameters
{
public:
    enum class P2RState { none = 0, elastic = 1, overpulled = 2, stuck = 3 };

    EdgeParameters(PullRefreshableScrollView *scrollView, PullRefreshableViewEdge edge)
        : scrollView(scrollView), edge(edge)
    {
    }
    virtual ~EdgeParameters() = default;
    EdgeParameters(const EdgeParameters &) = delete;
    EdgeParameters &operator=(const EdgeParameters &) = delete;

    // True when the content is pulled far enough that releasing sticks the edge. False when
    // the scroll view is gone.
    virtual bool isPastThreshold() const = 0;
    // Leaves `stuck` and lets the content return to its normal range; nothing otherwise.
    virtual void endRefreshing() = 0;

    QPointer<PullRefreshableScrollView> scrollView;
    PullRefreshableViewEdge edge;
    P2RState viewState = P2RState::none;
};
