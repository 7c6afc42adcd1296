/*
 * Keeps a dashed crop rectangle over a stretched image in step with the mouse. The rectangle lives
 * in m_geometry, in view points with y up: the mouse handlers feed it presses and movements, then
 * placeMarkers moves the corner widgets to match and asks for a repaint, which draws lines between
 * the marker centres. A new image, ratio or size goes through setupLocationViews, which sets the
 * geometry up again.
 */
#include "Authoring/ZebImageCropView.h"

#include <QMouseEvent>
#include <cmath>
#include <QPainter>
#include <QPen>

ZebImageCropView::ZebImageCropView(QWidget *parent) : QWidget(parent) {}

void ZebImageCropView::setColor(const QColor &color)
{
    m_color = color;
    for (QWidget *marker : m_locationViews)
        marker->setStyleSheet(QStringLiteral("border: 1px solid %1; background: transparent;").arg(color.name()));
    update();
}

void ZebImageCropView::setImage(const QImage &image)
{
    m_image = image;
    setupLocationViews();
}

void ZebImageCropView::setRatio(qreal widthRatio, qreal heightRadio)
{
    m_geometry.widthRatio = widthRatio;
    m_geometry.heightRadio = heightRadio;
    setupLocationViews();
}

void ZebImageCropView::setupLocationViews()
{
    // The list is emptied along with the deletion, or it would keep dangling pointers when the
    // geometry has no markers to replace them.
    qDeleteAll(m_locationViews);
    m_locationViews.clear();
    m_geometry.setup(size(), m_image.isNull() ? QSizeF() : m_image.deviceIndependentSize());
    if (m_geometry.hasMarkers()) {
        for (int i = 0; i < 4; ++i) {
            auto *marker = new QWidget(this);
            marker->setAttribute(Qt::WA_StyledBackground);
            marker->setAttribute(Qt::WA_TransparentForMouseEvents); // the view tracks the drag
            marker->resize(int(FixedRatioCropGeometry::kMarkerSize), int(FixedRatioCropGeometry::kMarkerSize));
            // A child added to a parent that is already visible stays hidden until it is shown
            // itself.
            marker->show();
            m_locationViews.append(marker);
        }
        setColor(m_color);
        placeMarkers();
    }
    update();
}

void ZebImageCropView::placeMarkers()
{
    if (m_locationViews.size() != 4)
        return;
    for (int i = 0; i < 4; ++i) {
        const QRectF f = m_geometry.markers()[size_t(i)];
        // The frame's y is its lower edge measured upwards, so its top in the widget is height - y
        // - frame height: in a view 270 high, a frame at y 20 and 8 high goes to 242.
        m_locationViews[i]->move(qRound(f.x()), qRound(height() - f.y() - f.height()));
    }
    update();
}

void ZebImageCropView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setupLocationViews();
}

void ZebImageCropView::mousePressEvent(QMouseEvent *event)
{
    m_lastPoint = event->position();
    m_geometry.began(toViewPoint(m_lastPoint), QPointF(), QPointF());
    placeMarkers();
}

void ZebImageCropView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF now = event->position();
    const QPointF t(now.x() - m_lastPoint.x(), m_lastPoint.y() - now.y()); // y-up
    m_lastPoint = now;
    // The motion of this callback stands for the velocity.
    m_geometry.changed(toViewPoint(now), t, t);
    placeMarkers();
}

void ZebImageCropView::mouseReleaseEvent(QMouseEvent *)
{
    m_geometry.ended();
}

void ZebImageCropView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_image.isNull())
        p.drawImage(QRectF(rect()), m_image);
    if (!m_geometry.hasMarkers())
        return;
    QPen pen(m_color);
    pen.setWidthF(1);
    // Dashes count in pen widths: at width 1, 5 drawn and 2 left out.
    pen.setDashPattern({5, 2});
    pen.setDashOffset(1);
    p.setPen(pen);
    const auto c = [this](int i) {
        const QPointF v = m_geometry.centre(i);
        return QPointF(v.x(), height() - v.y());
    };
    // Each line ends 4 points short of the markers.
    const qreal gap = FixedRatioCropGeometry::kMarkerSize / 2;
    const auto line = [&](int from, int to) {
        const QPointF a = c(from), b = c(to);
        const QPointF d = b - a;
        const qreal len = std::hypot(d.x(), d.y());
        // A line no longer than both gaps is left out: trimmed at each end it would run backwards,
        // and a zero length would be divided by below.
        if (len <= 2 * gap)
            return;
        const QPointF u = d / len * gap;
        p.drawLine(a + u, b - u);
    };
    using M = FixedRatioCropGeometry::Marker;
    line(M::bottomLeft, M::bottomRight);
    line(M::bottomRight, M::topRight);
    line(M::topLeft, M::bottomLeft);
    line(M::topRight, M::topLeft);
}
