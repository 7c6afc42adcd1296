/*
 * Keeps a crop rectangle as four corner markers and turns drag callbacks into new marker frames.
 * setup comes first; began then decides whether the drag holds one marker or the whole rectangle,
 * changed continues that movement and ended lets go. A callback that finds the rectangle past the
 * border it is heading for is spent on pulling it back instead. The other steps work on a copy of
 * the frames, which applyFrames takes or drops as a whole.
 */
#include "Authoring/FixedRatioCropGeometry.h"

#include <QList>

#include <algorithm>
#include <cmath>

void FixedRatioCropGeometry::setup(const QSizeF &bounds, const QSizeF &imageSize)
{
    m_bounds = bounds;
    m_hasMarkers = false;
    m_control = Control::none;
    m_controlMarker = -1;
    // Leaves m_hasMarkers false, which makes the drag callbacks do nothing.
    if (imageSize.isEmpty())
        return;
    const qreal W = bounds.width(), H = bounds.height();
    qreal w = W, h = H;
    if (hasRatio()) {
        const qreal r = widthRatio / heightRadio;
        // An image wider than the ratio gets a full-height rectangle. With a 2:1 image in a 400 x
        // 200 view, 16:9 gives h 200 and w 355.6, so the centres lie at x 22.2 and 377.8.
        if (r < imageSize.width() / imageSize.height()) {
            h = H;
            w = H / heightRadio * widthRatio;
        } else {
            w = W;
            h = W / widthRatio * heightRadio;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Odd indexes are the right side and indexes from 2 up the top. moveCorner's index
        // arithmetic relies on this numbering.
        const qreal cx = W / 2 + w * (i % 2 == 1 ? 0.5 : -0.5);
        const qreal cy = H / 2 + h * (i < 2 ? -0.5 : 0.5);
        m_markers[size_t(i)] = QRectF(cx - kMarkerSize / 2, cy - kMarkerSize / 2, kMarkerSize, kMarkerSize);
    }
    m_hasMarkers = true;
}

bool FixedRatioCropGeometry::pulledBack(const QPointF &velocity)
{
    if (!isLeavingBounds(velocity))
        return false;
    pullInsideBounds();
    return true;
}

void FixedRatioCropGeometry::began(const QPointF &location, const QPointF &translation, const QPointF &velocity)
{
    // A press spent on pulling back grabs nothing, so with m_control still none the later
    // callbacks of that drag move nothing either.
    if (pulledBack(velocity) || !m_hasMarkers)
        return;
    // Markers are tested before the interior because a quarter of each lies inside the rectangle.
    // Where markers overlap, the lowest index wins.
    for (int i = 0; i < 4; ++i) {
        if (m_markers[size_t(i)].contains(location)) {
            m_control = Control::marker;
            m_controlMarker = i;
            moveCorner(i, location);
            return;
        }
    }
    const qreal minX = std::min({centre(0).x(), centre(1).x(), centre(2).x(), centre(3).x()});
    const qreal maxX = std::max({centre(0).x(), centre(1).x(), centre(2).x(), centre(3).x()});
    const qreal minY = std::min({centre(0).y(), centre(1).y(), centre(2).y(), centre(3).y()});
    const qreal maxY = std::max({centre(0).y(), centre(1).y(), centre(2).y(), centre(3).y()});
    if (location.x() > minX && location.x() < maxX && location.y() > minY && location.y() < maxY) {
        m_control = Control::whole;
        moveCropRect(translation);
    }
}

void FixedRatioCropGeometry::changed(const QPointF &location, const QPointF &translation, const QPointF &velocity)
{
    if (pulledBack(velocity))
        return;
    if (m_control == Control::whole)
        moveCropRect(translation);
    else if (m_control == Control::marker)
        moveCorner(m_controlMarker, location);
}

void FixedRatioCropGeometry::ended()
{
    m_control = Control::none;
    m_controlMarker = -1;
}

bool FixedRatioCropGeometry::isLeavingBounds(const QPointF &velocity) const
{
    if (!m_hasMarkers)
        return false;
    // On each axis only the edge ahead of the motion is tested; a velocity of 0 takes the left or
    // bottom test. A centre exactly on the border is not leaving.
    const bool horizontal = velocity.x() > 0 ? centre(bottomRight).x() > m_bounds.width() : centre(topLeft).x() < 0;
    const bool vertical = velocity.y() > 0 ? centre(topLeft).y() > m_bounds.height() : centre(bottomRight).y() < 0;
    return horizontal || vertical;
}

void FixedRatioCropGeometry::pullInsideBounds()
{
    if (!m_hasMarkers)
        return;
    const qreal k = hasRatio() ? heightRadio / widthRatio : 1;
    auto shift = [this](const QList<int> &which, qreal dx, qreal dy) {
        for (int i : which)
            m_markers[size_t(i)].translate(dx, dy);
    };
    // A rectangle less than 10 points narrower than the view first loses 10 from its right side
    // and 10 * k from its top, 5.625 at 16:9. The bottom-left corner stays.
    if (m_bounds.width() < (centre(bottomRight).x() - centre(topLeft).x()) + 10) {
        shift({bottomRight, topRight}, -10, 0);
        shift({topLeft, topRight}, 0, -10 * k);
    }
    const QList<int> all = {0, 1, 2, 3};
    // The slides below keep the size. Each reads the centres afresh, so a later one builds on the
    // shift before it.
    if (const qreal over = centre(bottomRight).x() - m_bounds.width(); over > 0)
        shift(all, -over, 0);
    if (const qreal under = -centre(bottomRight).y(); under > 0)
        shift(all, 0, under);
    if (const qreal left = -centre(topLeft).x(); left > 0)
        shift(all, left, 0);
    if (const qreal above = centre(topLeft).y() - m_bounds.height(); above > 0)
        shift(all, 0, -above);
}

void FixedRatioCropGeometry::moveCorner(int marker, const QPointF &location)
{
    if (!m_hasMarkers || marker < 0 || marker > 3)
        return;
    const std::array<QRectF, 4> old = m_markers;
    std::array<QRectF, 4> frames = m_markers;
    const qreal half = kMarkerSize / 2;
    frames[size_t(marker)].moveTopLeft(location - QPointF(half, half));
    // Diagonal corners add up to 3: 0 with 3 and 1 with 2.
    const int opposite = 3 - marker;
    const QRectF opp = frames[size_t(opposite)];
    const qreal dx = frames[size_t(marker)].center().x() - opp.center().x();
    qreal dy = frames[size_t(marker)].center().y() - opp.center().y();
    // With a ratio the horizontal motion sets the size and the pointer's dy gives only the
    // direction: dx 160 and dy 20 at 16:9 make dy 90.
    if (hasRatio())
        dy = (dy > 0 ? 1 : -1) * std::abs(dx) / widthRatio * heightRadio;
    qreal x = opp.x() + dx, y = opp.y() + dy;
    const bool left = marker == bottomLeft || marker == topLeft;
    const bool bottom = marker == bottomLeft || marker == bottomRight;
    // Past the opposite corner a coordinate stops at that corner's, so the side shrinks to 0
    // instead of turning over.
    x = left ? std::min(x, opp.x()) : std::max(x, opp.x());
    y = bottom ? std::min(y, opp.y()) : std::max(y, opp.y());
    frames[size_t(marker)] = QRectF(x, y, kMarkerSize, kMarkerSize);
    // The marker on the same vertical side takes the new x, the one on the same horizontal
    // side the new y.
    const int sameVertical = marker ^ 2;
    // Flipping bit 1 swaps bottom and top, flipping bit 0 left and right: for marker 3 these are
    // 1, bottomRight, and 2, topLeft.
    const int sameHorizontal = marker ^ 1;
    frames[size_t(sameVertical)].moveLeft(x);
    frames[size_t(sameHorizontal)].moveTop(y);
    applyFrames(old, frames);
}

void FixedRatioCropGeometry::moveCropRect(const QPointF &translation)
{
    if (!m_hasMarkers)
        return;
    const std::array<QRectF, 4> old = m_markers;
    std::array<QRectF, 4> frames = m_markers;
    for (QRectF &f : frames)
        f.translate(translation);
    applyFrames(old, frames);
}

bool FixedRatioCropGeometry::applyFrames(const std::array<QRectF, 4> &oldFrames, const std::array<QRectF, 4> &newFrames)
{
    const qreal W = m_bounds.width(), H = m_bounds.height();
    const QPointF bl = newFrames[bottomLeft].center(), br = newFrames[bottomRight].center();
    const QPointF tl = newFrames[topLeft].center(), tr = newFrames[topRight].center();
    // A step that takes one centre out is dropped, not shortened: in a view 400 wide, a right edge
    // at 395 moved by 10 stays at 395.
    const bool inside = bl.x() >= 0 && bl.y() >= 0 && br.x() <= W && br.y() >= 0 && tl.x() >= 0 && tl.y() <= H
        && tr.x() <= W && tr.y() <= H;
    m_markers = inside ? newFrames : oldFrames;
    return inside;
}
