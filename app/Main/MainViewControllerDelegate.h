#pragma once

#include "Shell/LifeCircleDelegate.h"
#include "Main/Grid/SectionedGridView.h"

#include <QMargins>
#include <QSize>

class QPushButton;

// What drives a detail pane: its life-cycle moments and its grid's contents and layout. Every
// operation but the item count and the item has a default, the answer the pane gives when
// the driver does not care.
class MainViewControllerDelegate : public LifeCircleDelegate
{
public:
    virtual int numberOfSectionsInGrid(SectionedGridView *) { return 0; }
    virtual int numberOfItemsInSection(SectionedGridView *grid, int section) = 0;
    virtual QWidget *itemForIndexPath(SectionedGridView *grid, const IndexPath &indexPath) = 0;
    // Null gives an empty header.
    virtual QWidget *headerForSection(SectionedGridView *, int) { return nullptr; }
    virtual QSize referenceSizeForHeaderInSection(SectionedGridView *, int) { return {0, 0}; }
    virtual QSize sizeForItemAtIndexPath(SectionedGridView *, const IndexPath &) { return {0, 0}; }
    virtual QMargins insetForSection(SectionedGridView *, int) { return {}; }
    virtual int minimumLineSpacingForSection(SectionedGridView *, int) { return 10; }
    virtual int minimumInteritemSpacingForSection(SectionedGridView *, int) { return 10; }
    virtual void placeholderButtonDidOnClicked(QPushButton *) {}
};
