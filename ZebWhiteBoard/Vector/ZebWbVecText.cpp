#include "ZebWbVecText.h"

#include "ZWBFields.h"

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
    if (!o->text.isEmpty())
        text = o->text;
    if (o->fontSize > 0)
        fontSize = o->fontSize;
    if (!o->fontName.isEmpty())
        fontName = o->fontName;
}

void ZebWbVecText::readFields(const QVariantMap &record)
{
    ZebWbVecSquare::readFields(record);
    ZWBFields::read(record, "text"_L1, text);
    ZWBFields::read(record, "fontSize"_L1, fontSize);
    ZWBFields::read(record, "fontName"_L1, fontName);
    ZWBFields::read(record, "color"_L1, color);
    ZWBFields::read(record, "bgColor"_L1, bgColor);
}

void ZebWbVecText::writeFields(QVariantMap &record) const
{
    ZebWbVecSquare::writeFields(record);
    ZWBFields::write(record, "text"_L1, text);
    record.insert(u"fontSize"_s, fontSize);
    ZWBFields::write(record, "fontName"_L1, fontName);
    ZWBFields::write(record, "color"_L1, color);
    ZWBFields::write(record, "bgColor"_L1, bgColor);
}
