/*
 * Builds the main window's split view and swaps the page in its detail column. Both ways of
 * showing a page run takeOutDetail and then putInDetail, so the splitter holds the side bar at
 * index 0 and at most one page at index 1. The live, record and account pages are reused and wait
 * on a hidden parent, while a full list pane is made for each request and deleted when replaced.
 * Drivers are registered with ZebVCObjectManager, and this class keeps only weak references for
 * unregistering them.
 */
#include "Main/ZebMainViewController.h"

#include "Common/NotificationCenter.h"
#include "Common/ZNNotificationNames.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Kit/ZebAssets.h"
#include "Main/ZebLiveListObject.h"
#include "Main/ZebMainDetailViewController.h"
#include "Main/ZebMainMasterViewController.h"
#include "Main/ZebRecordListObject.h"
#include "Login/ZebUserinfoViewController.h"
#include "Shell/ZebVCObjectManager.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

ZebMainViewController::ZebMainViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainViewController"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitView"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    layout->addWidget(m_splitter);

    // A hidden parent keeps its children off screen, and as a child of this widget it also deletes
    // the waiting pages with the window.
    m_shelf = new QWidget(this);
    m_shelf->hide();

    m_liveVC = new ZebMainDetailViewController(m_shelf);
    m_liveVC->setObjectName(QStringLiteral("liveVC"));
    m_recordVC = new ZebMainDetailViewController(m_shelf);
    m_recordVC->setObjectName(QStringLiteral("recordVC"));
    m_userVC = new ZebUserinfoViewController(m_shelf);

    // Side bar: exactly 220 wide.
    m_sideBar = new ZebMainMasterViewController(this);
    m_sideBar->setFixedWidth(220);
    m_splitter->addWidget(m_sideBar);

    registerListObject(ZebLiveListObject::make(m_liveVC));
    registerListObject(ZebRecordListObject::make(m_recordVC));
    // Only the side bar is in the splitter at this point, so nothing is taken out and the live
    // page lands at index 1.
    showDetail(m_liveVC);

}

ZebMainViewController::~ZebMainViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The registry must not keep the drivers of a window that is gone.
    for (const auto &weak : std::as_const(m_registered)) {
        if (const auto object = weak.lock())
            ZebVCObjectManager::shared().removeObject(object.get());
    }
    // A list pane still open at closing never went through takeOutDetail, so its driver is
    // unregistered here.
    for (const auto &weak : std::as_const(m_listPanes)) {
        if (const auto object = weak.lock())
            ZebVCObjectManager::shared().removeObject(object.get());
    }
}

void ZebMainViewController::registerListObject(const std::shared_ptr<LifeCircleDelegate> &object)
{
    if (!object)
        return;
    ZebVCObjectManager::shared().append(object);
    m_registered.append(object);
}

void ZebMainViewController::takeOutDetail()
{
    // A count of 1 means that only the side bar is there and no page has to leave.
    if (m_splitter->count() != 2)
        return;
    QWidget *old = m_splitter->widget(1);
    old->hide();
    // Reparenting removes the page from the splitter, so the count drops to 1 and the next page
    // added gets index 1.
    old->setParent(m_shelf);
    // A full list pane replaced by another page is given up with its driver.
    const auto it = m_listPanes.find(old);
    // The three fixed pages have no entry in the map, so they stay on the shelf for their next
    // showing.
    if (it != m_listPanes.end()) {
        if (const auto object = it->lock())
            ZebVCObjectManager::shared().removeObject(object.get());
        m_listPanes.erase(it);
        old->deleteLater();
    }
}

void ZebMainViewController::putInDetail(QWidget *page)
{
    page->setMinimumWidth(600);
    m_splitter->addWidget(page);
    // The page takes all the spare width: in a splitter 1100 wide it gets 1100 - 220 - 1 = 879.
    // The factor applies to an index that must exist, hence after addWidget.
    m_splitter->setStretchFactor(1, 1);
    // takeOutDetail hid the page explicitly, so adding it to the splitter alone would not show it
    // again.
    page->show();
}

void ZebMainViewController::showDetail(QWidget *viewController)
{
    if (!viewController || m_splitter->count() >= 3)
        return;
    takeOutDetail();
    if (viewController == m_liveVC)
        m_selectedIndex = SelectedIndex::live;
    else if (viewController == m_recordVC)
        m_selectedIndex = SelectedIndex::record;
    else if (viewController == m_userVC)
        m_selectedIndex = SelectedIndex::userinfo;
    // The selected index is already new here, but the column is empty: detailViewController()
    // returns null until putInDetail has run.
    if (m_sideBar)
        m_sideBar->updateTabButtons();
    putInDetail(viewController);
}

void ZebMainViewController::showDetailList(ListViewControllerType type, int section)
{
    if (m_splitter->count() >= 3)
        return;
    takeOutDetail();
    auto *pane = new ZebMainDetailViewController;
    pane->setObjectName(QStringLiteral("detailListVC"));
    const auto object = ZebDetailListObject::make(pane);
    object->setType(type);
    object->setListSection(ZebDetailListObject::listTypeFor(type, section));
    ZebVCObjectManager::shared().append(object);
    // This entry marks the pane as replaceable. Without it takeOutDetail would shelve the pane and
    // leave its driver registered.
    m_listPanes.insert(pane, object);
    putInDetail(pane);
}

QWidget *ZebMainViewController::sideBar() const
{
    return m_sideBar;
}

QWidget *ZebMainViewController::detailViewController() const
{
    return m_splitter->count() >= 2 ? m_splitter->widget(1) : nullptr;
}

std::shared_ptr<ZebDetailListObject> ZebMainViewController::detailListObject() const
{
    QWidget *page = detailViewController();
    // For a fixed page the map yields an empty weak pointer, whose lock() is null.
    return page ? m_listPanes.value(page).lock() : nullptr;
}
