/*
 * Both constructors just hand their arguments on to QPushButton.
 */
#include "Kit/Buttons/ZebActionButton.h"

ZebActionButton::ZebActionButton(QWidget *parent)
    : QPushButton(parent)
{
}

ZebActionButton::ZebActionButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}
