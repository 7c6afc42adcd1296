/*
 * Fills the base popover's thumbnail row with one cell per page of the current page's total and
 * turns a click into a page request. The setters store their state and rebuild the row at once if
 * the popover is visible; otherwise the base class rebuilds it on showing, so before that they may
 * be called in any order. A rebuild asks numberOfItems() and then calls configureItem() for each
 * index. The cells report clicks back through the delegate methods at the end, which lead to
 * selectPage() or refreshPageImage(). Cell indexes count from 0 and page numbers from 1, so the
 * code converts between them.
 */
#include "Materials/ZebPageSwitchViewController.h"

#include "Kit/ZebAssets.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebImageLoader.h"
#include "Materials/ZebResourceSelectCollectionItem.h"

#include <QFile>
#include <algorithm>
#include <QLabel>
#include <QPixmap>

ZebPageSwitchViewController::ZebPageSwitchViewController(QWidget *parent)
    : ZebResourcePickerPopover(kSize, parent)
{
    setObjectName(QStringLiteral("ZebPageSwitchViewController"));
    updateTitle();
}

void ZebPageSwitchViewController::setCourse(const ZebCourseModel &course)
{
    m_course = course;
    if (isVisible())
        reloadData();
}

void ZebPageSwitchViewController::setResource(const ResourcePtr &resource)
{
    m_resource = resource;
    updateTitle();
    if (isVisible())
        reloadData();
}

void ZebPageSwitchViewController::setCurrentPage(const ZebWbVecSwitchPage &page)
{
    m_currentPage = std::make_shared<ZebWbVecSwitchPage>(page);
    if (isVisible())
        reloadData();
}

void ZebPageSwitchViewController::updateTitle()
{
    // A resource with file ID 0 is titled like no resource at all: as the whiteboard, without a
    // type icon.
    if (m_resource && m_resource->fileID() != 0) {
        titleLabel()->setText(m_resource->title());
        const bool ppt = m_resource->getResourceType() == ZebResourceType::ppt;
        titleImageView()->setPixmap(
            QPixmap::fromImage(assetImage(ppt ? QStringLiteral("cp_page_ppt") : QStringLiteral("cp_page_pdf"))));
        titleImageView()->show();
    } else {
        titleLabel()->setText(QStringLiteral("白板"));
        titleImageView()->hide();
    }
}

int ZebPageSwitchViewController::numberOfItems() const
{
    // The cap bounds the number of cell widgets and keeps the cast to int in range. With 25000
    // pages the row has 10000 cells, while their labels still give 25000 as the total.
    return m_currentPage ? int(std::min<quint64>(m_currentPage->totalPage, 10000)) : 0;
}

int ZebPageSwitchViewController::itemToReveal() const
{
    // A current page of 0 means there is none to reveal; page 3 gives index 2.
    return m_currentPage && m_currentPage->curPage != 0 ? int(m_currentPage->curPage) - 1 : -1;
}

QString ZebPageSwitchViewController::pageImageAddress(int index) const
{
    if (!m_resource || index < 0 || index >= m_resource->images().size())
        return QString();
    return m_resource->images().at(index).fileUrl();
}

void ZebPageSwitchViewController::configureItem(ZebResourceSelectCollectionItem *item, int index)
{
    if (!m_course || !m_currentPage)
        return;
    // A copy with its own page number serves as the snapshot key, so m_currentPage stays
    // unchanged; index 4 asks for page 5.
    ZebWbVecSwitchPage page(*m_currentPage);
    page.curPage = quint64(index) + 1;

    // The blank whiteboard's pages have no image to refresh.
    const bool blank = m_resource && m_resource->fileID() == 0;
    if (!blank)
        item->setActionIcon(assetImage(QStringLiteral("cp_resource_refresh")));
    item->setHoverEnabled(!blank);

    // The sources are tried in order: the board's own picture, then the snapshot file, then the
    // resource's page image. A page with none of them gets just its label and marks.
    if (const auto fresh = m_pagePictures.constFind(page.curPage); fresh != m_pagePictures.cend()) {
        item->setImage(*fresh);
    } else if (const auto snapshot = loadSnapshot(*m_course, page)) {
        item->setImage(*snapshot);
    } else {
        const QString address = pageImageAddress(index);
        if (!address.isEmpty())
            item->showPageImage(address);
    }
    item->titleLabel()->setText(QStringLiteral("%1 / %2").arg(page.curPage).arg(page.totalPage));
    item->setSelected(m_currentPage->curPage == page.curPage);
    item->setIndex(index);
    item->setDelegate(this);
}

void ZebPageSwitchViewController::selectPage(int index)
{
    if (!m_currentPage || index < 0)
        return;
    if (m_currentPage->curPage == quint64(index) + 1)
        return;
    // A click on the current page has already returned, so it does not restart the waiting time
    // that markSwitch() begins.
    if (!switchAllowed())
        return;
    // The change goes into a new object, so a pointer handed out earlier by currentPage() still
    // describes the old page.
    auto page = std::make_shared<ZebWbVecSwitchPage>(*m_currentPage);
    markSwitch();
    page->curPage = quint64(index) + 1;
    if (m_resource && index < m_resource->images().size()) {
        // The page image's address, or none when the image has none.
        page->url = m_resource->images().at(index).fileUrl();
    }
    m_currentPage = page;
    // Moving the mark is enough here: without a rebuild the cells keep their pictures.
    const auto cells = items();
    for (ZebResourceSelectCollectionItem *cell : cells)
        cell->setSelected(cell->index() == index);
    // The receiver gets a second copy, so its changes cannot reach m_currentPage.
    emit showPageRequested(std::make_shared<ZebWbVecSwitchPage>(*page));
}

void ZebPageSwitchViewController::refreshPageImage(ZebResourceSelectCollectionItem *item, int index)
{
    if (index < 0 || !m_course || !m_currentPage || !item)
        return;
    ZebWbVecSwitchPage page(*m_currentPage);
    page.curPage = quint64(index) + 1;
    const QString address = pageImageAddress(index);
    // This must come before the snapshot is removed: without a loadable address nothing could
    // replace it.
    if (address.isEmpty() || !ZebImageLoader::isLoadableAddress(address))
        return;
    if (const auto path = snapshotPath(*m_course, page))
        QFile::remove(*path);
    item->prepareForReuse();
    item->setHoverEnabled(true);
    item->reloadPageImage(address);
}

void ZebPageSwitchViewController::selectItemDidClickAction(ZebResourceSelectCollectionItem *item, int index)
{
    refreshPageImage(item, index);
}

void ZebPageSwitchViewController::selectItemDidClickItem(ZebResourceSelectCollectionItem *, int index)
{
    selectPage(index);
}
