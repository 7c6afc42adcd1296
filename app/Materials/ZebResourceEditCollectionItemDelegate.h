#pragma once

#include <QString>

// Receives the clicks of a material row and the end of its upload; `index` is the row's
// position, or -1 when it has none.
class ZebResourceEditCollectionItemDelegate
{
public:
    virtual ~ZebResourceEditCollectionItemDelegate() = default;
    virtual void editItemDidClickDelete(int index) = 0;
    virtual void editItemDidClickRadio(int index) = 0;
    virtual void editItemDidFinishUpload(int index, const QString &fileName, bool success) = 0;
};
