#pragma once

#include "Main/ZebDetailListObject.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class LifeCircleDelegate;
class QButtonGroup;
class QLabel;
class QSplitter;
class ZebMainDetailViewController;
class ZebMainMasterViewController;
class ZebUserinfoViewController;

// The main window's content: a split view with the side bar (220 wide) and the detail
// column (at least 600 wide), which shows one page at a time: the live page, the record
// page, the account page, or the full list of one section.
//
// The detail column is a page host: showing a page takes the current one out (it gets its
// will/did disappear) and puts the new one in (will/did appear), also when it is the same
// page. The list objects this controller registers are unregistered when their pane is
// replaced and when the controller goes.
class ZebMainViewController : public QWidget
{
    Q_OBJECT
public:
    // Pages of the side column.
    enum class SelectedIndex : int { live = 0, record = 1, userinfo = 2 };

    explicit ZebMainViewController(QWidget *parent = nullptr);
    ~ZebMainViewController() override;

    ZebMainDetailViewController *liveVC() const { return m_liveVC; }
    ZebMainDetailViewController *recordVC() const { return m_recordVC; }
    ZebUserinfoViewController *userVC() const { return m_userVC; }
    QWidget *sideBar() const;
    ZebMainMasterViewController *masterViewController() const { return m_sideBar; }
    QSplitter *splitView() const { return m_splitter; }

    SelectedIndex selectedIndex() const { return m_selectedIndex; }
    // Shows `viewController` in the detail column; the three pages also select their entry.
    void showDetail(QWidget *viewController);
    // Opens the full paged list of a section of the live page (its status key) or of the
    // record page (its index).
    void showDetailList(ListViewControllerType type, int section);
    QWidget *detailViewController() const;
    // The list object driving the detail column's full list, if one is shown.
    std::shared_ptr<ZebDetailListObject> detailListObject() const;

    // Registers `object` for this window's lifetime (the live and record page drivers).
    void registerListObject(const std::shared_ptr<LifeCircleDelegate> &object);

private:
    void takeOutDetail();
    void putInDetail(QWidget *page);

    ZebMainDetailViewController *m_liveVC = nullptr;
    ZebMainDetailViewController *m_recordVC = nullptr;
    ZebUserinfoViewController *m_userVC = nullptr;
    QSplitter *m_splitter = nullptr;
    ZebMainMasterViewController *m_sideBar = nullptr;
    QWidget *m_shelf = nullptr; // keeps the pages that are not shown
    SelectedIndex m_selectedIndex = SelectedIndex::live;
    QList<std::weak_ptr<LifeCircleDelegate>> m_registered;
    QHash<QWidget *, std::weak_ptr<ZebDetailListObject>> m_listPanes;
};
