#pragma once

#include "Main/MainViewControllerDelegate.h"
#include "Main/Grid/SectionedGridView.h"
#include "Kit/ZebNotificationViewController.h"
#include "Kit/DelegatePointer.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class PullRefreshableScrollView;
class PullRefreshableScrollViewDelegate;
class QLabel;
class QPushButton;
class ZebNavigationView;

// A page of the main window's detail column that lists courses: a title bar over a
// pull-to-refresh scroll view holding a sectioned grid, and a placeholder for the empty
// state. It has no course logic: the grid's contents and the life-cycle moments go to its
// driver (`viewControllerDelegate`), held weakly. It also collapses its title bar while the
// list's own large header is in view, warns when the network goes away, and asks what to do
// when the account is in use on another device.
//
// Life cycle: the first showing loads the pane; every showing (a page host adding it again
// included) gives will/did appear, every hiding will/did disappear.
class ZebMainDetailViewController : public ZebNotificationViewController, private SectionedGridDataSource
{
    Q_OBJECT
public:
    explicit ZebMainDetailViewController(QWidget *parent = nullptr);
    ~ZebMainDetailViewController() override;

    ZebNavigationView *navigationView() const { return m_navigationView; }
    PullRefreshableScrollView *containerView() const { return m_containerView; }
    SectionedGridView *collectionView() const { return m_collectionView; }
    QWidget *placeholderView() const { return m_placeholderView; }
    QLabel *placeholderTitleLabel() const { return m_placeholderTitleLabel; }
    QPushButton *placeholderButton() const { return m_placeholderButton; }

    // The title bar's height: 40 shown, 0 collapsed.
    int navigationHeight() const { return m_navigationHeight; }
    void setNavigationHeight(int height);
    // Distance of the scroll view from the top (a full list sets 40).
    int containerTop() const { return m_containerTop; }
    void setContainerTop(int top);

    std::shared_ptr<MainViewControllerDelegate> viewControllerDelegate() const { return m_delegate.lock(); }
    void setViewControllerDelegate(const std::weak_ptr<MainViewControllerDelegate> &delegate) { m_delegate = delegate; }
    // Handed to the scroll view when the pane loads (so a driver may set it in its own
    // viewDidLoad); held weakly through `lifetime`.
    void setP2rDelegate(QObject *lifetime, PullRefreshableScrollViewDelegate *delegate);

    bool shouldHiddenTitleView() const { return m_shouldHiddenTitleView; }
    void setShouldHiddenTitleView(bool on) { m_shouldHiddenTitleView = on; }

    bool isLoaded() const { return m_loaded; }

    // Scrolling: the title bar follows the vertical offset of the list.
    void boundsDidChange(int offsetY);
    void placeholderButtonOnClicked();
    void networkStatusNotication();
    void otherUserLoggedIn(const QVariantMap &userInfo);

    // What "退出" of the account conflict finally does (by default the application quits).
    static void setTerminateHandler(std::function<void()> handler);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    virtual void viewDidDisappear();
    void viewWillLayout() override;
    void hideEvent(QHideEvent *event) override;

private:
    void registerCollectionItems();
    void layoutChildren();

    int numberOfSections(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QWidget *headerForSection(SectionedGridView *grid, int section) override;
    QSize referenceSizeForHeaderInSection(SectionedGridView *grid, int section) override;
    QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QMargins insetForSection(SectionedGridView *grid, int section) override;
    int minimumLineSpacingForSection(SectionedGridView *grid, int section) override;
    int minimumInteritemSpacingForSection(SectionedGridView *grid, int section) override;

    ZebNavigationView *m_navigationView = nullptr;
    PullRefreshableScrollView *m_containerView = nullptr;
    SectionedGridView *m_collectionView = nullptr;
    QWidget *m_placeholderView = nullptr;
    QLabel *m_placeholderTitleLabel = nullptr;
    QPushButton *m_placeholderButton = nullptr;
    std::weak_ptr<MainViewControllerDelegate> m_delegate;
    DelegatePointer<PullRefreshableScrollViewDelegate> m_p2rDelegate;
    int m_navigationHeight = 40;
    int m_containerTop = 0;
    bool m_shouldHiddenTitleView = true;
    bool m_loaded = false;
    bool m_observingBounds = false;
    QMetaObject::Connection m_boundsConnection;
};
