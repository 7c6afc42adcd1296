/*
 * Merges text updates field by field after the frame rule, so an update can carry just what
 * changed.
 */
#include "Vector/ZebWbVecText.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecText::merge(const ZebWbBaseVector &other)
{
    ZebWbVecSquare::merge(other);
    const auto *o = sameVector<ZebWbVecText>(other);
    if (!o)
        return;
    if (!o->color.isEmpty())
        color = o->color;
    if (o->bgColor)
        bgColor = o->bgColor;
    // An empty text means "unchanged", so a merge cannot blank existing text.
    if (!o->text.isEmpty())
        text = o->text;
    // A size of 0 or less keeps the current one: 18 merged with 0 stays 18.
    if (o->fontSize > 0)
        fontSize = o->fontSize;
    if (!o->fontName.isEmpty())
        fontName = o->fontName;
}

void ZebWbVecText::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecSquare::visitFields(visitor);
    visitor.field("text"_L1, text);
    visitor.field("fontSize"_L1, fontSize);
    visitor.field("fontName"_L1, fontName);
    visitor.field("color"_L1, color);
    visitor.field("bgColor"_L1, bgColor);
}
