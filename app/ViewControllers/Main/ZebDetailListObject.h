#pragma once

#include "MainViewControllerDelegate.h"
#include <QObject>

#include <QPointer>

#include <memory>

#include "ZebMainDetailViewController.h"

// The kind of a course list page.
enum class ListViewControllerType : int { live = 0, record = 1 };

// Which courses a full list pages through.
enum class ZebDetailListType : int { livePrepare = 0, liveStart = 1, liveEnd = 2, recordLocal = 3, recordCloud = 4 };

// Drives a detail pane that lists all courses of one section, page by page. Owned through
// std::shared_ptr (the registry holds it, the pane keeps a weak reference): no QObject parent.
class ZebDetailListObject : public QObject, public MainViewControllerDelegate
{
    Q_OBJECT
public:
    // A list object driving `root` (it becomes the pane's delegate).
    static std::shared_ptr<ZebDetailListObject> make(ZebMainDetailViewController *root);

    ZebMainDetailViewController *rootViewController() const { return m_root; }
    ListViewControllerType type() const { return m_type; }
    void setType(ListViewControllerType type) { m_type = type; }
    ZebDetailListType listSection() const { return m_listSection; }
    void setListSection(ZebDetailListType section) { m_listSection = section; }

    // The list type of a section of a page: record sections 1 and 2 are the drafts and the
    // cloud courses, live status keys 1, 2 and 3 the upcoming, running and ended courses;
    // anything else the running ones.
    static ZebDetailListType listTypeFor(ListViewControllerType type, int section);

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    void removeFromMemory() override;

    int numberOfSectionsInGrid(SectionedGridView *grid) override;
    int numberOfItemsInSection(SectionedGridView *grid, int section) override;
    QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) override;

private:
    ZebDetailListObject() = default;

    QPointer<ZebMainDetailViewController> m_root;
    ListViewControllerType m_type = ListViewControllerType::live;
    ZebDetailListType m_listSection = ZebDetailListType::liveStart;
};
