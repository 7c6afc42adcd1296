/*
 * Feeds the record page's grid from the course cache and keeps the two in step. viewDidLoad()
 * fills in the texts and starts a fetch; the answer to refreshData() comes back through the event
 * loop to showFetchedCourses(), which shows either the placeholder or the grid. The grid callbacks
 * then read counts and courses from the cache. m_maxNumberOfItems, worked out from the page's
 * width, limits the cards of a section and decides on the more button. Callbacks that run later
 * hold weak pointers, so an instance must be owned by a shared_ptr.
 */
#include "ZebRecordListObject.h"

#include "AppDelegate.h"
#include "NotificationCenter.h"
#include "PullRefreshableScrollView.h"
#include "ZNCourseManager.h"
#include "ZNNotificationNames.h"
#include "ZebAssets.h"
#include "ZebCreateRecordViewController.h"
#include "ZebDetailListObject.h"
#include "ZebMainAddCollectionItem.h"
#include "ZebMainCollectionItem.h"
#include "ZebMainHeaderView.h"
#include "ZebMainPlaceholderCollectionItem.h"
#include "ZebMainTitleHeaderView.h"
#include "ZebMainViewController.h"
#include "ZebNavigationView.h"
#include "ZebNotificationNames.h"
#include "ZebVCObjectManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

std::shared_ptr<ZebRecordListObject> ZebRecordListObject::make(ZebMainDetailViewController *root)
{
    // make_shared cannot reach the private constructor. The delegate is set only after the
    // shared_ptr exists, because weak_from_this() yields an empty pointer until there is an owner.
    std::shared_ptr<ZebRecordListObject> object(new ZebRecordListObject);
    object->m_root = root;
    if (root)
        root->setViewControllerDelegate(object);
    return object;
}

void ZebRecordListObject::viewDidLoad()
{
    if (!m_root)
        return;
    m_root->navigationView()->titleLabel()->setText(QStringLiteral("录播课"));
    m_root->navigationView()->backButton()->hide();
    m_root->placeholderTitleLabel()->setText(QStringLiteral("录播课"));
    m_root->placeholderButton()->setText(QStringLiteral("创建录播课"));
    ZNCourseManager::getInstance().reload();
    refreshData();
    m_root->installEventFilter(this);
    updateMaxNumberOfItems();
}

bool ZebRecordListObject::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize)
        updateMaxNumberOfItems();
    return false;
}

void ZebRecordListObject::viewWillAppear()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
    // Observed only while the page is on screen.
    center.addObserver(this, ZebNotificationMainRecordShouldReloadData, [weak](const QVariantMap &) {
        if (auto self = weak.lock())
            self->refreshData();
    });
    center.addObserver(this, ZNNotificationDidChangeUserInfo, [weak](const QVariantMap &) {
        if (auto self = weak.lock())
            self->reloadLocalDataAndReresh();
    });
    if (ZNCourseManager::getInstance().getRecordCourseCount() == 0) {
        m_isLoaded = true;
        refreshData();
    } else if (!m_isLoaded) {
        if (m_root)
            m_root->collectionView()->reload();
    } else {
        refreshData();
    }
}

void ZebRecordListObject::viewDidAppear()
{
}

void ZebRecordListObject::viewWillDisappear()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebRecordListObject::viewDidDisappear()
{
}

void ZebRecordListObject::removeFromMemory()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Comes last, with no member touched after it, so the order holds even if the manager drops
    // the last owner.
    ZebVCObjectManager::shared().removeObject(this);
}

void ZebRecordListObject::refreshData()
{
    const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
    // Whatever the answer, the page then shows what the cache holds; a failure is not
    // reported.
    ZNCourseManager::getInstance().getCoursesWithStartIndex(0, 30, true, [weak](bool, qint64) {
        // Whichever thread the answer arrives on, the work moves to the application object's
        // thread, where widgets may be touched. The weak pointer is locked only there, so a page
        // dropped in the meantime is skipped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto self = weak.lock())
                    self->showFetchedCourses();
            },
            Qt::QueuedConnection);
    });
}

void ZebRecordListObject::showFetchedCourses()
{
    if (!m_root)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    // Drafts alone are enough to show the grid; the placeholder needs both lists empty.
    const bool hasCourses = cache.getLocalCourseCount() != 0 || cache.getRecordCourseCount() != 0;
    m_root->placeholderView()->setVisible(!hasCourses);
    m_root->containerView()->setVisible(hasCourses);
    if (hasCourses)
        m_root->collectionView()->reload();
}

void ZebRecordListObject::reloadLocalDataAndReresh()
{
    ZNCourseManager::getInstance().reload();
    refreshData();
}

void ZebRecordListObject::updateMaxNumberOfItems()
{
    if (!m_root)
        return;
    // n cards take n * 224 + (n - 1) * 20 between the outer margins of 35, so one gap is added
    // before dividing by card plus gap. A width of 1100 gives (1100 - 70 + 20) / 244 = 4 cards; a
    // fifth fits from 1270 on.
    const int n = (m_root->width() - 2 * kOutPadding + kInPadding) / (kInPadding + kItemWidth);
    if (n == m_maxNumberOfItems)
        return;
    m_maxNumberOfItems = n;
    m_root->collectionView()->reload();
}

