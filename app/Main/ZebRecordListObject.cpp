/*
 * Fills the record page from the course cache. The grid callbacks keep no copy of the courses:
 * they read ZNCourseManager each time, with section 1 for drafts and section 2 for published
 * courses. refreshData asks the service, then returns through the event loop to
 * showFetchedCourses, which reloads the grid and so runs the callbacks again. New drafts leave
 * through placeholderButtonDidOnClicked, and courseEditFinished opens the saved course.
 */
#include "Main/ZebRecordListObject.h"

#include "Shell/AppDelegate.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Course/ZNCourseManager.h"
#include "Common/ZNNotificationNames.h"
#include "Authoring/ZebCreateRecordViewController.h"
#include "Main/ZebDetailListObject.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/Cards/ZebMainPlaceholderCollectionItem.h"
#include "Main/CourseListNotice.h"
#include "Shell/ZebNotificationNames.h"

#include <QCoreApplication>
#include <QPushButton>

std::shared_ptr<ZebRecordListObject> ZebRecordListObject::make(ZebMainDetailViewController *root)
{
    // The constructor is private, so std::make_shared could not call it. The object must be owned
    // by a shared_ptr because weak_from_this() is used later.
    return makePage(std::shared_ptr<ZebRecordListObject>(new ZebRecordListObject), root);
}

void ZebRecordListObject::viewDidLoad()
{
    if (!m_root)
        return;
    loadPage(QStringLiteral("录播课"), QStringLiteral("创建录播课"));
    refreshData();
}

void ZebRecordListObject::viewWillAppear()
{
    // Observed only while the page is on screen.
    observe(this, ZebNotificationMainRecordShouldReloadData, &ZebRecordListObject::refreshData);
    observe(this, ZNNotificationDidChangeUserInfo, &ZebRecordListObject::reloadLocalDataAndReresh);
    // Only published courses are counted: with 3 drafts and none published the page still fetches.
    if (ZNCourseManager::getInstance().getRecordCourseCount() == 0) {
        m_isLoaded = true;
        refreshData();
    } else if (!m_isLoaded) {
        // viewDidLoad has already asked the service, so drawing what is cached is enough here.
        if (m_root)
            m_root->collectionView()->reload();
    } else {
        refreshData();
    }
}

void ZebRecordListObject::refreshData()
{
    // The answer may come after the page is gone. A weak reference lets the driver go in the
    // meantime instead of keeping it alive for the request.
    const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
    // Whatever the answer, the page then shows what the cache holds; when the service
    // failed, the teacher is told that those courses may be out of date.
    ZNCourseManager::getInstance().getCoursesWithStartIndex(0, 30, true, [weak](bool success, qint64 count) {
        // A failure with a negative count gets no notice: the page just shows the cache.
        const bool old = !success && count >= 0;
        // Widgets may be touched only on the GUI thread. Queuing on the application object moves
        // the work there, and into a later turn even if the answer comes at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, old] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->showFetchedCourses();
                if (old && self->m_root)
                    tellOldCourses(self->m_root.data());
            },
            Qt::QueuedConnection);
    });
}

void ZebRecordListObject::showFetchedCourses()
{
    if (!m_root)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    const bool hasCourses = cache.getLocalCourseCount() != 0 || cache.getRecordCourseCount() != 0;
    // One kind of course is enough for the grid: with 2 drafts and nothing published it is shown,
    // and the published section holds its placeholder item. The page's own placeholder appears
    // only when both counts are 0.
    m_root->placeholderView()->setVisible(!hasCourses);
    m_root->containerView()->setVisible(hasCourses);
    if (hasCourses)
        m_root->collectionView()->reload();
}

void ZebRecordListObject::reloadLocalDataAndReresh()
{
    // The cache is reloaded before the request, so that if the service fails the page shows the
    // reloaded courses and not the earlier ones.
    ZNCourseManager::getInstance().reload();
    refreshData();
}

void ZebRecordListObject::showMoreCourses(int section)
{
    // The title section, 0, has no full list to open.
    if (section == 1 || section == 2)
        openDetailList(ListViewControllerType::record, section);
}

qint64 ZebRecordListObject::cachedCount(int section) const
{
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    if (section == 1)
        return cache.getLocalCourseCount();
    if (section == 2)
        return cache.getRecordCourseCount();
    return 0;
}

int ZebRecordListObject::numberOfSectionsInGrid(SectionedGridView *)
{
    return 3;
}

int ZebRecordListObject::numberOfItemsInSection(SectionedGridView *, int section)
{
    if (section == 0)
        return 1;
    // An empty section still shows its placeholder.
    return int(std::min<qint64>(m_maxNumberOfItems, std::max<qint64>(cachedCount(section), 1)));
}

QWidget *ZebRecordListObject::itemForIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    if (indexPath.section == 0)
        return addTile(ZebCourseAddType::record, QStringLiteral("创建录播课"));
    // sizeForItemAtIndexPath makes the same test on the count; change both together, or a
    // placeholder gets the height of a card.
    if (cachedCount(indexPath.section) <= 0)
        return new ZebMainPlaceholderCollectionItem(indexPath.section == 1 ? QStringLiteral("暂无编辑中的课程")
                                                                           : QStringLiteral("暂无已发布的课程"));
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    auto *card = new ZebMainCollectionItem;
    // The item number is the position in the cache's own list, so the cards follow the cache's
    // order.
    card->setCourse(indexPath.section == 1 ? cache.getLocalCourseWithIndex(quint64(indexPath.item))
                                           : cache.getRecordCourseWithIndex(quint64(indexPath.item)));
    return card;
}

QWidget *ZebRecordListObject::headerForSection(SectionedGridView *, int section)
{
    if (section == 0)
        return titleHeader(QStringLiteral("录播课"));
    const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
    // The more button needs a count above the cap: a section with exactly m_maxNumberOfItems
    // courses already shows them all.
    return sectionHeader(section == 1 ? QStringLiteral("编辑中") : QStringLiteral("已发布"),
                         section == 1 ? QStringLiteral("H-Edit") : QStringLiteral("H-submitted"),
                         cachedCount(section) > m_maxNumberOfItems, [weak, section] {
                             if (auto self = weak.lock())
                                 self->showMoreCourses(section);
                         });
}

QSize ZebRecordListObject::sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    if (indexPath.section == 0)
        return {kItemWidth, 76};
    // A course card is 183 high and the placeholder of an empty section 126.
    return cachedCount(indexPath.section) > 0 ? QSize(kItemWidth, 183) : QSize(kItemWidth, 126);
}

void ZebRecordListObject::placeholderButtonDidOnClicked(QPushButton *)
{
    // The draft is created in the cache before the form opens, and the form edits that draft. If
    // none could be created, no form opens.
    const ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    if (!draft)
        return;
    ZebCreateRecordViewController::present(m_root ? m_root->window() : nullptr, draft, this, this);
}

void ZebRecordListObject::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    // A course without a room number of at least 1 cannot be looked up, so no window opens for it.
    if (!course || course->roomID < 1)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    ZebCourseModelPtr found;
    if (!isLocal) {
        found = cache.getLiveCourseWithRoomID(course->roomID);
        later(this, &ZebRecordListObject::refreshData);
    } else {
        // A draft exists only in the cache, so nothing has to be fetched for it.
        found = cache.getLocalCourseWithRoomID(course->roomID);
    }
    // A recorded course opens as the cache holds it, without asking the service.
    if (AppDelegate *delegate = AppDelegate::current())
        delegate->switchWindow(WCType::whiteboard, found);
}
