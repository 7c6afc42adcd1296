#pragma once

#include "Vector/ZebWbVecSquare.h"

#include <QSizeF>

// A shape (rectangle, triangle, line, arrow, rhombus; circles and ellipses are ZebWbVecCircle).
class ZebWbVecDiagram : public ZebWbVecSquare
{
    ZWB_VECTOR_CLASS(ZebWbVecDiagram, ZebWbVecSquare)
public:
    QString kind; // ZebWBVectorStrKind...
    QVariantList points; // empty when made
    QString color; // #RRGGBBFF
    qint64 pixel = 0; // outline width in whole points on a canvas `ps` points wide

    // The frame rule, then `color` when not empty, `pixel` and `ps` when 1 or more, `points`
    // when not empty, and `w`/`h` when both are 0 or more (a zero size is taken).
    void merge(const ZebWbBaseVector &other) override;

    double lineWidthWith(const QSizeF &canvas) const;
    double lineWidth() const;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
