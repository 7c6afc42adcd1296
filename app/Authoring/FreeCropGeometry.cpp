/*
 * Computes the crop rectangle's start, its corner drags and moves, the handle positions and the
 * selected part of the image. The instance methods share the bounds, rectangle and scale given
 * through the setters, so these must be set before a drag or a crop. A free rectangle may carry a
 * negative width or height, which the methods have to allow for when they look for its edges.
 */
#include "Authoring/FreeCropGeometry.h"

#include <cmath>

namespace {

// The sign used for a step: a zero component counts as positive.
qreal signOf(qreal v) { return v < 0 ? -1.0 : 1.0; }

} // namespace

QRectF FreeCropGeometry::initialRect(const QRectF &rect, qreal scale)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (scale <= 0 || w * scale == h)
        return rect;
    if (w * scale > h) // too wide: full height, centred horizontally
        return QRectF(x + (w - h / scale) / 2, y, h / scale, h);
    // A 100 x 100 rect at scale 0.5625 becomes 100 x 56.25, with y raised by 21.875.
    return QRectF(x, y + (h - w * scale) / 2, w, w * scale); // too tall
}

bool FreeCropGeometry::resize(ZebWbExternalActionType kind, const QPointF &translation)
{
    const qreal s = m_scale;
    const qreal tx = translation.x(), ty = translation.y();
    qreal dx = tx, dy = ty;
    if (s > 0) {
        // The smaller of the two motions, measured in the ratio, sets the step.
        if (std::abs(tx) * s >= std::abs(ty)) {
            // With s 0.5625, tx 16 and ty 3, the test compares 9 with 3, so dx becomes 5.33 and dy
            // stays 3. Each keeps the sign of its own axis, which the corner tests below need.
            dx = signOf(tx) * std::abs(ty) / s;
            dy = ty;
        } else {
            dx = tx;
            dy = signOf(ty) * std::abs(tx) * s;
        }
    }
    qreal x = m_rect.x(), y = m_rect.y(), w = m_rect.width(), h = m_rect.height();
    switch (kind) {
    case ZebWbExternalActionType::resize1: // top-right
        // Growing or shrinking along this diagonal needs dx and dy of the same sign, along the
        // other one opposite signs. A product of 0, from motion along one axis only, changes
        // nothing.
        if (s > 0 && !(dx * dy > 0))
            return false;
        w += dx;
        h += dy;
        break;
    case ZebWbExternalActionType::resize2: // bottom-right
        if (s > 0 && !(dx * dy < 0))
            return false;
        w += dx;
        // h and y change by opposite amounts, so y + h, the top edge, stays put.
        h -= dy;
        y += dy;
        break;
    case ZebWbExternalActionType::resize3: // bottom-left
        if (s > 0 && !(dx * dy > 0))
            return false;
        x += dx;
        w -= dx;
        y += dy;
        h -= dy;
        break;
    case ZebWbExternalActionType::resize4: // top-left
        if (s > 0 && !(dx * dy < 0))
            return false;
        x += dx;
        w -= dx;
        h += dy;
        break;
    default:
        return false;
    }

    // Keep the rectangle in the view; an edge pushed past a border stops there and the
    // opposite edge stays.
    const qreal W = m_bounds.width(), H = m_bounds.height();
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > W)
        w = W - x;
    if (y + h > H)
        h = H - y;
    // With a negative width x is the right edge and x + w the left one, which stops at 0: x 30 and
    // w -40 give w -30.
    if (w < 0 && x + w < 0)
        w = -x;
    if (h < 0 && y + h < 0)
        h = -y;
    if (w < 0 && x > W)
        x = W;
    if (h < 0 && y > H)
        y = H;

    const QRectF before = m_rect;
    // Only a free rectangle may turn over; a fixed-ratio result without a positive size is dropped
    // and m_rect stays.
    if (s <= 0) {
        m_rect = QRectF(x, y, w, h);
    } else if (w > 0 && h > 0 && x >= 0 && y >= 0) {
        // Back to the ratio, keeping the origin.
        const qreal w2 = h < w * s ? h / s : w;
        const qreal h2 = w2 < h / s ? w2 * s : h;
        m_rect = QRectF(x, y, w2, h2);
    }
    return m_rect != before;
}

