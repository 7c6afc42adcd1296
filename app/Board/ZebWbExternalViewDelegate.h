#pragma once

#include "Vector/ZebWbBaseVector.h"

#include <memory>

// What the selection overlay asks of the board under it: delete an object from the page (its
// view goes and a remove vector is stored). Adopted by the whiteboard stage, which also serves
// the overlay's other requests.
class ZebWbExternalViewDelegate
{
public:
    virtual ~ZebWbExternalViewDelegate() = default;
    virtual void deleteVector(const std::shared_ptr<ZebWbBaseVector> &vector) = 0;
};
