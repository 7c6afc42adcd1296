#pragma once

#include "Board/ZebWbExternalActionType.h"

#include <QCursor>

#include <optional>

// The live window's own pointer cursors: pencil and eraser over the drawing area, and the
// two diagonal resize cursors of corner handles (the selection overlay and the image crop
// views). One shared instance; each cursor is made from its picture the first time it is
// read and then reused. GUI thread only.
class ZebCursor
{
public:
    static ZebCursor &shared();

    const QCursor &pencil();                   // "cp_cursor_line", hot spot (0, 0)
    const QCursor &eraser();                   // "cp_cursor_eraser", hot spot (5, 5)
    const QCursor &resizeNortheastSouthwest(); // "cursor_NE_to_SW", hot spot (5, 5)
    const QCursor &resizeNorthwestSoutheast(); // "cursor_NW_to_SE", hot spot (5, 5)

    // The cursor over a resize handle of the given kind: a diagonal one on the corners, the
    // system's horizontal or vertical one on the edge middles; none for other kinds.
    std::optional<QCursor> forResizeHandle(ZebWbExternalActionType type);

    ZebCursor(const ZebCursor &) = delete;
    ZebCursor &operator=(const ZebCursor &) = delete;

private:
    ZebCursor() = default;

    std::optional<QCursor> m_pencil;
    std::optional<QCursor> m_eraser;
    std::optional<QCursor> m_resizeNortheastSouthwest;
    std::optional<QCursor> m_resizeNorthwestSoutheast;
};
