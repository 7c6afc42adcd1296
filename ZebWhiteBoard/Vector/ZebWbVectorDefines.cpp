/*
 * Turns type and kind numbers into strings by their position in two constant tables, and tests a
 * type string against three of the types.
 */
#include "Vector/ZebWbVectorDefines.h"

#include <array>

QString ZebWbVectorDefines::vectorType(int type)
{
    // Entry i belongs to type i + 1, so the order must follow ZebWbVectorType: type 13 reads index
    // 12, "markerPen". A new type needs its entry at the matching place.
    static constexpr std::array<QLatin1StringView, 17> kTypes{
        ZebWBVectorStrCursor,   ZebWBVectorStrText,        ZebWBVectorStrLine,
        ZebWBVectorStrEraser,   ZebWBVectorStrImage,       ZebWBVectorStrCamera,
        ZebWBVectorStrMicPhone, ZebWBVectorStrMedia,       ZebWBVectorStrInstruction,
        ZebWBVectorStrClear,    ZebWBVectorStrRemove,      ZebWBVectorStrSwitchPage,
        ZebWBVectorStrMarkerPen, ZebWBVectorStrMagnifier,  ZebWBVectorStrDiagram,
        ZebWBVectorStrMediaList, ZebWBVectorStrOffset,
    };
    if (type < 1 || type > int(kTypes.size()))
        return {};
    return QString(kTypes[std::size_t(type - 1)]);
}

QString ZebWbVectorDefines::diagramKind(int kind)
{
    static constexpr std::array<QLatin1StringView, 7> kKinds{
        ZebWBVectorStrKindRectangle, ZebWBVectorStrKindCircle,    ZebWBVectorStrKindEllipse,
        ZebWBVectorStrKindTriangle,  ZebWBVectorStrKindLine,      ZebWBVectorStrKindArrowLine,
        ZebWBVectorStrKindRhombus,
    };
    // Kinds count from 0, unlike types, so the number is the index itself: 6 reads the last entry,
    // while 7 and -1 fall back.
    if (kind < 0 || kind >= int(kKinds.size()))
        return QString(ZebWBVectorStrKindCircle);
    return QString(kKinds[std::size_t(kind)]);
}

bool ZebWbVectorDefines::isLine(const QString &type) { return type == ZebWBVectorStrLine; }

bool ZebWbVectorDefines::isMarkerPen(const QString &type) { return type == ZebWBVectorStrMarkerPen; }

bool ZebWbVectorDefines::isEraser(const QString &type) { return type == ZebWBVectorStrEraser; }
