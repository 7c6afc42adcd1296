/*
 * Parses hexadecimal colour texts into components from 0 to 1 and builds QColor values from them.
 * The theme colour takes the same path once and is then kept.
 */
#include "Kit/ZebColors.h"

#include "Kit/ZebHelpers.h"

std::optional<ZebColorComponents> hexColorComponents(const QString &text)
{
    // Upper case lets one comparison accept both "0x" and "0X".
    const QString s = text.trimmed().toUpper();
    qsizetype p = 0;
    if (s.startsWith(QLatin1Char('#')))
        p = 1;
    else if (s.startsWith(QLatin1String("0X")))
        p = 2;
    const qsizetype length = s.size() - p;
    if (length != 3 && length != 4 && length != 6 && length != 8)
        return std::nullopt;

    const int width = length >= 6 ? 2 : 1;
    // A single digit stands for itself doubled: "F" is "FF", "8" is "88".
    const double scale = width == 2 ? 1.0 / 255.0 : 17.0 / 255.0;
    double parts[4] = {0, 0, 0, 1};
    const int count = int(length / width);
    // "0DC854" has three parts of width 2: 13/255, 200/255 and 84/255, with alpha left at 1.
    // "F008" has four of width 1, and its alpha is 8 * 17/255, about 0.53.
    for (int i = 0; i < count; ++i) {
        const auto v = hexStringToInt(s.mid(p + i * width, width));
        if (!v)
            return std::nullopt;
        parts[i] = double(*v) * scale;
    }
    return ZebColorComponents{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<QColor> hexColor(const QString &text)
{
    const auto c = hexColorComponents(text);
    if (!c)
        return std::nullopt;
    return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue), float(c->alpha));
}

const QColor &themeColor()
{
    static const QColor color = [] {
        const auto c = hexColor(QStringLiteral("#6F8EEB"));
        if (!c)
            qFatal("The theme colour does not parse.");
        return *c;
    }();
    return color;
}
