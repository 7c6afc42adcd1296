#include "ZebSelectedToolButton.h"

ZebSelectedToolButton::ZebSelectedToolButton(QWidget *parent)
    : ZebActionButton(parent)
{
}
