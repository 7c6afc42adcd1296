/*
 * Passes key releases through the stored filter, together with the base-class handler.
 */
#include "Kit/ZebTextField.h"

ZebTextField::ZebTextField(QWidget *parent)
    : QLineEdit(parent)
{
}

void ZebTextField::keyReleaseEvent(QKeyEvent *event)
{
    filterKey(m_keyFilter, event, [this](QKeyEvent *e) { QLineEdit::keyReleaseEvent(e); });
}
