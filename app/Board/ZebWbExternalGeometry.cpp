/*
 * Works out where handles and marks go and what a drag does to an object's rectangle, from the
 * arguments alone and with nothing kept between calls. A rectangle's y is its lower edge here, so
 * y + h is the top, while a downward drag has a positive dy; that is why the resizing formulas
 * subtract dy from y or from the height. An image's corner drag goes through aspectLocked before
 * resized, which takes the translation as it comes. Rotation stands apart and works in the
 * handle's own coordinates.
 */
#include "Board/ZebWbExternalGeometry.h"

#include <cmath>

using Kind = ZebWbExternalActionType;

QSizeF ZebWbExternalGeometry::workingArea(QSizeF overlay, double stageWidth, bool columnShown)
{
    // The overlay's own width plays no part here: a stage 1001 wide gives floor(750.75) = 750.
    if (columnShown)
        return QSizeF(std::floor(stageWidth * 0.75), overlay.height());
    return overlay;
}

QRectF ZebWbExternalGeometry::shortenedAtCameraColumn(QRectF rect, double stageWidth, bool columnShown)
{
    // Not rounded, unlike workingArea. On a stage 1000 wide the edge is 750, so a rectangle from
    // 700 to 800 keeps a width of 50.
    const double edge = 0.75 * stageWidth;
    if (columnShown && edge < rect.x() + rect.width())
        rect.setWidth(edge - rect.x());
    return rect;
}

// Both range tests rely on resize1 to resize8 being declared in sequence, with the four corners
// first.
bool ZebWbExternalGeometry::isResize(Kind kind) { return kind >= Kind::resize1 && kind <= Kind::resize8; }

bool ZebWbExternalGeometry::isCorner(Kind kind) { return kind >= Kind::resize1 && kind <= Kind::resize4; }

QRectF ZebWbExternalGeometry::handleFrame(Kind kind, QRectF object, bool onTextCorner, QSizeF handle, QSizeF area)
{
    double x = object.x(), y = object.y(), w = object.width(), h = object.height();
    const double bw = handle.width(), bh = handle.height(), W = area.width(), H = area.height();
    if (!onTextCorner) {
        // Into the working area, resize handles a further half handle away from the far edges.
        if (x <= 0) {
            w -= 1 - x;
            x = 2;
        }
        if (y <= 0) {
            h -= 1 - y;
            y = 2;
        }
        // With W = 800, x = 700, w = 150 and a resize handle 20 wide, w becomes 800 - 700 - 2 - 10
        // = 88. The corner lies at 788 and the handle ends at 798.
        if (W < x + w)
            w = W - x - 2 - (isResize(kind) ? bw / 2 : 0);
        if (H < y + h)
            h = H - y - 2 - (isResize(kind) ? bh / 2 : 0);
    }

    QPointF origin;
    auto centred = [&](double cx, double cy) { origin = QPointF(cx - bw / 2, cy - bh / 2); };
    switch (kind) {
    case Kind::resize1: centred(x + w, y + h); break;
    case Kind::resize2: centred(x + w, y); break;
    case Kind::resize3: centred(x, y); break;
    case Kind::resize4: centred(x, y + h); break;
    case Kind::resize5: centred(x + w, y + h / 2); break;
    case Kind::resize6: centred(x + w / 2, y); break;
    case Kind::resize7: centred(x, y + h / 2); break;
    case Kind::resize8: centred(x + w / 2, y + h); break;
    case Kind::rotaion: centred(x + w / 2, y + h / 2); break;
    case Kind::text:
    case Kind::delete_:
    case Kind::unkonwn: {
        // The first corner with room for the whole handle.
        const bool roomRight = x + w + bw / 2 < W;
        const bool roomAbove = y + h + bh / 2 < H;
        const bool roomBelow = bh / 2 <= y;
        // The finish handle passes over the lower right corner, because the resize2 handle of an
        // edited text sits there; it tries the lower left next.
        if (roomRight && roomAbove)
            centred(x + w, y + h);
        else if (roomRight && roomBelow && kind != Kind::text)
            centred(x + w, y);
        else if (bw / 2 <= x && roomBelow)
            centred(x, y);
        else if (bw / 2 <= x && roomAbove)
            centred(x, y + h);
        else
            origin = QPointF(x + w - bw, y + h - bh); // inside the top right corner
        break;
    }
    }

    // The last limit holds for every kind, including a text's corner, which skipped the adjustment
    // above.
    if (origin.x() < 0)
        origin.setX(0);
    else if (origin.x() + bw > W)
        origin.setX(W - bw);
    if (origin.y() < 0)
        origin.setY(0);
    else if (origin.y() + bh > H)
        origin.setY(H - bh);
    return QRectF(origin, handle);
}

