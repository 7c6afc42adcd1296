#pragma once

class ZebListLoadMoreItem;

// Who hears a click on the load-more item at the end of a paged list: asked for the next
// page.
class ZebCollectionLoadMoreItemDelegate
{
public:
    virtual ~ZebCollectionLoadMoreItemDelegate() = default;
    virtual void loadMoreItemDidClick(ZebListLoadMoreItem *item) = 0;
};
