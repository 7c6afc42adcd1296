#pragma once

#include "MainViewControllerDelegate.h"
#include "ZebCourseEditDelegate.h"
#include "ZebMainDetailViewController.h"

#include <QObject>
#include <QPointer>

#include <memory>

// Drives the record page: three fixed sections, the title section with the tile that creates
// a recorded course, the local drafts ("编辑中") and the recorded courses published to the
// service ("已发布"), each one row of cards with a more button to the full list. A section
// without courses keeps one placeholder item on screen.
//
// Drafts live only in the course cache on this computer; published courses are fetched into
// the cache, the first 30 when the page loads and whenever an appearance finds none cached
// (`isLoaded`: once an appearance found none, every later appearance fetches again; until
// then an appearance only redraws from the cache). The reload notice and user changes are
// followed while the page is on screen. Owned through std::shared_ptr: no QObject parent.
class ZebRecordListObject : public QObject,
                            public MainViewControllerDelegate,
                            public ZebCourseEditDelegate,
                            public std::enable_shared_from_this<ZebRecordListObject>
{
    Q_OBJECT
public:
    static std::shared_ptr<ZebRecordListObject> make(ZebMainDetailViewController *root);

    int maxNumberOfItems() const { return m_maxNumberOfItems; }
    bool isLoaded() const { return m_isLoaded; }
    ZebMainDetailViewController *root() const { return m_root; }

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    void removeFromMemory() override;

    int numberOfSectionsInGrid(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QWidget *headerForSection(SectionedGridView *grid, int section) override;
    QSize referenceSizeForHeaderInSection(SectionedGridView *grid, int section) override;
    QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QMargins insetForSection(SectionedGridView *grid, int section) override;
    int minimumLineSpacingForSection(SectionedGridView *grid, int section) override;
    // Opens the recorded course form for a new draft.
    void placeholderButtonDidOnClicked(QPushButton *button) override;

    // A form this page opened has closed: the course it saved opens in its live window.
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

    // Asks the service for the first 30 published courses, then shows what the cache holds.
    void refreshData();
    void reloadLocalDataAndReresh();
    void updateMaxNumberOfItems();
    void showMoreCourses(int section);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZebRecordListObject() = default;
    void showFetchedCourses();
    qint64 cachedCount(int section) const;

    static constexpr int kItemWidth = 224;
    static constexpr int kOutPadding = 35;
    static constexpr int kInPadding = 20;

    int m_maxNumberOfItems = 4;
    QPointer<ZebMainDetailViewController> m_root;
    bool m_isLoaded = false;
};
