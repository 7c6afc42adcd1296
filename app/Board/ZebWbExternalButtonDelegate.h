#pragma once

// Told by a selection handle when the pointer enters or leaves it.
class ZebWbExternalButtonDelegate
{
public:
    virtual ~ZebWbExternalButtonDelegate() = default;
    virtual bool isMouseInBtn() const = 0;
    virtual void setIsMouseInBtn(bool inside) = 0;
};
