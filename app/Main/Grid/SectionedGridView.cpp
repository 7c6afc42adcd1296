/*
 * Lays out sections of widgets from a copy of the data source's answers. reload() fills m_sections
 * with widgets, sizes and spacings; later resizes and height queries work from that copy and do
 * not ask the source again. One routine, layoutFor(), both measures and places, so the height
 * reported to the parent and the positions of the widgets agree. Widgets are held through
 * QPointer, so one destroyed elsewhere reads as null.
 */
#include "Main/Grid/SectionedGridView.h"

#include <QResizeEvent>

#include <algorithm>

SectionedGridView::SectionedGridView(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SectionedGridView::setDataSource(QObject *lifetime, SectionedGridDataSource *dataSource)
{
    m_dataSource.set(lifetime, dataSource);
}

SectionedGridDataSource *SectionedGridView::dataSource() const
{
    return m_dataSource.get();
}

void SectionedGridView::reload()
{
    // Deletion is deferred to the event loop, so a reload started from an item's own event handler
    // does not destroy that item while the handler still runs.
    for (Section &section : m_sections) {
        if (section.header)
            section.header->deleteLater();
        for (const QPointer<QWidget> &item : std::as_const(section.items)) {
            if (item) {
                // Until the deferred deletion happens the old item is still a child of the grid,
                // so it is hidden to keep it from showing among the new ones.
                item->hide();
                item->deleteLater();
            }
        }
    }
    m_sections.clear();

    // Without a data source the sections stay empty and the layout below gives a height of 0.
    if (SectionedGridDataSource *source = dataSource()) {
        const int sections = std::max(0, source->numberOfSections(this));
        for (int s = 0; s < sections; ++s) {
            Section section;
            section.headerSize = source->referenceSizeForHeaderInSection(this, s);
            section.inset = source->insetForSection(this, s);
            section.lineSpacing = source->minimumLineSpacingForSection(this, s);
            section.interitemSpacing = source->minimumInteritemSpacingForSection(this, s);
            // layoutFor() makes the same test, so a section with no header height has neither a
            // header widget nor space for one.
            if (section.headerSize.height() > 0) {
                section.header = source->headerForSection(this, s);
                if (!section.header)
                    section.header = new QWidget;
                section.header->setParent(this);
                section.header->show();
            }
            const int count = std::max(0, source->numberOfItemsInSection(this, s));
            for (int i = 0; i < count; ++i) {
                // A null answer becomes a blank widget, which keeps items and itemSizes the same
                // length and their indexes equal to the index path's item.
                QWidget *item = source->itemForIndexPath(this, {s, i});
                if (!item)
                    item = new QWidget;
                // setParent() hides a widget, so show() has to come after it.
                item->setParent(this);
                item->show();
                section.items.append(item);
                section.itemSizes.append(source->sizeForItemAtIndexPath(this, {s, i}));
            }
            m_sections.append(section);
        }
    }
    // The new content may need another height, which the parent layout learns from
    // updateGeometry(). The direct layout call is needed as well, since no resize event comes if
    // the size stays the same.
    updateGeometry();
    layoutFor(width(), true);
}

int SectionedGridView::numberOfItemsInSection(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section).items.size() : 0;
}

// Null for a position out of range and for an item that has been destroyed since the reload.
QWidget *SectionedGridView::itemAt(const IndexPath &indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_sections.size())
        return nullptr;
    const Section &section = m_sections.at(indexPath.section);
    return indexPath.item >= 0 && indexPath.item < section.items.size() ? section.items.at(indexPath.item).data()
                                                                      : nullptr;
}

QWidget *SectionedGridView::headerAt(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section).header.data() : nullptr;
}

// Returns the items in section order, whether or not they are scrolled into view; headers are left
// out.
QList<QWidget *> SectionedGridView::visibleItems() const
{
    QList<QWidget *> items;
    for (const Section &section : m_sections)
        for (const QPointer<QWidget> &item : section.items)
            if (item)
                items.append(item);
    return items;
}

int SectionedGridView::layoutFor(int width, bool apply) const
{
    int y = 0;
    for (const Section &section : m_sections) {
        if (section.headerSize.height() > 0) {
            if (apply && section.header)
                section.header->setGeometry(0, y, width, section.headerSize.height());
            y += section.headerSize.height();
        }
        y += section.inset.top();
        int x = section.inset.left();
        int lineHeight = 0;
        for (int i = 0; i < section.items.size(); ++i) {
            const QSize size = section.itemSizes.at(i);
            // The first test keeps an item wider than the line from wrapping forever onto empty
            // lines: at the left inset it is placed anyway. With width 600, side insets of 35,
            // items 224 wide and spacing 10, items start at 35 and 269; the third would end at
            // 727, past 565, so it wraps.
            if (x > section.inset.left() && x + size.width() > width - section.inset.right()) {
                x = section.inset.left();
                y += lineHeight + section.lineSpacing;
                lineHeight = 0;
            }
            // A destroyed item is skipped here, but its stored size still advances x, so its
            // neighbours keep their places.
            if (apply && section.items.at(i))
                section.items.at(i)->setGeometry(x, y, size.width(), size.height());
            x += size.width() + section.interitemSpacing;
            lineHeight = std::max(lineHeight, size.height());
        }
        // The last line's height is added here because the loop adds a line only when it wraps. An
        // empty section adds just its insets.
        y += lineHeight + section.inset.bottom();
    }
    return y;
}

int SectionedGridView::heightForWidth(int width) const
{
    return layoutFor(width, false);
}

QSize SectionedGridView::sizeHint() const
{
    // A grid narrower than 600 still hints 600, with the height its content takes at that width.
    const int w = std::max(width(), 600);
    return {w, heightForWidth(w)};
}

void SectionedGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This moves only the children and leaves the grid's own size alone, so it cannot trigger
    // another resize of the grid.
    layoutFor(event->size().width(), true);
}
