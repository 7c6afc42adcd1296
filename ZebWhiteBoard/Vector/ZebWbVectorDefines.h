#pragma once

#include <QLatin1StringView>
#include <QString>

// Type strings a vector carries in its `type` field. Callers compare against these
// constants rather than literals.
inline constexpr QLatin1StringView ZebWBVectorStrCursor{"cursor"};
inline constexpr QLatin1StringView ZebWBVectorStrText{"text"};
inline constexpr QLatin1StringView ZebWBVectorStrLine{"line"};
inline constexpr QLatin1StringView ZebWBVectorStrEraser{"eraser"};
inline constexpr QLatin1StringView ZebWBVectorStrImage{"image"};
inline constexpr QLatin1StringView ZebWBVectorStrCamera{"camera"};
inline constexpr QLatin1StringView ZebWBVectorStrMicPhone{"micPhone"};
inline constexpr QLatin1StringView ZebWBVectorStrMedia{"media"};
inline constexpr QLatin1StringView ZebWBVectorStrInstruction{"instruction"};
inline constexpr QLatin1StringView ZebWBVectorStrClear{"clear"};
inline constexpr QLatin1StringView ZebWBVectorStrRemove{"remove"};
inline constexpr QLatin1StringView ZebWBVectorStrSwitchPage{"switchPage"};
inline constexpr QLatin1StringView ZebWBVectorStrMarkerPen{"markerPen"};
inline constexpr QLatin1StringView ZebWBVectorStrMagnifier{"magnifier"};
inline constexpr QLatin1StringView ZebWBVectorStrDiagram{"diagram"};
inline constexpr QLatin1StringView ZebWBVectorStrMediaList{"mediaList"};
inline constexpr QLatin1StringView ZebWBVectorStrOffset{"offset"};

// Kind strings of diagram and media vectors.
inline constexpr QLatin1StringView ZebWBVectorStrKindRectangle{"rectangle"};
inline constexpr QLatin1StringView ZebWBVectorStrKindCircle{"circle"};
inline constexpr QLatin1StringView ZebWBVectorStrKindEllipse{"ellipse"};
inline constexpr QLatin1StringView ZebWBVectorStrKindTriangle{"triangle"};
inline constexpr QLatin1StringView ZebWBVectorStrKindLine{"line"};
inline constexpr QLatin1StringView ZebWBVectorStrKindArrowLine{"arrowLine"};
inline constexpr QLatin1StringView ZebWBVectorStrKindRhombus{"rhombus"};
inline constexpr QLatin1StringView ZebWBVectorStrKindVideo{"video"};
inline constexpr QLatin1StringView ZebWBVectorStrKindAudio{"audio"};

// The type numbers the vector factory takes (ZWBToolManager::genVectorWithType).
enum class ZebWbVectorType : int {
    cursor = 1,
    text = 2,
    line = 3,
    eraser = 4,
    image = 5,
    camera = 6,
    micPhone = 7,
    media = 8,
    instruction = 9,
    clear = 10,
    remove = 11,
    switchPage = 12,
    markerPen = 13,
    magnifier = 14,
    diagram = 15,
    mediaList = 16,
    offset = 17,
};

class ZebWbVectorDefines
{
public:
    // The type string of a type number; an empty string for numbers outside 1 to 17.
    static QString vectorType(int type);
    // The diagram kind of a kind number: 0 rectangle ... 6 rhombus; "circle" for any other.
    static QString diagramKind(int kind);

    static bool isLine(const QString &type);
    static bool isMarkerPen(const QString &type);
    static bool isEraser(const QString &type);
};
