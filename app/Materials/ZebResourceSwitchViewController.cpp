/*
 * Lists the course's resources and lets the user switch to one or remove it. Cells address
 * m_courseResources by index, so a removal is followed by reloadData() to renumber them. A cell
 * click goes through selectResource() to switchResource(), which gets the page from the store,
 * keeps a copy as the current page and emits showPageRequested. A removal can force the same path,
 * and switchAllowed() and markSwitch() of the base class gate both actions.
 */
#include "Materials/ZebResourceSwitchViewController.h"

#include "Kit/ZebAssets.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Materials/ZebResourceSelectCollectionItem.h"

#include <QFont>
#include <QLabel>

ZebResourceSwitchViewController::ZebResourceSwitchViewController(QWidget *parent)
    : ZebResourcePickerPopover(kSize, parent)
{
    setObjectName(QStringLiteral("ZebResourceSwitchViewController"));
    titleLabel()->setText(QStringLiteral("素材库"));
    QFont font = titleLabel()->font();
    font.setPixelSize(16);
    titleLabel()->setFont(font);
    titleImageView()->hide();
}

void ZebResourceSwitchViewController::setCurrentPage(const ZebWbVecSwitchPage &page)
{
    m_currentPage = std::make_shared<ZebWbVecSwitchPage>(page);
    if (isVisible())
        reloadData();
}

void ZebResourceSwitchViewController::showEvent(QShowEvent *event)
{
    // The list is taken once per popover; afterwards it changes only by removal.
    if (!m_listed && m_resourceManager) {
        m_courseResources = m_resourceManager->resources();
        // Set only when there was a store to ask, so a show without one leaves the list to be
        // taken at a later show.
        m_listed = true;
    }
    ZebResourcePickerPopover::showEvent(event);
}

int ZebResourceSwitchViewController::numberOfItems() const { return int(m_courseResources.size()); }

int ZebResourceSwitchViewController::itemToReveal() const
{
    if (m_courseResources.isEmpty() || !m_currentPage)
        return -1;
    for (int i = 0; i < m_courseResources.size(); ++i) {
        if (m_courseResources[i]->WBID() == m_currentPage->WBID)
            return i;
    }
    // The page's resource is not in the list: fall back to the first cell.
    return 0;
}

void ZebResourceSwitchViewController::configureItem(ZebResourceSelectCollectionItem *item, int index)
{
    if (index < 0 || index >= m_courseResources.size())
        return;
    const ZebWhiteBoardResource &r = *m_courseResources[index];
    const bool current = m_currentPage && m_currentPage->WBID == r.WBID();
    if (r.fileID() != 0) {
        const QList<ZebImageResource> pages = r.images();
        // Only the first page serves as the thumbnail; with no page or no address the cell's
        // picture is left untouched.
        if (!pages.isEmpty() && !pages.first().fileUrl().isEmpty())
            item->showPageImage(pages.first().fileUrl());
        item->titleLabel()->setText(r.title());
        item->setActionIcon(assetImage(QStringLiteral("cp_resource_delete")));
        item->setHoverEnabled(true);
    } else {
        // The blank whiteboard cannot be removed.
        item->titleLabel()->setText(QStringLiteral("白板"));
        item->setHoverEnabled(false);
    }
    item->setSelected(current);
    item->setIndex(index);
    item->setDelegate(this);
}

void ZebResourceSwitchViewController::selectResource(int index)
{
    if (index >= 0 && index < m_courseResources.size())
        switchResource(m_courseResources[index], false);
}

void ZebResourceSwitchViewController::switchResource(const ResourcePtr &resource, bool force)
{
    if (!resource)
        return;
    if (!force) {
        // Tested before the gate, so a click on the resource already shown has no effect and never
        // reaches markSwitch().
        if (m_currentPage && m_currentPage->resource == resource->fileID())
            return;
        if (!switchAllowed())
            return;
    }
    if (!m_resourceManager)
        return;
    // Nothing is marked or changed until the store has given a page, so a failed lookup leaves the
    // popover as it was.
    const PagePtr page = m_resourceManager->pageForResource(*resource);
    if (!page)
        return;
    markSwitch();
    // A copy, so that changes a receiver makes to the emitted page do not reach the popover's own.
    // It is set before the signal, so a directly connected receiver already reads the new page
    // from currentPage().
    m_currentPage = std::make_shared<ZebWbVecSwitchPage>(*page);
    emit showPageRequested(page);
    reloadData();
}

void ZebResourceSwitchViewController::removeResource(int index)
{
    if (index < 0 || index >= m_courseResources.size() || !switchAllowed())
        return;
    markSwitch();
    // The local pointer keeps the resource alive, as the store call and the comparison below still
    // need it after it has left the list.
    const ResourcePtr r = m_courseResources.takeAt(index);
    if (m_resourceManager)
        m_resourceManager->removeResource(*r);
    const bool wasShown =
        m_currentPage && m_currentPage->WBID == r->WBID() && m_currentPage->resource == r->fileID();
    // Forced, because markSwitch() has just run for the removal and switchAllowed() could refuse
    // the switch. When the last resource goes, there is nothing to switch to and the current page
    // stays.
    if (wasShown && !m_courseResources.isEmpty()) {
        // The whiteboard must not go on showing a resource the course no longer has.
        switchResource(m_courseResources.first(), true);
    }
    reloadData();
}

void ZebResourceSwitchViewController::selectItemDidClickAction(ZebResourceSelectCollectionItem *, int index)
{
    removeResource(index);
}

void ZebResourceSwitchViewController::selectItemDidClickItem(ZebResourceSelectCollectionItem *, int index)
{
    selectResource(index);
}
