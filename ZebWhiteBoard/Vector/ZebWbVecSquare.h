#pragma once

#include "Vector/ZebWbVecPoint.h"

// A vector with a frame: position plus size (fractions of the canvas width and height).
class ZebWbVecSquare : public ZebWbVecPoint
{
    ZWB_VECTOR_CLASS(ZebWbVecSquare, ZebWbVecPoint)
public:
    double w = 0;
    double h = 0;

    // Folds a later update of the same framed vector (same `type` and `ID`) into this one.
    // Every subclass first applies its base's rule, then its own.
    virtual void merge(const ZebWbBaseVector &other);

    void visitFields(ZWBFieldVisitor &visitor) override;

protected:
    // The update as `T` when it is one and names the same vector, else none.
    template <class T>
    const T *sameVector(const ZebWbBaseVector &other) const
    {
        const auto *o = dynamic_cast<const T *>(&other);
        return (o && o->type == type && o->ID == ID) ? o : nullptr;
    }
};
