/*
 * Paints a bar with a knob and turns mouse input into values. Pointer positions pass through
 * fractionAt(); during a drag, dragTo() stores the result with setValue() and tells the event
 * delegate, while hovering reports a value without storing it. Painting takes its rectangles from
 * geometry(), which depends only on its arguments. The press sets m_panning and the release clears
 * it, which separates drags from hovers. The delegate is optional and not owned, so it must
 * outlive the slider or be unset first.
 */
#include "Replays/Player/ZebProgressSlider.h"

#include "Replays/Player/SliderEventDelegate.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The knob drawn when no image is set.
constexpr double kStandardKnob = 14.0;

} // namespace

ZebProgressSlider::ZebProgressSlider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    // Without tracking, Qt sends moves only while a button is held, and hovering would report
    // nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
}

ZebProgressSlider::~ZebProgressSlider() = default;

// The value is clamped again to the new range: a value of 50 becomes 20 when the maximum drops to
// 20. The repaint is requested here too, because setValue() returns early for an unchanged value
// although its place on the bar has moved.
void ZebProgressSlider::setMaximum(double maximum)
{
    m_maximum = maximum;
    setValue(m_value);
    update();
}

void ZebProgressSlider::setMinimum(double minimum)
{
    m_minimum = minimum;
    setValue(m_value);
    update();
}

void ZebProgressSlider::setValue(double value)
{
    // NaN would pass through std::clamp unchanged, so non-finite values fall back to the minimum.
    if (!std::isfinite(value))
        value = m_minimum;
    // std::clamp requires ordered bounds, and the limits can be reversed for a moment while they
    // are set one after the other.
    const double low = std::min(m_minimum, m_maximum);
    const double high = std::max(m_minimum, m_maximum);
    value = std::clamp(value, low, high);
    // Setting a value notifies nobody; the signal and the delegate calls come from the mouse
    // handlers alone.
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void ZebProgressSlider::setFillColor(std::optional<QColor> color)
{
    m_fillColor = color;
    update();
}

void ZebProgressSlider::setFullColor(std::optional<QColor> color)
{
    m_fullColor = color;
    update();
}

void ZebProgressSlider::setKnobImage(const QImage &image)
{
    m_knobImage = image;
    update();
}

void ZebProgressSlider::setTrackingKnobImage(const QImage &image)
{
    m_trackingKnobImage = image;
    update();
}

void ZebProgressSlider::setInnerOffset(double offset)
{
    m_innerOffset = offset;
    update();
}

// For a horizontal 240x24 slider with range 0 to 100, value 25, no inner offset, no hover and a
// 14-point knob, the inset is 5 and the length 230. The filled part is then 57.5 wide and the knob
// starts at x = 55.5, centred on the end of the fill.
ZebProgressSlider::Geometry ZebProgressSlider::geometry(QSizeF size, Qt::Orientation orientation, double minimum,
                                                        double maximum, double value, double innerOffset,
                                                        bool mouseIn, QSizeF knobSize)
{
    Geometry g;
    const bool vertical = orientation == Qt::Vertical;
    const double inset = kEndInset + innerOffset;
    const double thickness = mouseIn ? 8.0 : 5.0;
    g.radius = thickness / 2;
    // A widget smaller than its two insets gets a bar of length zero, not a negative one.
    const double length = std::max(0.0, (vertical ? size.height() : size.width()) - 2 * inset);
    // An empty range has no defined fill; it is drawn empty.
    const double span = maximum - minimum;
    const double fraction = span > 0 ? std::clamp((value - minimum) / span, 0.0, 1.0) : 0.0;
    const double filled = fraction * length;
    if (vertical) {
        const double x = (size.width() - thickness) / 2;
        g.bar = QRectF(x, inset, thickness, length);
        // With y growing downwards, the fill hangs from its top edge to the bar's bottom. At
        // height 120 and half the range, it runs from 60 to 115 and the knob is centred at 60.
        g.filled = QRectF(x, size.height() - filled - inset, thickness, filled);
        g.knob = QRectF((size.width() - knobSize.width()) / 2, inset + (length - filled) - knobSize.height() / 2,
                        knobSize.width(), knobSize.height());
    } else {
        const double y = (size.height() - thickness) / 2;
        g.bar = QRectF(inset, y, length, thickness);
        g.filled = QRectF(inset, y, filled, thickness);
        g.knob = QRectF(inset + filled - knobSize.width() / 2, (size.height() - knobSize.height()) / 2,
                        knobSize.width(), knobSize.height());
    }
    return g;
}

QImage ZebProgressSlider::currentKnob() const
{
    // While hovered, a missing tracking image leads to the standard drawn knob, not to the normal
    // image.
    return m_mouseIn ? m_trackingKnobImage : m_knobImage;
}

ZebProgressSlider::Geometry ZebProgressSlider::currentGeometry() const
{
    const QImage knob = currentKnob();
    // Image sizes are in device pixels: a 28-pixel image with ratio 2 takes 14 points.
    const QSizeF knobSize = knob.isNull() ? QSizeF(kStandardKnob, kStandardKnob)
                                          : QSizeF(knob.size()) / knob.devicePixelRatio();
    return geometry(size(), m_orientation, m_minimum, m_maximum, m_value, m_innerOffset, m_mouseIn, knobSize);
}

QSize ZebProgressSlider::sizeHint() const
{
    return m_orientation == Qt::Vertical ? QSize(24, 120) : QSize(240, 24);
}

void ZebProgressSlider::paintEvent(QPaintEvent *)
{
    const Geometry g = currentGeometry();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fullColor.value_or(QColor(Qt::gray)));
    painter.drawRoundedRect(g.bar, g.radius, g.radius);
    if (g.filled.width() > 0 && g.filled.height() > 0) {
        painter.setBrush(m_fillColor.value_or(QColor(Qt::blue)));
        painter.drawRoundedRect(g.filled, g.radius, g.radius);
    }
    const QImage knob = currentKnob();
    if (knob.isNull()) {
        painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1));
        painter.setBrush(Qt::white);
        // Shrinking by half the pen width keeps the one-point outline inside the knob's rectangle.
        painter.drawEllipse(g.knob.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        painter.drawImage(g.knob, knob);
    }
}

