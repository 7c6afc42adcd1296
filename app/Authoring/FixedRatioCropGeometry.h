#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

// The crop rectangle of the fixed-ratio crop view, kept as four 8-point corner markers in the
// view's y-up coordinates (origin bottom-left): bottom-left, bottom-right, top-left, top-right.
// A drag that begins on a marker resizes from the opposite corner in the ratio
// `widthRatio`:`heightRadio` (free when either is 0 or less) and never turns the rectangle
// over; one that begins inside the rectangle moves it whole; nothing takes a marker's centre
// out of the view. Pure arithmetic; the widget converts to and from Qt's coordinates once.
class FixedRatioCropGeometry
{
public:
    static constexpr qreal kMarkerSize = 8;
    enum Marker { bottomLeft = 0, bottomRight = 1, topLeft = 2, topRight = 3 };
    enum class Control { none, marker, whole };

    qreal widthRatio = 16;
    qreal heightRadio = 9;

    // Places the markers on the corners of the rectangle of the ratio centred in the view
    // (fitted to the view's height or width as the image's ratio decides); no markers without
    // an image (an empty `imageSize`).
    void setup(const QSizeF &bounds, const QSizeF &imageSize);

    bool hasMarkers() const { return m_hasMarkers; }
    const std::array<QRectF, 4> &markers() const { return m_markers; }
    QPointF centre(int marker) const { return m_markers[size_t(marker)].center(); }
    Control control() const { return m_control; }
    int controlMarker() const { return m_controlMarker; }

    // One drag, as the recogniser reports it: location and translation since the previous
    // callback and the current velocity, all y-up.
    void began(const QPointF &location, const QPointF &translation, const QPointF &velocity);
    void changed(const QPointF &location, const QPointF &translation, const QPointF &velocity);
    void ended();

    bool isLeavingBounds(const QPointF &velocity) const;
    void pullInsideBounds();
    void moveCorner(int marker, const QPointF &location);
    void moveCropRect(const QPointF &translation);
    // Takes the new frames when every centre stays in the view, else restores the old ones.
    // Returns whether the new frames were taken.
    bool applyFrames(const std::array<QRectF, 4> &oldFrames, const std::array<QRectF, 4> &newFrames);

private:
    bool hasRatio() const { return widthRatio > 0 && heightRadio > 0; }
    // Returns true when the callback was spent pulling the markers back inside.
    bool pulledBack(const QPointF &velocity);

    QSizeF m_bounds;
    std::array<QRectF, 4> m_markers{};
    bool m_hasMarkers = false;
    Control m_control = Control::none;
    int m_controlMarker = -1;
};
