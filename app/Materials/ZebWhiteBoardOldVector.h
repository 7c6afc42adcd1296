#pragma once

#include "Kit/Json/StringFormatterTransform.h"
#include "Materials/ZebWhiteBoardVectorRecord.h"

// The older JSON form of a whiteboard vector: identities as texts, and a "hide" flag.
class ZebWhiteBoardOldVector
    : public ZebWhiteBoardVectorRecord<ZebWhiteBoardOldVector, QString, StringFormatterTransform>
{
public:
    std::optional<bool> hide;

    void mapVariantFields(ZebJsonRecordMap &map) { map.bind(QStringLiteral("hide"), hide, BoolFormatterTransform()); }
};
