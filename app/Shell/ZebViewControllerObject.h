#pragma once

#include "Shell/LifeCircleDelegate.h"

#include <QObject>

// The base of objects that drive a screen and receive its life-cycle calls (a course list, a
// course's live session). It adds no state; a subclass implements all six life-cycle
// operations.
//
// Such an object is owned through std::shared_ptr (ZebVCObjectManager holds it, screens keep a
// std::weak_ptr), so it must never be given a QObject parent.
class ZebViewControllerObject : public QObject, public virtual LifeCircleDelegate
{
    Q_OBJECT
public:
    ZebViewControllerObject() = default;
};
