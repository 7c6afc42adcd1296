#pragma once

#include "Vector/ZebWbVecPoint.h"

#include <QSizeF>

// A pen, marker-pen or eraser stroke.
class ZebWbVecLine : public ZebWbVecPoint
{
    ZWB_VECTOR_CLASS(ZebWbVecLine, ZebWbVecPoint)
public:
    QString color; // #RRGGBBAA; empty for an eraser
    qint64 widthIndex = 0; // index into the tool manager's width table of the stroke's type
    qint64 pixel = 0; // width in whole points on a canvas `ps` points wide
    std::optional<QVariantList> offset; // an update carrying one moves the stroke, adds no points

    // The base rule, then `pixel`, `ps` (when 1 or more), `widthIndex` (when 0 or more) and
    // `offset` (always) from the update.
    void append(const ZebWbBaseVector &other) override;

    // Stroke width in points on a canvas of `canvas` size / of the current canvas.
    double lineWidthWith(const QSizeF &canvas) const;
    double lineWidth() const;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