void ZebRecordListObject::showMoreCourses(int section)
{
    if (!m_root || (section != 1 && section != 2))
        return;
    // The QObject parents are climbed until one is the main controller; if none is, the call does
    // nothing.
    for (QObject *parent = m_root->parent(); parent; parent = parent->parent()) {
        if (auto *main = qobject_cast<ZebMainViewController *>(parent)) {
            main->showDetailList(ListViewControllerType::record, section);
            return;
        }
    }
}

// Section 1 counts the local drafts, section 2 the published courses; the title section has no
// courses and gives 0.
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

// With room for 4 cards, 9 courses give 4 items and 0 courses give 1, the placeholder.
int ZebRecordListObject::numberOfItemsInSection(SectionedGridView *, int section)
{
    if (section == 0)
        return 1;
    // An empty section still shows its placeholder.
    return int(std::min<qint64>(m_maxNumberOfItems, std::max<qint64>(cachedCount(section), 1)));
}

QWidget *ZebRecordListObject::itemForIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    if (indexPath.section == 0) {
        auto *tile = new ZebMainAddCollectionItem;
        tile->setType(ZebCourseAddType::record);
        tile->titleLabel()->setText(QStringLiteral("创建录播课"));
        return tile;
    }
    // sizeForItemAtIndexPath() makes the same test and must agree with it: a placeholder is 126
    // high, a card 183.
    if (cachedCount(indexPath.section) <= 0)
        return new ZebMainPlaceholderCollectionItem(indexPath.section == 1 ? QStringLiteral("暂无编辑中的课程")
                                                                           : QStringLiteral("暂无已发布的课程"));
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    auto *card = new ZebMainCollectionItem;
    // Item numbers serve directly as cache indexes, which works because numberOfItemsInSection()
    // stays within the cached count once there is a course.
    card->setCourse(indexPath.section == 1 ? cache.getLocalCourseWithIndex(quint64(indexPath.item))
                                           : cache.getRecordCourseWithIndex(quint64(indexPath.item)));
    return card;
}

QWidget *ZebRecordListObject::headerForSection(SectionedGridView *, int section)
{
    if (section == 0) {
        auto *header = new ZebMainTitleHeaderView;
        header->titleLabel()->setText(QStringLiteral("录播课"));
        return header;
    }
    auto *header = new ZebMainHeaderView;
    header->titleLabel()->setText(section == 1 ? QStringLiteral("编辑中") : QStringLiteral("已发布"));
    header->imageView()->setPixmap(
        QPixmap::fromImage(assetImage(section == 1 ? QStringLiteral("H-Edit") : QStringLiteral("H-submitted"))));
    // Shown only when the row leaves courses out: with room for 4, a fifth course brings it up.
    header->moreButton()->setVisible(cachedCount(section) > m_maxNumberOfItems);
    const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
    // The weak pointer keeps the header's closure from owning this object; a click after it has
    // gone does nothing.
    header->showMoreBlock = [weak, section] {
        if (auto self = weak.lock())
            self->showMoreCourses(section);
    };
    return header;
}

QSize ZebRecordListObject::referenceSizeForHeaderInSection(SectionedGridView *, int section)
{
    const int width = m_root ? m_root->width() : 0;
    return {width, section == 0 ? 89 : 48};
}

QSize ZebRecordListObject::sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &indexPath)
{
    if (indexPath.section == 0)
        return {kItemWidth, 76};
    return cachedCount(indexPath.section) > 0 ? QSize(kItemWidth, 183) : QSize(kItemWidth, 126);
}

QMargins ZebRecordListObject::insetForSection(SectionedGridView *, int)
{
    // The side insets are the margins updateMaxNumberOfItems() subtracts, so both must change
    // together or the card count no longer fits the row.
    return {kOutPadding, 20, kOutPadding, 30};
}

int ZebRecordListObject::minimumLineSpacingForSection(SectionedGridView *, int)
{
    return kInPadding;
}

void ZebRecordListObject::placeholderButtonDidOnClicked(QPushButton *)
{
    const ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    if (!draft)
        return;
    ZebCreateRecordViewController::present(m_root ? m_root->window() : nullptr, draft, this, this);
}

void ZebRecordListObject::courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool)
{
    if (!course || course->roomID < 1)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    ZebCourseModelPtr found;
    if (!isLocal) {
        found = cache.getLiveCourseWithRoomID(course->roomID);
        // The lookup above reads the cache as it stands; the refresh is only queued and cannot
        // change it first.
        const std::weak_ptr<ZebRecordListObject> weak = weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto self = weak.lock())
                    self->refreshData();
            },
            Qt::QueuedConnection);
    } else {
        found = cache.getLocalCourseWithRoomID(course->roomID);
    }
    // A recorded course opens as the cache holds it, without asking the service.
    if (AppDelegate *delegate = AppDelegate::current())
        delegate->switchWindow(WCType::whiteboard, found);
}
