/*
 * Draws a rounded popup and finds a place for it beside an anchor widget. popUp() chooses the area
 * to stay inside, the anchor's window or else the screen's free area, and hands it to placement(),
 * which works purely on the rectangles it is given. The position depends on the current size, so
 * the popover needs its final size before popUp().
 */
#include "Kit/ZebPopover.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

ZebPopover::ZebPopover(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

namespace {

bool fits(const QRect &rect, const QRect &screen) { return screen.contains(rect); }

QRect rectOn(ZebPopover::Edge edge, const QRect &anchor, const QSize &size, int gap)
{
    const QPoint c = anchor.center();
    switch (edge) {
    case ZebPopover::Edge::Above:
        return QRect(QPoint(c.x() - size.width() / 2, anchor.top() - gap - size.height()), size);
    case ZebPopover::Edge::Below:
        // QRect's bottom() and right() name the last pixel inside, hence the + 1 here and for
        // Right. An anchor with top 100 and height 20 has bottom 119; with a gap of 5 the popover
        // starts at 125.
        return QRect(QPoint(c.x() - size.width() / 2, anchor.bottom() + 1 + gap), size);
    case ZebPopover::Edge::Right:
        return QRect(QPoint(anchor.right() + 1 + gap, c.y() - size.height() / 2), size);
    case ZebPopover::Edge::Left:
        return QRect(QPoint(anchor.left() - gap - size.width(), c.y() - size.height() / 2), size);
    }
    return QRect(anchor.topLeft(), size);
}

ZebPopover::Edge opposite(ZebPopover::Edge edge)
{
    switch (edge) {
    case ZebPopover::Edge::Above:
        return ZebPopover::Edge::Below;
    case ZebPopover::Edge::Below:
        return ZebPopover::Edge::Above;
    case ZebPopover::Edge::Right:
        return ZebPopover::Edge::Left;
    case ZebPopover::Edge::Left:
        return ZebPopover::Edge::Right;
    }
    return edge;
}

// Room between the anchor and the screen's edge on that side.
int roomOn(ZebPopover::Edge edge, const QRect &anchor, const QRect &screen)
{
    // Used just to compare opposite sides, so the gap and the popover's size, the same for both,
    // are left out.
    switch (edge) {
    case ZebPopover::Edge::Above:
        return anchor.top() - screen.top();
    case ZebPopover::Edge::Below:
        return screen.bottom() - anchor.bottom();
    case ZebPopover::Edge::Right:
        return screen.right() - anchor.right();
    case ZebPopover::Edge::Left:
        return anchor.left() - screen.left();
    }
    return 0;
}

} // namespace

QPoint ZebPopover::placement(const QRect &anchor, const QSize &size, const QRect &screen, Edge preferred, int gap)
{
    const auto along = [&](const QRect &r) {
        // Slide along the anchor's edge to stay on the screen; the other axis stays as chosen.
        QRect moved = r;
        const bool vertical = preferred == Edge::Above || preferred == Edge::Below;
        if (vertical) {
            // On a screen from 0 to 1919, a popover 300 wide may start at 1620 at most, so a left
            // of 1700 is pulled back to that. The inner max keeps the bounds in the order
            // std::clamp needs; a popover wider than the screen starts at its left edge.
            moved.moveLeft(std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - r.width())));
        } else {
            moved.moveTop(std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - r.height())));
        }
        return moved;
    };
    const QRect first = along(rectOn(preferred, anchor, size, gap));
    if (fits(first, screen))
        return first.topLeft();
    const Edge other = opposite(preferred);
    // The opposite side lies on the same axis, so along(), which looks at preferred, slides this
    // one correctly too.
    const QRect second = along(rectOn(other, anchor, size, gap));
    if (fits(second, screen))
        return second.topLeft();
    // Neither side has the room: the roomier one, pushed inside the screen as far as it goes.
    QRect r = roomOn(preferred, anchor, screen) >= roomOn(other, anchor, screen) ? first : second;
    // Both axes are clamped now, so the popover may cover part of its anchor. One too large for
    // the screen keeps its top-left corner inside.
    r.moveLeft(std::clamp(r.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - r.height())));
    return r.topLeft();
}

void ZebPopover::popUp(QWidget *anchor, Edge preferred)
{
    m_anchor = anchor;
    QRect anchorRect;
    QRect screenRect;
    if (anchor) {
        anchorRect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (QScreen *s = anchor->screen())
            screenRect = s->availableGeometry();
        // A popover opens at its button: inside the button's window when it fits there, so a
        // wide one is not centred out past the window's edge.
        const QWidget *window = anchor->window();
        // Only the part of the window inside the screen's free area counts, so a window partly off
        // the screen does not take the popover out with it.
        const QRect windowRect = window ? window->geometry() & screenRect : QRect();
        if (windowRect.width() >= width() && windowRect.height() >= height())
            screenRect = windowRect;
    }
    // Without an anchor, or when the anchor has no screen, the popover's own screen is used.
    if (screenRect.isEmpty() && screen())
        screenRect = screen()->availableGeometry();
    if (!screenRect.isEmpty())
        move(placement(anchorRect, size(), screenRect, preferred));
    // Shown after the move, so it does not appear in an old place and then jump.
    show();
    raise();
}

void ZebPopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of half a point keeps the whole width of the outline inside the widget; on the
    // bare edge, half of it would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(path, Qt::white);
    p.setPen(QColor(0xBF, 0xC1, 0xC5));
    p.drawPath(path);
}

QRegion ZebPopover::roundedRegion(const QSize &size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    // A region has whole-pixel edges, so the curve becomes a polygon with integer corners.
    return QRegion(path.toFillPolygon().toPolygon());
}

void ZebPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Without a compositing window manager a translucent window's clear corners show black:
    // the window itself is cut to the rounded shape.
    setMask(roundedRegion(size()));
}

void ZebPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A popup closed by a click outside it gets a hide event just as one hidden by code does, so
    // both send closed().
    emit closed();
}
