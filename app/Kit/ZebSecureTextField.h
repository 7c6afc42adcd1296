#pragma once

#include "Kit/ZebTextField.h"

// A password field: its text is never shown. Like every application text field, its owner
// may filter or swallow key releases.
class ZebSecureTextField : public ZebTextField
{
    Q_OBJECT
public:
    explicit ZebSecureTextField(QWidget *parent = nullptr);
};