QString ZebWbExternalGeometry::handleImageName(Kind kind, bool onText)
{
    switch (kind) {
    case Kind::text: return QStringLiteral("cp_text_finish");
    case Kind::delete_: return QStringLiteral("cp_delete_red");
    case Kind::rotaion: return QStringLiteral("cp_image_rotation");
    case Kind::resize2:
        if (onText)
            return QStringLiteral("cp_resize");
        break;
    default: break;
    }
    return QStringLiteral("cp_image_resize");
}

QPointF ZebWbExternalGeometry::aspectLocked(QPointF t, double s)
{
    const double dx = t.x(), dy = t.y();
    // With s = 2, (10, -20) becomes (40, -20) and (30, 5) becomes (30, 15). Each component keeps
    // its sign, and a zero counts as positive. The scale must not be 0, since the other branch
    // divides by it.
    if (std::abs(dy) * s >= std::abs(dx))
        return QPointF(std::copysign(std::abs(dy) * s, dx < 0 ? -1.0 : 1.0), dy);
    return QPointF(dx, std::copysign(std::abs(dx) / s, dy < 0 ? -1.0 : 1.0));
}

QRectF ZebWbExternalGeometry::resized(Kind kind, QRectF r, QPointF t, bool isImage)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height(), dx = t.x(), dy = t.y();
    switch (kind) {
    case Kind::resize1:
        // Up and to the right, or back again, gives a negative product. For (0, 0, 100, 50) a step
        // of (10, -5) yields (0, 0, 110, 55); the lower left corner stays put.
        if (dx * dy < 0)
            return QRectF(x, y, w + dx, h - dy);
        break;
    case Kind::resize2:
        // A text may be dragged in any direction here. Lowering y by dy and adding dy to the
        // height keeps the top edge in place.
        if (!isImage || dx * dy > 0)
            return QRectF(x, y - dy, w + dx, h + dy);
        break;
    case Kind::resize3:
        if (dx * dy < 0)
            return QRectF(x + dx, y - dy, w - dx, h + dy);
        break;
    case Kind::resize4:
        if (dx * dy > 0)
            return QRectF(x + dx, y, w - dx, h - dy);
        break;
    case Kind::resize5:
        if (std::abs(dx) > 1)
            return QRectF(x, y, w + dx, h);
        break;
    case Kind::resize6:
        if (std::abs(dy) > 1)
            return QRectF(x, y - dy, w, h + dy);
        break;
    case Kind::resize7:
        if (std::abs(dx) > 1)
            return QRectF(x + dx, y, w - dx, h);
        break;
    case Kind::resize8:
        if (std::abs(dy) > 1)
            return QRectF(x, y, w, h - dy);
        break;
    default: break;
    }
    return r;
}

QRectF ZebWbExternalGeometry::deletionMark(QRectF object, QSizeF drawable)
{
    double x = object.x(), y = object.y(), w = object.width(), h = object.height();
    // The right edge is kept: x = -10 and w = 100 become x = 2 and w = 88, which still ends at 90.
    if (x <= 0) {
        w -= 2 - x;
        x = 2;
    }
    if (y <= 0) {
        h -= 2 - y;
        y = 2;
    }
    if (drawable.width() <= x + w)
        w = drawable.width() - x - 2;
    if (drawable.height() <= y + h)
        h = drawable.height() - y - 2;
    return QRectF(x, y, w, h);
}

double ZebWbExternalGeometry::rotationChange(QPointF p, QPointF t, QPointF c)
{
    const QPointF q = p - t;
    if (c.x() == p.x() && (q.x() == c.x() || q.y() == c.x()))
        return 0;
    if (std::abs(q.x() - c.x()) < 1 && std::abs(q.y() - c.y()) < 1)
        return 0;
    if (std::abs(p.x() - c.x()) < 1 && std::abs(p.y() - c.y()) < 1)
        return 0;
    const double dq = std::hypot(q.x() - c.x(), q.y() - c.y());
    const double dp = std::hypot(p.x() - c.x(), p.y() - c.y());
    const double angle = std::acos((std::abs(q.x() - c.x()) * std::abs(p.x() - c.x()) +
                                    std::abs(q.y() - c.y()) * std::abs(p.y() - c.y())) /
                                   (dq * dp));
    // Rounding can push the quotient just above 1, where acos gives NaN; adding that to a stored
    // rotation would spoil it for good.
    if (std::isnan(angle))
        return 0;
    return (p.y() < c.y() && t.x() > 0) ? -angle : angle;
}
