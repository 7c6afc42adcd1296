/*
 * Gives a notification card's button its look: no border, a clear ground that darkens a little
 * while pressed, a dark title and no keyboard focus.
 */
#include "Kit/ZebNotificationButton.h"

#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Kit/ZebColors.h"

ZebNotificationButton::ZebNotificationButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                 "QPushButton:pressed { background: rgba(0, 0, 0, 18); }"));
    setTitleColor(this, hexColor(QStringLiteral("#303033")));
}
