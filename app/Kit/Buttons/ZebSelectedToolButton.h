#pragma once

#include "Kit/Buttons/ZebActionButton.h"

// An action button with a selection flag; the tool option buttons draw their own selection
// mark from it, so the setter is the hook they override. False at creation.
class ZebSelectedToolButton : public ZebActionButton
{
    Q_OBJECT
public:
    explicit ZebSelectedToolButton(QWidget *parent = nullptr);

    virtual bool selected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }

private:
    bool m_selected = false;
};
