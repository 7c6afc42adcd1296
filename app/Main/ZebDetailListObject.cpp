/*
 * Drives a detail pane that shows one kind of course as a paged grid. A pull on the header, a pull
 * on the footer or a click on the last item sets m_isLoadingFromHeader and calls reloadData();
 * loadPage() then asks the course cache, pageLoaded() updates the counters and finishPage()
 * redraws the grid. The grid in turn asks this object for its items, which are built from the
 * cache by index up to m_courseCount. That count and the footer's noMoreDate flag are the state
 * these steps share, and the paging steps change them on the GUI thread. Callbacks hold the object
 * weakly, so a late answer does not keep it alive.
 */
#include "Main/ZebDetailListObject.h"

#include "Common/NotificationCenter.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Course/ZNCourseManager.h"
#include "Common/ZNNotificationNames.h"
#include "Main/Cards/ZebListLoadMoreItem.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/CourseListNotice.h"
#include "Main/ZebMainDetailViewController.h"
#include "Main/Grid/ZebMainP2RHeaderView.h"
#include "Main/ZebMainViewController.h"
#include "Main/Grid/ZebNavigationView.h"
#include "Shell/ZebNotificationNames.h"
#include "Shell/ZebVCObjectManager.h"

#include <QCoreApplication>
#include <QThread>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {

// Runs `fn` with the list object in a later turn of the GUI thread's event loop, unless the
// object is gone by then. Safe to call from any thread.
void onGuiThread(const std::weak_ptr<ZebDetailListObject> &weak,
                 std::function<void(ZebDetailListObject &)> fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, fn = std::move(fn)] {
            if (const auto self = weak.lock())
                fn(*self);
        },
        Qt::QueuedConnection);
}

