#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class SliderEventDelegate;

// A slider that paints its own thin rounded bar (the part up to the value in `fillColor`, the
// whole bar in `fullColor`), thicker while the pointer is over it, with a knob drawn from an
// image (another one while hovered). It handles the mouse itself: pressing starts a drag that
// follows the pointer, releasing ends it; hovering reports the value under the pointer to the
// event delegate without moving the knob.
class ZebProgressSlider : public QWidget
{
    Q_OBJECT
public:
    // Fixed inset of the bar at each end, in points.
    static constexpr double kEndInset = 5.0;

    explicit ZebProgressSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);
    ~ZebProgressSlider() override;

    Qt::Orientation orientation() const { return m_orientation; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    void setMinimum(double minimum);
    double value() const { return m_value; }
    // Kept within the range.
    void setValue(double value);

    // A continuous slider sends its action on every move of a drag; otherwise once, on release.
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool on) { m_continuous = on; }

    bool panning() const { return m_panning; }
    // The user holds the knob.
    bool isHighlighted() const { return m_panning; }
    bool isMouseIn() const { return m_mouseIn; }

    SliderEventDelegate *eventDelegate() const { return m_eventDelegate; }
    void setEventDelegate(SliderEventDelegate *delegate) { m_eventDelegate = delegate; }

    std::optional<QColor> fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<QColor> color);
    std::optional<QColor> fullColor() const { return m_fullColor; }
    void setFullColor(std::optional<QColor> color);
    QImage knobImage() const { return m_knobImage; }
    void setKnobImage(const QImage &image);
    QImage trackingKnobImage() const { return m_trackingKnobImage; }
    void setTrackingKnobImage(const QImage &image);
    double innerOffset() const { return m_innerOffset; }
    void setInnerOffset(double offset);

    // The drawing, for a slider of `size` (widget coordinates, y down).
    struct Geometry {
        QRectF bar;    // the whole bar
        QRectF filled; // the part up to the value
        double radius = 0;
        QRectF knob;   // where the knob image goes
    };
    static Geometry geometry(QSizeF size, Qt::Orientation orientation, double minimum, double maximum,
                             double value, double innerOffset, bool mouseIn, QSizeF knobSize);
    Geometry currentGeometry() const;

    QSize sizeHint() const override;

signals:
    // The action: the value the user chose.
    void triggered(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double fractionAt(QPointF point) const;
    void dragTo(QPointF point);
    QImage currentKnob() const;

    Qt::Orientation m_orientation;
    double m_minimum = 0;
    double m_maximum = 1;
    double m_value = 0;
    bool m_continuous = true;
    bool m_panning = false;
    bool m_mouseIn = false;
    SliderEventDelegate *m_eventDelegate = nullptr;
    std::optional<QColor> m_fillColor;
    std::optional<QColor> m_fullColor;
    QImage m_knobImage;
    QImage m_trackingKnobImage;
    double m_innerOffset = 0;
};