void ZebProgressSlider::enterEvent(QEnterEvent *)
{
    m_mouseIn = true;
    update();
}

void ZebProgressSlider::leaveEvent(QEvent *)
{
    m_mouseIn = false;
    update();
    // Leaving in mid-drag is not reported as the end of a hover; the drag ends with
    // didStopDragging() on release.
    if (!m_panning && m_eventDelegate)
        m_eventDelegate->didMoveOutWithoutDragging();
}

double ZebProgressSlider::fractionAt(QPointF point) const
{
    // Flipped so that the bottom is 0: y = 30 in a height of 120 gives 0.75. A drag beyond the
    // widget gives fractions outside 0 to 1, which setValue() then limits.
    if (m_orientation == Qt::Vertical)
        return height() > 0 ? (height() - point.y()) / height() : 0.0;
    return width() > 0 ? point.x() / width() : 0.0;
}

void ZebProgressSlider::dragTo(QPointF point)
{
    setValue(fractionAt(point) * m_maximum);
    // The delegate gets the stored, clamped value, and hears of each drag step even when the value
    // did not change.
    if (m_eventDelegate)
        m_eventDelegate->didChangeValueTo(m_value);
}

void ZebProgressSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragTo(event->position());
    // Set after dragTo(), so the delegate's first value of a drag arrives before didStartDraging()
    // and while panning() is still false.
    m_panning = true;
    if (m_eventDelegate)
        m_eventDelegate->didStartDraging();
    if (m_continuous)
        emit triggered(m_value);
}

void ZebProgressSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        dragTo(event->position());
        if (m_continuous)
            emit triggered(m_value);
        return;
    }
    // Qt keeps sending moves to the widget where a button went down, so a move with another button
    // held can lie outside.
    if (!rect().contains(event->position().toPoint()))
        return;
    // Hover: the value under the pointer is reported; the knob stays where it is.
    const double v = fractionAt(event->position()) * m_maximum;
    if (m_eventDelegate) {
        // The value comes before didMoveInWithoutDragging(), and both are sent on each hover move,
        // not just on entry.
        m_eventDelegate->didChangeValueTo(v);
        m_eventDelegate->didMoveInWithoutDragging();
    }
}

void ZebProgressSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_panning || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragTo(event->position());
    // Cleared before the notifications, so receivers that ask panning() see the drag as over. The
    // action is sent here for continuous sliders too, so a plain click on one sends it on press
    // and again on release.
    m_panning = false;
    emit triggered(m_value);
    if (m_eventDelegate)
        m_eventDelegate->didStopDragging();
}
