#pragma once

#include "Kit/AccessoryViewForPullRefreshable.h"
#include "Main/MainViewControllerDelegate.h"
#include "Kit/PullRefreshableScrollViewDelegate.h"
#include "Main/Cards/ZebCollectionLoadMoreItemDelegate.h"
#include "Main/ZebMainDetailViewController.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include "Main/Grid/ZebMainP2RHeaderView.h"

// The kind of a course list page.
enum class ListViewControllerType : int { live = 0, record = 1 };

// Which courses a full list pages through. For the live kinds the course status is the raw
// value + 1.
enum class ZebDetailListType : int { livePrepare = 0, liveStart = 1, liveEnd = 2, recordLocal = 3, recordCloud = 4 };

// Drives a detail pane that lists all courses of one section, 30 at a time: pulling the top
// edge reloads from the first page, pulling the bottom edge or clicking the load-more item
// at the end loads the next page, and a page with fewer than 30 courses puts the list in
// its no-more-data state ("没有更多数据" on the item and the footer) until the next load
// from the top. The back button returns to the page the list came from.
//
// Live lists page through the cache's live courses of their status, the published
// recorded-course list through the cache's cloud courses; the draft list shows the local
// drafts, all of them at once (they are on disk, not paged by the service).
//
// Threads: everything, the paging counters included, runs on the GUI thread; the cache's
// answers are handed over to it. Owned through std::shared_ptr (the registry holds it, the
// pane keeps a weak reference): no QObject parent.
class ZebDetailListObject : public QObject,
                            public MainViewControllerDelegate,
                            public PullRefreshableScrollViewDelegate,
                            public AccessoryViewForPullRefreshable,
                            public ZebCollectionLoadMoreItemDelegate,
                            public std::enable_shared_from_this<ZebDetailListObject>
{
    Q_OBJECT
public:
    // A list object driving `root` (it becomes the pane's delegate).
    static std::shared_ptr<ZebDetailListObject> make(ZebMainDetailViewController *root);
    ~ZebDetailListObject() override;

    ZebMainDetailViewController *rootViewController() const { return m_root; }
    ListViewControllerType type() const { return m_type; }
    void setType(ListViewControllerType type) { m_type = type; }
    ZebDetailListType listSection() const { return m_listSection; }
    void setListSection(ZebDetailListType section) { m_listSection = section; }

    // The list type of a section of a page: record sections 1 and 2 are the drafts and the
    // cloud courses, live status keys 1, 2 and 3 the upcoming, running and ended courses;
    // anything else the running ones.
    static ZebDetailListType listTypeFor(ListViewControllerType type, int section);
    // The pane's title for a list ("预告中", "进行中", "已结束", "编辑中", "已发布").
    static QString titleFor(ListViewControllerType type, ZebDetailListType section);

    int courseCount() const { return m_courseCount; }
    int countPerPage() const { return m_countPerPage; }
    bool pageable() const { return m_pageable; }
    bool isLoadingFromHeader() const { return m_isLoadingFromHeader; }
    // True while the list has no more data (the footer's flag).
    bool noMoreData() const;
    ZebMainP2RHeaderView *headerView() const { return m_headerView; }
    ZebMainP2RHeaderView *footerView() const { return m_footerView; }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    void removeFromMemory() override;

    int numberOfSectionsInGrid(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QSize referenceSizeForHeaderInSection(SectionedGridView *grid, int section) override;
    QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QMargins insetForSection(SectionedGridView *grid, int section) override;
    int minimumLineSpacingForSection(SectionedGridView *grid, int section) override;
    int minimumInteritemSpacingForSection(SectionedGridView *grid, int section) override;

    // Pull-to-refresh: the accessory views, and whether a stuck edge loads.
    bool prScrollView(PullRefreshableScrollView *scrollView, qint64 triggeredOnEdge) override;
    QWidget *topAccessoryView() override;
    QWidget *bottomAccessoryView() override;
    // Forwarded by the accessory views: a stuck header reloads from the top, a stuck footer
    // loads the next page.
    void viewDidStick(QObject *sender) override;

    void loadMoreItemDidClick(ZebListLoadMoreItem *item) override;

    // Loads one page: from the top when isLoadingFromHeader, else the next one.
    void reloadData();
    void userInfoChanged();
    void classroomWasSwitching();
    // Back to the page the list came from; the list object then leaves the registry.
    void goBack();

private:
    ZebDetailListObject() = default;
    quint64 liveStatus() const;
    void loadPage();
    void pageLoaded(bool fromHeader, bool success, qint64 count);
    void finishPage(bool fromHeader, bool scroll);
    void reinstallAccessoryViews();

    QPointer<ZebMainDetailViewController> m_root;
    int m_courseCount = 0;
    ListViewControllerType m_type = ListViewControllerType::live;
    ZebDetailListType m_listSection = ZebDetailListType::liveStart;
    QPointer<ZebMainP2RHeaderView> m_headerView;
    QPointer<ZebMainP2RHeaderView> m_footerView;
    bool m_pageable = true;
    bool m_isLoadingFromHeader = true;
    int m_countPerPage = 30;
};
