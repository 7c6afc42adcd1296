#pragma once

#include "Vector/ZebWbVecSquare.h"

// A text box.
class ZebWbVecText : public ZebWbVecSquare
{
    ZWB_VECTOR_CLASS(ZebWbVecText, ZebWbVecSquare)
public:
    QString text;
    double fontSize = 0; // points on the reference canvas
    QString fontName; // empty unless the tool manager's protocol version is 1
    QString color; // #RRGGBBFF
    std::optional<QString> bgColor; // none for no background

    // The frame rule, then `color`, `text`, `fontName` when not empty, `bgColor` when set
    // (an empty text replaces the background), `fontSize` when above 0.
    void merge(const ZebWbBaseVector &other) override;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
