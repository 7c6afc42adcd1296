#pragma once

#include "Vector/ZebWbBaseVector.h"

#include <optional>

// A point of a stroke: [x, y] or [x, y, ts].
using ZebWbPathPoint = QList<double>;
using ZebWbPath = QList<ZebWbPathPoint>;

// A vector with a position; for a stroke, the latest point and the path so far.
class ZebWbVecPoint : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecPoint, ZebWbBaseVector)
public:
    double x = 0; // canvas fraction from the centre, -0.5 ... 0.5
    double y = 0;
    qint64 ps = 0; // canvas width in points at which widths were taken; 0 when not set
    bool end = false; // the stroke or gesture is finished
    std::optional<ZebWbPath> path;

    // Folds a later update of the same stroke (same `type` and `ID`) into this one: points
    // with a later time stamp are added, and `ts`, `end`, `x`, `y` follow the update.
    virtual void append(const ZebWbBaseVector &other);

    // The time stamp of the first path point when it has one, else `ts`.
    double startTimeStamp() const;

    void readFields(const QVariantMap &record) override;
    void writeFields(QVariantMap &record) const override;
    void visitFields(ZWBFieldVisitor &visitor) override;
};