ZebMainViewController *mainViewControllerOf(QWidget *pane)
{
    // Climbs from the pane's parent upwards; a null pane, or one outside a main view controller,
    // gives null.
    for (QObject *parent = pane ? pane->parent() : nullptr; parent; parent = parent->parent()) {
        if (auto *main = qobject_cast<ZebMainViewController *>(parent))
            return main;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<ZebDetailListObject> ZebDetailListObject::make(ZebMainDetailViewController *root)
{
    // The object must be owned by a shared_ptr from the start, because weak_from_this() and
    // shared_from_this() are used throughout.
    std::shared_ptr<ZebDetailListObject> object(new ZebDetailListObject);
    object->m_root = root;
    // The accessory views belong to the pane (the scroll view takes them in when it places
    // them), so they go with it.
    object->m_headerView = new ZebMainP2RHeaderView(QRect(0, 0, 0, 40), root);
    object->m_footerView = new ZebMainP2RHeaderView(QRect(0, 0, 0, 40), root);
    object->m_headerView->hide();
    object->m_footerView->hide();
    if (root)
        root->setViewControllerDelegate(object);
    return object;
}

ZebDetailListObject::~ZebDetailListObject()
{
    // Observers are registered under this pointer, so the registration must not outlive the
    // object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

ZebDetailListType ZebDetailListObject::listTypeFor(ListViewControllerType type, int section)
{
    // Live sections are shifted down by one and record sections up by two: live section 3 gives 2,
    // record section 1 gives 3. Results outside 0 to 4, such as -1 for live section 0 or 5 for
    // record section 3, become liveStart. Computing in 64 bits keeps the shift from overflowing.
    const qint64 value = type == ListViewControllerType::record ? qint64(section) + 2 : qint64(section) - 1;
    if (value < 0 || value > 4)
        return ZebDetailListType::liveStart;
    return static_cast<ZebDetailListType>(value);
}

// A section that does not belong to the given type has an empty title.
QString ZebDetailListObject::titleFor(ListViewControllerType type, ZebDetailListType section)
{
    if (type == ListViewControllerType::live) {
        switch (section) {
        case ZebDetailListType::livePrepare:
            return QStringLiteral("预告中");
        case ZebDetailListType::liveStart:
            return QStringLiteral("进行中");
        case ZebDetailListType::liveEnd:
            return QStringLiteral("已结束");
        default:
            return {};
        }
    }
    switch (section) {
    case ZebDetailListType::recordLocal:
        return QStringLiteral("编辑中");
    case ZebDetailListType::recordCloud:
        return QStringLiteral("已发布");
    default:
        return {};
    }
}

quint64 ZebDetailListObject::liveStatus() const
{
    const int raw = static_cast<int>(m_listSection);
    // The status is the section's value plus one, so 0, 1 and 2 become 1, 2 and 3; values from 3
    // up give 0.
    return raw >= 3 ? 0 : quint64(raw + 1);
}

bool ZebDetailListObject::noMoreData() const
{
    // The footer view itself holds the flag, so without a footer the list counts as having more.
    return m_footerView && m_footerView->noMoreDate;
}

// ---- life cycle

void ZebDetailListObject::viewDidLoad()
{
    if (!m_root)
        return;
    m_root->setShouldHiddenTitleView(false);
    QPushButton *back = m_root->navigationView()->backButton();
    back->show();
    // The handlers capture this instead of a plain pointer, so one that runs after the list is
    // gone does nothing.
    const std::weak_ptr<ZebDetailListObject> weak = weak_from_this();
    connect(back, &QPushButton::clicked, this, [weak] {
        // Hold the object: going back drops it from the registry.
        if (const auto self = weak.lock())
            self->goBack();
    });
    m_root->setNavigationHeight(40);
    m_root->setContainerTop(40);
    m_root->setP2rDelegate(this, this);
    m_headerView->setDelegate(this, this);
    m_footerView->setDelegate(this, this);
    m_footerView->enterElasticityString = QStringLiteral("上拉加载更多");

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ZNNotificationDidChangeUserInfo, [weak](const QVariantMap &) {
        if (const auto self = weak.lock())
            self->userInfoChanged();
    });
    center.addObserver(this, ZNNotificationDidChangeClassroom, [weak](const QVariantMap &) {
        if (const auto self = weak.lock())
            self->classroomWasSwitching();
    });
}

void ZebDetailListObject::viewWillAppear()
{
    // The count starts from what the cache already holds, chosen by the same type and section
    // tests as in itemForIndexPath(), so that indexes and count refer to the same list.
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    if (m_type == ListViewControllerType::live)
        m_courseCount = int(cache.getLiveCourseCountWithStatus(liveStatus()));
    else if (m_listSection == ZebDetailListType::recordLocal)
        m_courseCount = int(cache.getLocalCourseCount());
    else
        m_courseCount = int(cache.getRecordCourseCount());
    const std::weak_ptr<ZebDetailListObject> weak = weak_from_this();
    // With nothing cached a load is queued for a later turn of the event loop rather than run in
    // the middle of appearing.
    if (m_courseCount == 0)
        onGuiThread(weak, [](ZebDetailListObject &self) { self.reloadData(); });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // While the list is on show, a change of user leads back to the main pane.
    center.addObserver(this, ZNNotificationDidChangeUserInfo, [weak](const QVariantMap &) {
        if (const auto self = weak.lock())
            self->goBack();
    });
    // Live and recorded lists listen to different reload notifications, so a change in one kind
    // does not reload the other.
    center.addObserver(this, m_type == ListViewControllerType::live ? ZebNotificationMainShouldReloadData
                                                                   : ZebNotificationMainRecordShouldReloadData,
                       [weak](const QVariantMap &) {
                           if (const auto self = weak.lock())
                               self->reloadData();
                       });
}

void ZebDetailListObject::viewDidAppear()
{
    if (m_root)
        m_root->navigationView()->titleLabel()->setText(titleFor(m_type, m_listSection));
    // Appearing counts as a refresh: the page is asked for from index 0 and its size replaces the
    // count instead of adding to it.
    m_isLoadingFromHeader = true;
    reloadData();
}

void ZebDetailListObject::viewWillDisappear()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebDetailListObject::viewDidDisappear()
{
}

void ZebDetailListObject::removeFromMemory()
{
    // The observers go first, because dropping the registry's reference may destroy the object.
    // Callers therefore need to hold a reference of their own, as goBack() does.
    NotificationCenter::defaultCenter().removeObserver(this);
    ZebVCObjectManager::shared().removeObject(this);
}

void ZebDetailListObject::classroomWasSwitching()
{
    ZNCourseManager::getInstance().reload();
    if (m_root)
        m_root->collectionView()->reload();
}

// Unlike a classroom switch, this also asks for a new page after the grid has been redrawn from
// the reloaded cache.
void ZebDetailListObject::userInfoChanged()
{
    ZNCourseManager::getInstance().reload();
    if (m_root)
        m_root->collectionView()->reload();
    reloadData();
}

void ZebDetailListObject::goBack()
{
    ZebMainViewController *main = mainViewControllerOf(m_root);
    if (!main)
        return;
    // removeFromMemory() drops the registry's reference; this one keeps the object alive until the
    // function returns.
    const auto keep = shared_from_this();
    // The pane to return to follows the main controller's selected index, not this list's type.
    main->showDetail(main->selectedIndex() == ZebMainViewController::SelectedIndex::live
                         ? static_cast<QWidget *>(main->liveVC())
                         : static_cast<QWidget *>(main->recordVC()));
    removeFromMemory();
}

// ---- paging

void ZebDetailListObject::reloadData()
{
    // Notifications may be posted on other threads; the counters live on the GUI thread.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        onGuiThread(weak_from_this(), [](ZebDetailListObject &self) { self.loadPage(); });
        return;
    }
    loadPage();
}

void ZebDetailListObject::loadPage()
{
    // Copied now because another pull or click can change the member before the answer arrives;
    // the answer must be counted by the way it was asked for.
    const bool fromHeader = m_isLoadingFromHeader;
    const std::weak_ptr<ZebDetailListObject> weak = weak_from_this();
    // A refresh starts the paging over, so an earlier "nothing more" no longer holds.
    if (fromHeader && m_footerView && m_footerView->noMoreDate) {
        m_footerView->noMoreDate = false;
        onGuiThread(weak, [](ZebDetailListObject &self) { self.reinstallAccessoryViews(); });
    }
    if (!ZNCourseManager::hasInstance())
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    // A refresh asks from 0; loading more asks from the number of courses shown, so with 20 shown
    // the next page starts at index 20.
    const quint64 start = fromHeader ? 0 : quint64(m_courseCount);
    auto answer = [weak, fromHeader](bool success, qint64 count) {
        // The cache may answer on its own worker: the bookkeeping happens on the GUI thread.
        onGuiThread(weak, [fromHeader, success, count](ZebDetailListObject &self) {
            self.pageLoaded(fromHeader, success, count);
        });
    };
    if (m_type == ListViewControllerType::live) {
        cache.getLiveCoursesWithStartIndex(start, quint64(m_countPerPage), liveStatus(), true, answer);
    } else if (m_listSection == ZebDetailListType::recordLocal) {
        // The drafts are all on disk: the whole list at once, and nothing more to load.
        const qint64 total = cache.getLocalCourseCount();
        // Queued like the other answers, so here too the grid is redrawn only after loadPage() has
        // returned. The count is set before finishPage(), which makes the grid read it.
        onGuiThread(weak, [total](ZebDetailListObject &self) {
            if (self.m_footerView && !self.m_footerView->noMoreDate) {
                self.m_footerView->noMoreDate = true;
                self.reinstallAccessoryViews();
            }
            self.m_courseCount = int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
            self.finishPage(true, false);
        });
    } else {
        cache.getCoursesWithStartIndex(start, quint64(m_countPerPage), true, answer);
    }
}

void ZebDetailListObject::pageLoaded(bool fromHeader, bool success, qint64 count)
{
    // A refused page counts as an empty one. A page the service failed to give is answered
    // with the courses kept from an earlier load: they stay on show, the teacher is told
    // they may be out of date, and the list does not claim that nothing more is left.
    const bool old = !success && count >= 0;
    // A failure with a count of 0 or more means kept courses and uses that count; a failure with a
    // negative count gives 0.
    const qint64 n = success || old ? std::max<qint64>(count, 0) : 0;
    // A page shorter than asked for means the end is reached: were m_countPerPage 20, 7 courses
    // would end the list and 20 would not. A last page that is exactly full is followed by one
    // more request, which brings 0.
    const bool noMore = old ? false : n < m_countPerPage;
    if (old && m_root)
        tellOldCourses(m_root.data());
    // The accessory views are placed again only when the flag has changed.
    if (m_footerView && m_footerView->noMoreDate != noMore) {
        m_footerView->noMoreDate = noMore;
        onGuiThread(weak_from_this(), [](ZebDetailListObject &self) { self.reinstallAccessoryViews(); });
    }
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    const qint64 total = m_type == ListViewControllerType::live ? qint64(cache.getLiveCourseCountWithStatus(liveStatus()))
                                                                : cache.getRecordCourseCount();
    // A refresh replaces the count and a further page adds to it: 20 shown and 7 received make 27.
    const qint64 shown = fromHeader ? n : qint64(m_courseCount) + n;
    // The cache's own total is the upper limit, because items are fetched from it by index: with
    // 27 counted but 25 cached, 25 are shown. The clamp keeps the value in the range of int.
    m_courseCount = int(std::clamp<qint64>(std::min(total, shown), 0, std::numeric_limits<int>::max()));
    finishPage(fromHeader, m_type == ListViewControllerType::live);
}

void ZebDetailListObject::finishPage(bool fromHeader, bool scroll)
{
    if (!m_root)
        return;
    PullRefreshableScrollView *container = m_root->containerView();
    SectionedGridView *grid = m_root->collectionView();
    // Both heights are read before the reload, since the scroll position below is worked out from
    // the old content.
    const qreal contentHeight = grid->height();
    const qreal containerHeight = container->height();
    // Both edges are released, because the page may have been asked for from either of them or
    // from neither.
    container->top().endRefreshing();
    container->bottom().endRefreshing();
    grid->reload();
    container->viewDidMoveToWindow();
    if (!scroll)
        return;
    if (fromHeader) {
        container->scrollToPoint(QPointF(0, 0));
    } else {
        // Keeps the end of the previous content in view.
        const QRectF visible = container->documentVisibleRect();
        // With an old content height of 1000 and a container height of 600 the rectangle starts at
        // 400, so the last rows seen before stay in view and the new ones follow below them.
        container->scrollRectToVisible(
            QRectF(visible.x(), contentHeight - containerHeight, visible.width(), visible.height()));
    }
}

void ZebDetailListObject::reinstallAccessoryViews()
{
    if (m_root)
        m_root->containerView()->viewDidMoveToWindow();
}

// ---- pull to refresh, load more

bool ZebDetailListObject::prScrollView(PullRefreshableScrollView *, qint64 triggeredOnEdge)
{
    // Only live lists keep their edge stuck until the page arrives; a recorded-course list
    // loads all the same, but its accessory view recedes at once.
    return m_pageable && triggeredOnEdge >= 0 && triggeredOnEdge <= 1 && m_type == ListViewControllerType::live;
}

QWidget *ZebDetailListObject::topAccessoryView()
{
    return m_headerView;
}

QWidget *ZebDetailListObject::bottomAccessoryView()
{
    return m_footerView;
}

// Both accessory views report here; which one it was decides between a refresh and a further page.
// Any other sender is ignored.
void ZebDetailListObject::viewDidStick(QObject *sender)
{
    auto *view = qobject_cast<ZebMainP2RHeaderView *>(sender);
    if (!view)
        return;
    m_isLoadingFromHeader = view == m_headerView;
    reloadData();
}

void ZebDetailListObject::loadMoreItemDidClick(ZebListLoadMoreItem *)
{
    // The click does the same as a pull on the footer: it asks for the page after the courses
    // shown.
    m_isLoadingFromHeader = false;
    reloadData();
}

// ---- the grid

int ZebDetailListObject::numberOfSectionsInGrid(SectionedGridView *)
{
    return 1;
}

int ZebDetailListObject::numberOfItemsInSection(SectionedGridView *, int)
{
    // One item more than there are courses: the load-more item at the end, which is there even
    // when the list is empty.
    return m_courseCount + 1;
}

QWidget *ZebDetailListObject::itemForIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    // With 5 courses the items 0 to 4 are cards and item 5 is the load-more item.
    if (indexPath.item == m_courseCount) {
        auto *item = new ZebListLoadMoreItem;
        // The item shows the state it had when built; a changed flag appears in it after the next
        // reload of the grid.
        item->setStatus(noMoreData() ? ZebListLoadMoreItem::ZebLoadingStatus::noMoreData
                                     : ZebListLoadMoreItem::ZebLoadingStatus::idle);
        item->refreshStatus();
        item->setDelegate(this, this);
        return item;
    }
    auto *card = new ZebMainCollectionItem;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    // A negative item would turn into a huge unsigned index, so it is raised to 0 first.
    const quint64 index = quint64(std::max(indexPath.item, 0));
    if (m_type == ListViewControllerType::live)
        card->setCourse(cache.getLiveCourseWithIndex(index, liveStatus()));
    else if (m_listSection == ZebDetailListType::recordLocal)
        card->setCourse(cache.getLocalCourseWithIndex(index));
    else
        card->setCourse(cache.getRecordCourseWithIndex(index));
    return card;
}

QSize ZebDetailListObject::referenceSizeForHeaderInSection(SectionedGridView *, int)
{
    return {0, 0};
}

QSize ZebDetailListObject::sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &)
{
    // One size for all items, the load-more item included, so it takes a card's place in the grid.
    return {224, 183};
}

QMargins ZebDetailListObject::insetForSection(SectionedGridView *, int)
{
    // QMargins takes left, top, right and bottom, so the bottom has 30 and the top 20.
    return {35, 20, 35, 30};
}

int ZebDetailListObject::minimumLineSpacingForSection(SectionedGridView *, int)
{
    return 40;
}

int ZebDetailListObject::minimumInteritemSpacingForSection(SectionedGridView *, int)
{
    return 10;
}
