/*
 * Builds the main window's content as a splitter with the side column at index 0 and one page at
 * index 1. A page change goes through takeOutDetail and then putInDetail. The three fixed pages
 * are parked in a hidden shelf and reused, while a full list pane is made for each showDetailList
 * call and destroyed when replaced. The shared registry keeps the pages' drivers alive; this class
 * holds weak references and takes them out of the registry again. User and classroom notices
 * refresh the two labels of the side column.
 */
#include "ZebMainViewController.h"

#include "NotificationCenter.h"
#include "ZNNotificationNames.h"
#include "ZNUserInfoMgr.h"
#include "ZebAssets.h"
#include "ZebLiveListObject.h"
#include "ZebMainDetailViewController.h"
#include "ZebUserinfoViewController.h"
#include "ZebVCObjectManager.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

QPushButton *sideEntry(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; text-align: left; padding-left: 18px;"
                                         " color: #606266; font-size: 14px; background: transparent; }"
                                         "QPushButton:hover { background: #EBEEF5; }"
                                         "QPushButton:checked { background: #516F9C; color: #FFFFFF; }"));
    return button;
}

} // namespace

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

    // Parent of the pages not on display. Being hidden, it keeps them from showing, and as a child
    // of this widget it has them deleted along with the window.
    m_shelf = new QWidget(this);
    m_shelf->hide();

    m_liveVC = new ZebMainDetailViewController(m_shelf);
    m_liveVC->setObjectName(QStringLiteral("liveVC"));
    m_recordVC = new ZebMainDetailViewController(m_shelf);
    m_recordVC->setObjectName(QStringLiteral("recordVC"));
    m_userVC = new ZebUserinfoViewController(m_shelf);

    // Side bar: exactly 220 wide, on RGB 246.
    m_sideBar = new QWidget;
    m_sideBar->setObjectName(QStringLiteral("sideColumn"));
    m_sideBar->setFixedWidth(220);
    m_sideBar->setAttribute(Qt::WA_StyledBackground);
    m_sideBar->setStyleSheet(QStringLiteral("QWidget#sideColumn { background: rgb(246, 246, 246); }"));
    auto *sideLayout = new QVBoxLayout(m_sideBar);
    sideLayout->setContentsMargins(14, 22, 14, 18);
    sideLayout->setSpacing(6);
    auto *brand = new QHBoxLayout;
    auto *logo = new QLabel(m_sideBar);
    logo->setPixmap(QPixmap::fromImage(
        assetImage(QStringLiteral("M-logo")).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    brand->addWidget(logo);
    auto *name = new QLabel(QStringLiteral("Orvalis 课堂"), m_sideBar);
    name->setStyleSheet(QStringLiteral("color: #303033; font-size: 16px; font-weight: bold;"));
    brand->addWidget(name, 1);
    sideLayout->addLayout(brand);
    sideLayout->addSpacing(10);
    m_classroomLabel = new QLabel(m_sideBar);
    m_classroomLabel->setObjectName(QStringLiteral("classroomLabel"));
    // Plain text, so that markup in a classroom title appears as typed.
    m_classroomLabel->setTextFormat(Qt::PlainText);
    m_classroomLabel->setWordWrap(true);
    m_classroomLabel->setStyleSheet(QStringLiteral("color: #909399; font-size: 12px; padding: 0 4px;"));
    sideLayout->addWidget(m_classroomLabel);
    sideLayout->addSpacing(14);
    m_entries = new QButtonGroup(this);
    m_entries->setExclusive(true);
    // The position in this list becomes the button's id and is cast to SelectedIndex on a click,
    // so the order must match that enum: 0 live, 1 record, 2 userinfo.
    const QStringList titles{QStringLiteral("直播课程"), QStringLiteral("录播课程"), QStringLiteral("个人中心")};
    for (int i = 0; i < titles.size(); ++i) {
        QPushButton *entry = sideEntry(titles.at(i), m_sideBar);
        entry->setObjectName(QStringLiteral("sideEntry%1").arg(i));
        m_entries->addButton(entry, i);
        sideLayout->addWidget(entry);
    }
    sideLayout->addStretch(1);
    m_nickLabel = new QLabel(m_sideBar);
    m_nickLabel->setObjectName(QStringLiteral("sideNickLabel"));
    m_nickLabel->setTextFormat(Qt::PlainText);
    m_nickLabel->setStyleSheet(QStringLiteral("color: #606266; font-size: 12px; padding: 0 4px;"));
    sideLayout->addWidget(m_nickLabel);
    // The side column must enter the splitter before the first page, since the rest of the class
    // takes index 1 for the page.
    m_splitter->addWidget(m_sideBar);

    // idClicked reports clicks by the user and not setChecked, so showDetail can check an entry
    // without being called again through this connection.
    connect(m_entries, &QButtonGroup::idClicked, this, [this](int id) { select(static_cast<SelectedIndex>(id)); });
    // The driver is attached before the page is shown. showDetail needs the entries and the side
    // column above to be in place.
    registerListObject(ZebLiveListObject::make(m_liveVC));
    showDetail(m_liveVC);

    for (const QString &notice : {QString(ZNNotificationDidChangeUserInfo), QString(ZNNotificationDidChangeClassroom)}) {
        NotificationCenter::defaultCenter().addObserver(this, notice, [this](const QVariantMap &) {
            // Queued, so the labels are updated from the event loop of this widget's thread once
            // the notifier has gone on, whatever thread posted the notice.
            QMetaObject::invokeMethod(this, &ZebMainViewController::refreshHeader, Qt::QueuedConnection);
        });
    }
    refreshHeader();
}

ZebMainViewController::~ZebMainViewController()
{
    // The observers capture this, so they must be gone before the widget is.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The registry must not keep the drivers of a window that is gone.
    for (const auto &weak : std::as_const(m_registered)) {
        if (const auto object = weak.lock())
            ZebVCObjectManager::shared().removeObject(object.get());
    }
    // The panes are child widgets and are destroyed after this body, so they still exist while
    // their drivers are removed. A driver that has already gone fails to lock and is skipped.
    for (const auto &weak : std::as_const(m_listPanes)) {
        if (const auto object = weak.lock())
            ZebVCObjectManager::shared().removeObject(object.get());
    }
}

void ZebMainViewController::registerListObject(const std::shared_ptr<LifeCircleDelegate> &object)
{
    if (!object)
        return;
    // The registry's shared pointer is what keeps the driver alive; the weak copy serves to find
    // it again in the destructor.
    ZebVCObjectManager::shared().append(object);
    m_registered.append(object);
}

void ZebMainViewController::select(SelectedIndex index)
{
    switch (index) {
    case SelectedIndex::live:
        showDetail(m_liveVC);
        break;
    case SelectedIndex::record:
        showDetail(m_recordVC);
        break;
    case SelectedIndex::userinfo:
        showDetail(m_userVC);
        break;
    }
}

// Empties index 1. With the side column alone, as during construction, there is nothing to take
// out.
void ZebMainViewController::takeOutDetail()
{
    if (m_splitter->count() != 2)
        return;
    QWidget *old = m_splitter->widget(1);
    old->hide();
    // A new parent takes the page out of the splitter, which brings the count back to 1 and frees
    // index 1 for the next page.
    old->setParent(m_shelf);
    // A full list pane replaced by another page is given up with its driver.
    const auto it = m_listPanes.find(old);
    if (it != m_listPanes.end()) {
        if (const auto object = it->lock())
            ZebVCObjectManager::shared().removeObject(object.get());
        m_listPanes.erase(it);
        // Deleted from the event loop, because the page change may have been started by a click
        // inside this very pane.
        old->deleteLater();
    }
}

void ZebMainViewController::putInDetail(QWidget *page)
{
    // As the splitter's children cannot be collapsed, this stops the user from dragging the page
    // narrower than 600.
    page->setMinimumWidth(600);
    m_splitter->addWidget(page);
    // Gives extra window width to the page. It must follow addWidget, since index 1 does not exist
    // before.
    m_splitter->setStretchFactor(1, 1);
    // Needed for a page shown before: takeOutDetail hid it explicitly, and adding it to the
    // splitter does not undo that.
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
    // For a widget other than the three fixed pages the index is unchanged, so the entry of the
    // last fixed page stays checked. The exclusive group unchecks the previous entry.
    if (QAbstractButton *entry = m_entries->button(static_cast<int>(m_selectedIndex)))
        entry->setChecked(true);
    putInDetail(viewController);
}

// Leaves m_selectedIndex and the checked entry alone, so a full list belongs to the page it was
// opened from. A click on that entry leads back to the page and gives up the pane.
void ZebMainViewController::showDetailList(ListViewControllerType type, int section)
{
    if (m_splitter->count() >= 3)
        return;
    takeOutDetail();
    // Made without a parent; the splitter takes ownership in putInDetail.
    auto *pane = new ZebMainDetailViewController;
    pane->setObjectName(QStringLiteral("detailListVC"));
    const auto object = ZebDetailListObject::make(pane);
    object->setType(type);
    object->setListSection(ZebDetailListObject::listTypeFor(type, section));
    // The pane and m_listPanes do not own the driver, so without this entry it would be destroyed
    // when the function returns. For live and section 3 it is registered with liveEnd already set.
    ZebVCObjectManager::shared().append(object);
    m_listPanes.insert(pane, object);
    putInDetail(pane);
}

QWidget *ZebMainViewController::detailViewController() const
{
    return m_splitter->count() >= 2 ? m_splitter->widget(1) : nullptr;
}

std::shared_ptr<ZebDetailListObject> ZebMainViewController::detailListObject() const
{
    QWidget *page = detailViewController();
    // A fixed page has no entry in the map; the empty weak pointer returned for it locks to null.
    return page ? m_listPanes.value(page).lock() : nullptr;
}

// Works without a user, which leaves the nick empty. A missing classroom and one with an empty
// title both show the placeholder.
void ZebMainViewController::refreshHeader()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    QString classroom;
    if (user && user->classroominfo && !user->classroominfo->title.isEmpty())
        classroom = user->classroominfo->title;
    m_classroomLabel->setText(classroom.isEmpty() ? QStringLiteral("暂无课堂") : classroom);
    m_nickLabel->setText(user ? user->nick : QString());
}
