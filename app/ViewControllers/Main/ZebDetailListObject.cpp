/*
 * Ties a detail pane to its choice of course list and maps a page's section number to that choice.
 * make attaches the object to the pane, after which the caller sets type and section and must keep
 * the shared pointer alive.
 */
#include "ZebDetailListObject.h"

#include "ZebMainDetailViewController.h"
#include "ZebVCObjectManager.h"

std::shared_ptr<ZebDetailListObject> ZebDetailListObject::make(ZebMainDetailViewController *root)
{
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<ZebDetailListObject> object(new ZebDetailListObject);
    object->m_root = root;
    if (root)
        root->setViewControllerDelegate(object);
    return object;
}

ZebDetailListType ZebDetailListObject::listTypeFor(ListViewControllerType type, int section)
{
    // Live section 3 gives 2 (liveEnd), record section 1 gives 3 (recordLocal). Record section 3
    // gives 5, which is no enumerator, and falls back to liveStart. The 64-bit sum cannot overflow
    // for a large section.
    const qint64 value = type == ListViewControllerType::record ? qint64(section) + 2 : qint64(section) - 1;
    if (value < 0 || value > 4)
        return ZebDetailListType::liveStart;
    return static_cast<ZebDetailListType>(value);
}

void ZebDetailListObject::viewDidLoad()
{
}

void ZebDetailListObject::viewWillAppear()
{
}

void ZebDetailListObject::viewDidAppear()
{
}

void ZebDetailListObject::viewWillDisappear()
{
}

void ZebDetailListObject::viewDidDisappear()
{
}

void ZebDetailListObject::removeFromMemory()
{
    ZebVCObjectManager::shared().removeObject(this);
}

int ZebDetailListObject::numberOfSectionsInGrid(SectionedGridView *)
{
    return 1;
}

int ZebDetailListObject::numberOfItemsInSection(SectionedGridView *, int)
{
    return 0;
}

QWidget *ZebDetailListObject::itemForIndexPath(SectionedGridView *, const IndexPath &)
{
    return nullptr;
}
