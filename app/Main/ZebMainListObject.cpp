/*
 * Drives a course-list page through a weak pointer to its pane: fills in the texts, works out how
 * many cards fit in a row, and builds headers and tiles for the grid. A resize of the pane arrives
 * through the event filter and, if the row length changes with it, reloads the grid. Notification
 * observers are dropped when the page disappears or is removed. The pane can go first, so methods
 * that use it check m_root. Opening an edited course goes through the cache and then the
 * application delegate.
 */
#include "Main/ZebMainListObject.h"

#include "Shell/AppDelegate.h"
#include "Kit/PullRefreshableScrollView.h"
#include "Course/ZNCourseManager.h"
#include "Kit/ZebAssets.h"
#include "Main/Grid/ZebMainHeaderView.h"
#include "Main/Grid/ZebMainTitleHeaderView.h"
#include "Main/ZebMainViewController.h"
#include "Main/Grid/ZebNavigationView.h"
#include "Shell/ZebVCObjectManager.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

void ZebMainListObject::loadPage(const QString &title, const QString &buttonTitle)
{
    if (!m_root)
        return;
    m_root->navigationView()->backButton()->hide();
    m_root->navigationView()->titleLabel()->setText(title);
    m_root->placeholderTitleLabel()->setText(title);
    m_root->placeholderButton()->setText(buttonTitle);
    ZNCourseManager::getInstance().reload();
    // Installed before the first calculation, so later resizes keep the row length current.
    m_root->installEventFilter(this);
    updateMaxNumberOfItems();
}

bool ZebMainListObject::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize)
        updateMaxNumberOfItems();
    // False lets the resize go on to the pane itself.
    return false;
}

void ZebMainListObject::updateMaxNumberOfItems()
{
    if (!m_root)
        return;
    // n cards need n * 224 + (n - 1) * 20 between margins of 35, hence the one extra gap in the
    // dividend. A width of 1025 gives 975 / 244 = 3, and 1026 gives 976 / 244 = 4; below 294 the
    // result is 0.
    const int n = (m_root->width() - 2 * kOutPadding + kInPadding) / (kInPadding + kItemWidth);
    if (n == m_maxNumberOfItems)
        return;
    m_maxNumberOfItems = n;
    rowLengthChanged();
}

void ZebMainListObject::rowLengthChanged()
{
    if (m_root)
        m_root->collectionView()->reload();
}

void ZebMainListObject::viewWillDisappear()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebMainListObject::removeFromMemory()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Last, so that no member is used once the manager has let go.
    ZebVCObjectManager::shared().removeObject(this);
}

QSize ZebMainListObject::referenceSizeForHeaderInSection(SectionedGridView *, int section)
{
    const int width = m_root ? m_root->width() : 0;
    return {width, section == 0 ? 89 : 48};
}

QMargins ZebMainListObject::insetForSection(SectionedGridView *, int)
{
    return {kOutPadding, 20, kOutPadding, 30};
}

int ZebMainListObject::minimumLineSpacingForSection(SectionedGridView *, int)
{
    return kInPadding;
}

QWidget *ZebMainListObject::titleHeader(const QString &title)
{
    auto *header = new ZebMainTitleHeaderView;
    header->titleLabel()->setText(title);
    return header;
}

QWidget *ZebMainListObject::sectionHeader(const QString &title, const QString &image, bool hasMore,
                                          std::function<void()> more)
{
    auto *header = new ZebMainHeaderView;
    header->titleLabel()->setText(title);
    if (!image.isEmpty())
        header->imageView()->setPixmap(QPixmap::fromImage(assetImage(image)));
    header->moreButton()->setVisible(hasMore);
    header->showMoreBlock = std::move(more);
    return header;
}

QWidget *ZebMainListObject::addTile(ZebCourseAddType type, const QString &title)
{
    auto *tile = new ZebMainAddCollectionItem;
    tile->setType(type);
    tile->titleLabel()->setText(title);
    return tile;
}

void ZebMainListObject::openDetailList(ListViewControllerType type, int section)
{
    if (!m_root)
        return;
    // The main window is found by walking up the parents; without one above the pane nothing
    // opens.
    for (QObject *parent = m_root->parent(); parent; parent = parent->parent()) {
        if (auto *main = qobject_cast<ZebMainViewController *>(parent)) {
            main->showDetailList(type, section);
            return;
        }
    }
}

void ZebMainListObject::openEditedCourse(const ZebCourseModelPtr &course, bool isLocal)
{
    if (!course || course->roomID < 1)
        return;
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    const ZebCourseModelPtr found =
        isLocal ? cache.getLocalCourseWithRoomID(course->roomID) : cache.getLiveCourseWithRoomID(course->roomID);
    if (!found || !AppDelegate::current())
        return;
    // The answer is passed on through the event loop, so the window switch runs on the
    // application's thread, outside the cache's callback.
    cache.updateCourse(found, [](const ZebCourseModelPtr &answer) {
        if (!answer)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answer] {
                // The refreshed course; the cache never changes the one asked about.
                if (AppDelegate *delegate = AppDelegate::current())
                    delegate->switchWindow(WCType::whiteboard, answer);
            },
            Qt::QueuedConnection);
    });
}
