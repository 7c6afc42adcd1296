#pragma once

#include <QtGlobal>

class PullRefreshableScrollView;
class QWidget;

// The owner of a PullRefreshableScrollView: supplies the header and footer (widgets that
// also implement AccessoryViewForPullRefreshable) and decides whether a stuck edge starts
// a refresh.
class PullRefreshableScrollViewDelegate
{
public:
    virtual ~PullRefreshableScrollViewDelegate() = default;

    // An edge (the raw value of PullRefreshableScrollView::ViewEdge) became stuck. True
    // keeps it stuck until the owner calls endRefreshing(); false ends the refresh at once.
    virtual bool prScrollView(PullRefreshableScrollView *scrollView, qint64 triggeredOnEdge) = 0;

    virtual QWidget *topAccessoryView() { return nullptr; }
    virtual QWidget *bottomAccessoryView() { return nullptr; }
};
