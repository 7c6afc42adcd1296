#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QAbstractButton;

// What every button of the application shares: coloured, fonted or underlined titles, and
// the pointing-hand cursor while the pointer is over an enabled button.
namespace ZebButtonCursorExtension {

// Watches every button of the application, platform buttons included: an enabled button
// shows the pointing-hand cursor, a disabled one leaves the cursor alone. Installed by
// itself when the application object is made; calling it again does nothing.
void install();

} // namespace ZebButtonCursorExtension

// The colour the button's title was given, or none (also none for an empty title).
std::optional<QColor> titleColor(const QAbstractButton *button);

// Colours the whole title; with no colour nothing changes.
void setTitleColor(QAbstractButton *button, const std::optional<QColor> &color);

// Sets the title with a font (else the button's own font when one was set on it, else the
// system font of size 14), a colour (else the title's current colour, else black) and a
// single underline when asked.
void setTitle(QAbstractButton *button, const QString &title, const std::optional<QFont> &font = std::nullopt,
              const std::optional<QColor> &color = std::nullopt, bool underline = false);
