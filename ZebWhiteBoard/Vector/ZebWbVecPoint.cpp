/*
 * Keeps a stroke's latest position and its path, and grows the path from later updates. `append`
 * relies on time stamps to add only points it does not have yet. The path is a nested list, so
 * `readFields` and `writeFields` convert it themselves and leave the plain fields to
 * `visitFields`.
 */
#include "Vector/ZebWbVecPoint.h"

#include "Common/ZWBFields.h"
#include "Vector/ZebWbVecLine.h"

using namespace Qt::StringLiterals;

void ZebWbVecPoint::append(const ZebWbBaseVector &other)
{
    const auto *o = dynamic_cast<const ZebWbVecPoint *>(&other);
    if (!o || o->type != type || o->ID != ID)
        return;

    // An update that carries an offset moves the whole stroke and adds no points.
    const auto *line = dynamic_cast<const ZebWbVecLine *>(o);
    if (!(line && line->offset)) {
        // Taken before this path changes: the update may be this very vector.
        const std::optional<ZebWbPath> otherPath = o->path;
        const double otherX = o->x, otherY = o->y, otherTs = o->ts;

        // -1 means that no time stamp is known yet, so a point stamped 0 still counts as later.
        double last = -1;
        if (path) {
            if (!path->isEmpty() && path->constLast().size() >= 3)
                last = path->constLast().at(2);
        } else {
            // The first update turns the vector's own position into the start of the path;
            // otherwise that point would be lost.
            path = ZebWbPath{ZebWbPathPoint{x, y, ts}};
            last = ts;
        }

        if (otherPath) {
            for (const ZebWbPathPoint &p : *otherPath) {
                if (p.size() < 2)
                    continue;
                if (p.size() >= 3) {
                    // Strictly later, so overlapping updates add no duplicates: with `last` at
                    // 5.0, points at 4.8, 5.0 and 5.2 add just the last one.
                    if (p.at(2) > last) {
                        path->append(p);
                        if (p.at(2) > 0)
                            last = p.at(2);
                    }
                } else if (last < 0) {
                    // Points without a time stamp only extend a path that has none either.
                    path->append(p);
                }
            }
        } else if (otherTs > last) {
            // An update without a path contributes its own position as a single point.
            path->append(ZebWbPathPoint{otherX, otherY, otherTs});
        }
    }

    // These follow the update even when it added no points.
    ts = o->ts;
    end = o->end;
    x = o->x;
    y = o->y;
}

double ZebWbVecPoint::startTimeStamp() const
{
    if (path && !path->isEmpty() && path->constFirst().size() >= 3)
        return path->constFirst().at(2);
    return ts;
}

void ZebWbVecPoint::readFields(const QVariantMap &record)
{
    // `path` is a list of number lists, read here; the plain fields go through visitFields.
    ZebWbBaseVector::readFields(record);
    const auto it = record.constFind(u"path"_s);
    // A record without a path list leaves the current path as it is.
    if (it != record.cend() && it->typeId() == QMetaType::QVariantList) {
        ZebWbPath points;
        const QVariantList list = it->toList();
        points.reserve(list.size());
        for (const QVariant &pv : list) {
            if (pv.typeId() != QMetaType::QVariantList)
                continue; // not a point: dropped
            ZebWbPathPoint point;
            bool numeric = true;
            for (const QVariant &n : pv.toList()) {
                // One value that is not a number discards the whole point, since dropping it alone
                // would shift the later coordinates.
                if (!ZWBFields::isNumber(n)) {
                    numeric = false;
                    break;
                }
                point.append(n.toDouble());
            }
            if (numeric)
                points.append(point);
        }
        path = std::move(points);
    }
}

void ZebWbVecPoint::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    if (path) {
        QVariantList points;
        points.reserve(path->size());
        for (const ZebWbPathPoint &p : *path) {
            QVariantList numbers;
            numbers.reserve(p.size());
            for (double n : p)
                numbers.append(n);
            // The explicit QVariant keeps each point nested. Appending the list directly would
            // join its elements, turning [[1, 2], [3, 4]] into [1, 2, 3, 4].
            points.append(QVariant(numbers));
        }
        record.insert(u"path"_s, points);
    }
}

void ZebWbVecPoint::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("x"_L1, x);
    visitor.field("y"_L1, y);
    visitor.field("ps"_L1, ps);
    visitor.field("end"_L1, end);
}
