#include "Kit/ZebCursor.h"

#include "Kit/ZebAssets.h"

#include <QGuiApplication>
#include <QPixmap>

namespace {

// The picture is rendered for the screen's pixel density; the hot spot is given in points.
const QCursor &cursorFrom(std::optional<QCursor> &slot, const QString &asset, int hotX, int hotY)
{
    if (!slot) {
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        slot.emplace(QPixmap::fromImage(assetImage(asset, ratio)), hotX, hotY);
    }
    return *slot;
}

} // namespace

ZebCursor &ZebCursor::shared()
{
    // Made on first use and kept for the whole run (never destroyed, so late callers at exit
    // never meet a dead one).
    static ZebCursor *instance = new ZebCursor;
    return *instance;
}

const QCursor &ZebCursor::pencil() { return cursorFrom(m_pencil, QStringLiteral("cp_cursor_line"), 0, 0); }
const QCursor &ZebCursor::eraser() { return cursorFrom(m_eraser, QStringLiteral("cp_cursor_eraser"), 5, 5); }

const QCursor &ZebCursor::resizeNortheastSouthwest()
{
    return cursorFrom(m_resizeNortheastSouthwest, QStringLiteral("cursor_NE_to_SW"), 5, 5);
}

const QCursor &ZebCursor::resizeNorthwestSoutheast()
{
    return cursorFrom(m_resizeNorthwestSoutheast, QStringLiteral("cursor_NW_to_SE"), 5, 5);
}

std::optional<QCursor> ZebCursor::forResizeHandle(ZebWbExternalActionType type)
{
    switch (type) {
    case ZebWbExternalActionType::resize1:
    case ZebWbExternalActionType::resize3:
        return resizeNortheastSouthwest();
    case ZebWbExternalActionType::resize2:
    case ZebWbExternalActionType::resize4:
        return resizeNorthwestSoutheast();
    case ZebWbExternalActionType::resize5:
    case ZebWbExternalActionType::resize7:
        return QCursor(Qt::SizeHorCursor);
    case ZebWbExternalActionType::resize6:
    case ZebWbExternalActionType::resize8:
        return QCursor(Qt::SizeVerCursor);
    default:
        return std::nullopt;
    }
}
