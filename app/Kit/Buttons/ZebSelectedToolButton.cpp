/*
 * Hands the parent on to the base class; nothing is selected yet.
 */
#include "Kit/Buttons/ZebSelectedToolButton.h"

ZebSelectedToolButton::ZebSelectedToolButton(QWidget *parent)
    : ZebActionButton(parent)
{
}
