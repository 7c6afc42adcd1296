/*
 * Switches the inherited text field to password echo, masking typed characters.
 */
#include "Kit/ZebSecureTextField.h"

ZebSecureTextField::ZebSecureTextField(QWidget *parent)
    : ZebTextField(parent)
{
    setEchoMode(QLineEdit::Password);
}
