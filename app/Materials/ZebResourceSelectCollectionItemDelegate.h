#pragma once

class ZebResourceSelectCollectionItem;

// Receives the two clicks of a thumbnail cell; `index` is the cell's position, or -1 when
// it has none.
class ZebResourceSelectCollectionItemDelegate
{
public:
    virtual ~ZebResourceSelectCollectionItemDelegate() = default;
    // The hover action button of the cell was clicked.
    virtual void selectItemDidClickAction(ZebResourceSelectCollectionItem *item, int index) = 0;
    // The cell itself was clicked.
    virtual void selectItemDidClickItem(ZebResourceSelectCollectionItem *item, int index) = 0;
};
