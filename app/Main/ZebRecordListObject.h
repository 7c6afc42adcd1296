#pragma once

#include "Main/ZebMainListObject.h"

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
class ZebRecordListObject : public ZebMainListObject, public std::enable_shared_from_this<ZebRecordListObject>
{
    Q_OBJECT
public:
    static std::shared_ptr<ZebRecordListObject> make(ZebMainDetailViewController *root);

    bool isLoaded() const { return m_isLoaded; }

    void viewDidLoad() override;
    void viewWillAppear() override;

    int numberOfSectionsInGrid(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    QWidget *headerForSection(SectionedGridView *grid, int section) override;
    QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;
    // Opens the recorded course form for a new draft.
    void placeholderButtonDidOnClicked(QPushButton *button) override;

    // A form this page opened has closed: the course it saved opens in its live window.
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override;

    // Asks the service for the first 30 published courses, then shows what the cache holds.
    void refreshData();
    void reloadLocalDataAndReresh();
    void showMoreCourses(int section);

private:
    ZebRecordListObject() = default;
    void showFetchedCourses();
    qint64 cachedCount(int section) const;

    bool m_isLoaded = false;
};
