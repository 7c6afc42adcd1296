#pragma once

#include "Board/ZebWbExternalActionType.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>

// The crop rectangle of the free-ratio crop view, in the view's own y-up coordinates (origin
// at the bottom-left corner): where it starts, how corner drags resize it, how drags inside it
// move it, where the four corner handles sit and which part of the image it selects. Pure
// arithmetic; the widget converts to and from Qt's y-down coordinates once.
//
// `scale` is the fixed ratio height / width of the rectangle; 0 or less means a free ratio.
// Widths and heights may be negative while a free rectangle is dragged over itself.
class FreeCropGeometry
{
public:
    // The largest rectangle of ratio `scale` centred in `rect` (`rect` itself for a free ratio).
    static QRectF initialRect(const QRectF &rect, qreal scale);

    QSizeF bounds() const { return m_bounds; }
    void setBounds(const QSizeF &bounds) { m_bounds = bounds; }
    QRectF rect() const { return m_rect; }
    void setRect(const QRectF &rect) { m_rect = rect; }
    qreal scale() const { return m_scale; }
    void setScale(qreal scale) { m_scale = scale; }

    // Drag of the corner handle `kind` (resize1 top-right, resize2 bottom-right, resize3
    // bottom-left, resize4 top-left) by `translation` since the previous callback. With a fixed
    // ratio the step follows the ratio and only a step along the corner's diagonal changes the
    // rectangle; the result is kept inside the bounds. Returns whether the rectangle changed.
    bool resize(ZebWbExternalActionType kind, const QPointF &translation);

    // Drag inside the rectangle: `location` is the pointer, `translation` the motion since the
    // previous callback. Each direction moves only when the whole rectangle stays inside the
    // bounds; a press outside the rectangle moves nothing. Returns whether it moved.
    bool move(const QPointF &location, const QPointF &translation);

    // Origins of the four handles (top-right, bottom-right, bottom-left, top-left), each
    // centred on its corner of the rectangle after the rectangle was inset by half a handle
    // where it touches the bounds, so every handle stays inside the view.
    std::array<QPointF, 4> handleOrigins(qreal handleWidth) const;

    struct Crop {
        QRectF source; // part of the image, y-up, in image points
        QSize output;  // size of the produced image
    };
    // The part of an image of `imageSize` points (shown over the whole bounds) that the
    // rectangle selects, centred to the exact ratio when one is fixed, and the size of the
    // produced image: `minWidth` wide with a fixed ratio and a positive `minWidth`, else the
    // selection's own size. None when there is nothing to produce (empty selection or view).
    std::optional<Crop> crop(const QSizeF &imageSize, qreal minWidth) const;

private:
    QSizeF m_bounds;
    QRectF m_rect;
    qreal m_scale = 0;
};
