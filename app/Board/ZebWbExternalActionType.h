#pragma once

#include <cstdint>
#include <optional>

// Kinds of handle on a selected board object (and on the crop frame of course authoring).
// The raw values are stored and compared as numbers, so they never change.
enum class ZebWbExternalActionType : uint8_t {
    unkonwn = 0, // no kind; also the kind of a handle back in the pool
    text = 1,    // finish editing a text
    delete_ = 2, // delete the marked object
    resize1 = 3, // corner at the right and top edge
    resize2 = 4, // corner at the right and bottom edge
    resize3 = 5, // corner at the left and bottom edge
    resize4 = 6, // corner at the left and top edge
    resize5 = 7, // middle of the right edge
    resize6 = 8, // middle of the bottom edge
    resize7 = 9, // middle of the left edge
    resize8 = 10, // middle of the top edge
    rotaion = 11, // rotation handle in the centre
};

// A kind from its raw value; any value outside 0...11 names no kind.
constexpr std::optional<ZebWbExternalActionType> zebWbExternalActionTypeFromRaw(int raw)
{
    if (raw < 0 || raw > static_cast<int>(ZebWbExternalActionType::rotaion))
        return std::nullopt;
    return static_cast<ZebWbExternalActionType>(raw);
}

constexpr int zebWbExternalActionTypeRaw(ZebWbExternalActionType type)
{
    return static_cast<int>(type);
}
