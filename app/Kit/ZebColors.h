#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Colours are written as hexadecimal texts throughout the application ("#303033", "0DC854",
// "#FFFFFF9F").

struct ZebColorComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// Blanks and line breaks around the text are dropped and case is ignored; an optional "#"
// or "0x" prefix is followed by 3, 4, 6 or 8 hexadecimal digits (RGB, RGBA, RRGGBB,
// RRGGBBAA; alpha 1 when not given). Any other text gives no value.
std::optional<ZebColorComponents> hexColorComponents(const QString &text);

// The colour of such a text, or no value.
std::optional<QColor> hexColor(const QString &text);

// The application's theme colour, "#6F8EEB". Safe to use from any thread.
const QColor &themeColor();
