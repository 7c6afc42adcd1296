#pragma once

#include "Kit/DelegatePointer.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

class SectionedGridView;

// A position in a sectioned grid.
struct IndexPath {
    int section = 0;
    int item = 0;
    friend bool operator==(const IndexPath &, const IndexPath &) = default;
};

// What a SectionedGridView asks of its owner: the counts, the widgets and the flow layout of
// each section.
class SectionedGridDataSource
{
public:
    virtual ~SectionedGridDataSource() = default;

    virtual int numberOfSections(SectionedGridView *grid) = 0;
    virtual int numberOfItemsInSection(SectionedGridView *grid, int section) = 0;
    // A new widget for the item; the grid takes it over.
    virtual QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) = 0;
    // A new header widget for the section, or null; the grid takes it over.
    virtual QWidget *headerForSection(SectionedGridView *grid, int section) = 0;
    virtual QSize referenceSizeForHeaderInSection(SectionedGridView *grid, int section) = 0;
    virtual QSize sizeForItemAtIndexPath(SectionedGridView *grid, const IndexPath &indexPath) = 0;
    virtual QMargins insetForSection(SectionedGridView *grid, int section) = 0;
    virtual int minimumLineSpacingForSection(SectionedGridView *grid, int section) = 0;
    virtual int minimumInteritemSpacingForSection(SectionedGridView *grid, int section) = 0;
};

// A grid of fixed-size item widgets in sections, each under an optional header that spans
// the width: the document of a scroll view. Items flow left to right and wrap to a new line
// when the next one would pass the section's right inset. reload() asks the data source
// again and rebuilds every widget; the height follows the width (heightForWidth).
class SectionedGridView : public QWidget
{
    Q_OBJECT
public:
    explicit SectionedGridView(QWidget *parent = nullptr);

    // Held weakly through `lifetime`; null or a destroyed lifetime gives an empty grid.
    void setDataSource(QObject *lifetime, SectionedGridDataSource *dataSource);

    void reload();

    int numberOfSections() const { return m_sections.size(); }
    int numberOfItemsInSection(int section) const;
    QWidget *itemAt(const IndexPath &indexPath) const;
    QWidget *headerAt(int section) const;
    QList<QWidget *> visibleItems() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Section {
        QPointer<QWidget> header;
        QSize headerSize;
        QMargins inset;
        int lineSpacing = 10;
        int interitemSpacing = 10;
        QList<QPointer<QWidget>> items;
        QList<QSize> itemSizes;
    };

    // Places the widgets for `width` (when `apply`) and returns the content height.
    int layoutFor(int width, bool apply) const;
    SectionedGridDataSource *dataSource() const;

    DelegatePointer<SectionedGridDataSource> m_dataSource;
    QList<Section> m_sections;
};
