/*
 * A password line edit that passes key releases through filterKey(), with QLineEdit's handler as
 * the callback.
 */
#include "ZebSecureTextField.h"

ZebSecureTextField::ZebSecureTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
}

void ZebSecureTextField::keyReleaseEvent(QKeyEvent *event)
{
    filterKey(m_keyFilter, event, [this](QKeyEvent *e) { QLineEdit::keyReleaseEvent(e); });
}
