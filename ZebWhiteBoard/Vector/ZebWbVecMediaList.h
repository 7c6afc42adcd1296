#pragma once

#include "Vector/ZebWbBaseVector.h"
#include "Vector/ZebWbVecMediaItem.h"

#include <optional>

// A list of media items.
class ZebWbVecMediaList : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecMediaList, ZebWbBaseVector)
public:
    qint64 owner = 0;
    std::optional<QList<std::shared_ptr<ZebWbVecMediaItem>>> list;

    // Takes the update's `list` when it has one (no type or identifier test).
    void merge(const ZebWbBaseVector &other);

    void readFields(const QVariantMap &record) override;
    void writeFields(QVariantMap &record) const override;
    void visitFields(ZWBFieldVisitor &visitor) override;
};
