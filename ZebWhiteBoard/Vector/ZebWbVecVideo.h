#pragma once

#include "Vector/ZebWbVecFile.h"

// A media item placed on the page.
class ZebWbVecVideo : public ZebWbVecFile
{
    ZWB_VECTOR_CLASS(ZebWbVecVideo, ZebWbVecFile)
public:
    qint64 owner = 0;
    std::optional<QString> kind; // "video" or "audio"
    qint64 manualPlayTs = 0;
    qint64 autoPlayTs = 0;
    QString status;
    qint64 duration = 0;
    QString title;
    std::optional<QString> cover; // location of a cover picture

    void merge(const ZebWbBaseVector &other) override;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