bool FreeCropGeometry::move(const QPointF &location, const QPointF &translation)
{
    // Sorted first, since with a negative size left() would lie beyond right() and no press would
    // count as inside.
    const QRectF positive = m_rect.normalized();
    const bool inside = location.x() >= positive.left() && location.x() < positive.right()
        && location.y() >= positive.top() && location.y() < positive.bottom();
    if (!inside)
        return false;
    // A step that overshoots is dropped for its axis: origin 70, size 20 and t 15 reach 105, so
    // with limit 100 the origin stays 70. The other axis may still move, which lets the rectangle
    // slide along a border.
    const auto step = [](qreal origin, qreal size, qreal t, qreal limit, qreal &out) {
        const qreal n = origin + t;
        if ((size > 0 && n >= 0 && n + size <= limit) || (size < 0 && n + size >= 0 && n <= limit)) {
            out = n;
            return true;
        }
        return false;
    };
    qreal x = m_rect.x(), y = m_rect.y();
    const bool movedX = step(m_rect.x(), m_rect.width(), translation.x(), m_bounds.width(), x);
    const bool movedY = step(m_rect.y(), m_rect.height(), translation.y(), m_bounds.height(), y);
    m_rect = QRectF(x, y, m_rect.width(), m_rect.height());
    // A step of 0 passes the range test too, so the translation is checked before reporting a
    // move.
    return (movedX && translation.x() != 0) || (movedY && translation.y() != 0);
}

std::array<QPointF, 4> FreeCropGeometry::handleOrigins(qreal handleWidth) const
{
    const qreal hw = handleWidth / 2;
    const qreal W = m_bounds.width(), H = m_bounds.height();
    qreal x = m_rect.x(), y = m_rect.y(), w = m_rect.width(), h = m_rect.height();
    // Works on copies, so m_rect keeps its size. With handles 20 wide, x 0 and w 100 in a view 100
    // wide become x 10 and w 80, and the right handle spans 80 to 100.
    if (x - hw < 0) {
        w -= hw - x;
        x = hw;
    }
    if (y - hw < 0) {
        h -= hw - y;
        y = hw;
    }
    if (x + w + hw > W)
        w = W - x - hw;
    if (y + h + hw > H)
        h = H - y - hw;
    const qreal hi = handleWidth / 2;
    return {QPointF(x + w - hi, y + h - hi), QPointF(x + w - hi, y - hi), QPointF(x - hi, y - hi),
            QPointF(x - hi, y + h - hi)};
}

std::optional<FreeCropGeometry::Crop> FreeCropGeometry::crop(const QSizeF &imageSize, qreal minWidth) const
{
    const qreal iw = imageSize.width(), ih = imageSize.height();
    if (m_bounds.width() <= 0 || iw <= 0 || ih <= 0)
        return std::nullopt;
    // One factor from the widths serves both axes, so the bounds must have the image's
    // proportions.
    const qreal k = iw / m_bounds.width();
    qreal cx = m_rect.x() * k, cy = m_rect.y() * k, cw = m_rect.width() * k, ch = m_rect.height() * k;
    if (cw < 0) {
        cx += cw;
        cw = -cw;
    }
    if (ch < 0) {
        cy += ch;
        ch = -ch;
    }
    cx = std::max<qreal>(cx, 0);
    cy = std::max<qreal>(cy, 0);
    if (cx + cw > iw)
        cw = iw - cx;
    if (cy + ch > ih)
        ch = ih - cy;
    const qreal s = m_scale;
    if (s > 0) {
        // Centre the selection to the exact ratio.
        if (ch < cw * s) {
            cx += (cw - ch / s) / 2;
            cw = ch / s;
        }
        // At 0.5625 a 400 x 300 selection arrives here: cy rises by 37.5 and ch becomes 225.
        if (cw < ch / s) {
            cy += (ch - cw * s) / 2;
            ch = cw * s;
        }
    }
    // The negated tests also stop a NaN size, which cw <= 0 would let through.
    if (!(cw > 0) || !(ch > 0))
        return std::nullopt;
    qreal ow = cw, oh = ch;
    if (s > 0 && minWidth > 0) {
        ow = minWidth;
        oh = minWidth * ch / cw;
    }
    // Truncated toward zero; the small allowance keeps an exact ratio (736 x 0.5625 = 414) from
    // losing a row to rounding in the division above.
    const QSize output(int(std::floor(ow + 1e-6)), int(std::floor(oh + 1e-6)));
    // A free selection narrower or lower than one point truncates to 0 and yields nothing.
    if (output.isEmpty())
        return std::nullopt;
    return Crop{QRectF(cx, cy, cw, ch), output};
}
