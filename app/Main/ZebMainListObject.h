#pragma once

#include "Main/MainViewControllerDelegate.h"
#include "Authoring/ZebCourseEditDelegate.h"
#include "Main/ZebMainDetailViewController.h"
#include "Common/NotificationCenter.h"
#include "Main/ZebDetailListObject.h"
#include "Main/Cards/ZebMainAddCollectionItem.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// What the live page and the record page of the main window share: the page's set-up, the
// number of cards a row holds (following the page's width), the grid's spacing and header
// sizes, the section headers, the way to the full list of a section, and observers that
// hold the page only weakly. Each page adds its sections and courses.
class ZebMainListObject : public QObject, public MainViewControllerDelegate, public ZebCourseEditDelegate
{
    Q_OBJECT
public:
    int maxNumberOfItems() const { return m_maxNumberOfItems; }
    ZebMainDetailViewController *root() const { return m_root; }

    void viewDidAppear() override {}
    void viewWillDisappear() override;
    void viewDidDisappear() override {}
    void removeFromMemory() override;

    QSize referenceSizeForHeaderInSection(SectionedGridView *grid, int section) override;
    QMargins insetForSection(SectionedGridView *grid, int section) override;
    int minimumLineSpacingForSection(SectionedGridView *grid, int section) override;

    // Cards per row for the page's width; the grid is rebuilt when the number changes.
    void updateMaxNumberOfItems();

    // A course form closed on `course`: the course is looked up in the cache (a draft among
    // the drafts, otherwise among the live courses), refreshed from the service, and the
    // refreshed course opens in its live window. Nothing opens when the cache has no such
    // course or the refresh fails.
    static void openEditedCourse(const ZebCourseModelPtr &course, bool isLocal);

protected:
    ZebMainListObject() = default;

    template <class Page>
    static std::shared_ptr<Page> makePage(std::shared_ptr<Page> page, ZebMainDetailViewController *root)
    {
        page->m_root = root;
        if (root)
            root->setViewControllerDelegate(page);
        return page;
    }

    // The navigation bar's and the empty page's texts, the cache read again, and the row
    // length following the page's size.
    void loadPage(const QString &title, const QString &buttonTitle);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Rebuilds the grid after the row length changed.
    virtual void rowLengthChanged();

    // `run` on the page for each `name` posted while the page lives.
    template <class Page>
    static void observe(Page *page, const QString &name, void (Page::*run)())
    {
        const std::weak_ptr<Page> weak = page->weak_from_this();
        NotificationCenter::defaultCenter().addObserver(page, name, [weak, run](const QVariantMap &) {
            if (auto self = weak.lock())
                (self.get()->*run)();
        });
    }
    // `run` on the page in a later turn of the event loop, unless the page is gone by then.
    template <class Page>
    static void later(Page *page, void (Page::*run)())
    {
        const std::weak_ptr<Page> weak = page->weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, run] {
                if (auto self = weak.lock())
                    (self.get()->*run)();
            },
            Qt::QueuedConnection);
    }

    static QWidget *titleHeader(const QString &title);
    // A section's header; its more button shows when `hasMore` and calls `more`.
    static QWidget *sectionHeader(const QString &title, const QString &image, bool hasMore,
                                  std::function<void()> more);
    // The tile that creates a course of the page's kind.
    static QWidget *addTile(ZebCourseAddType type, const QString &title);
    // The main window's full list of `type`, at `section` (0: every section).
    void openDetailList(ListViewControllerType type, int section);

    static constexpr int kItemWidth = 224;
    static constexpr int kOutPadding = 35;
    static constexpr int kInPadding = 20;

    int m_maxNumberOfItems = 4;
    QPointer<ZebMainDetailViewController> m_root;
};
