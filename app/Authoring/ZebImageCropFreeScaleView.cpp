/*
 * Shows an image stretched over the widget with a crop rectangle that the mouse moves or resizes.
 * Drags on the view and on its child handles both end in resizePanGestureHandler, which updates
 * m_geometry, puts the handles back on the corners and repaints; croppedImage later renders from
 * that same geometry. The geometry works y-up while Qt events and painting are y-down, so the
 * vertical axis is flipped wherever the two meet. The geometry is given the current widget size
 * before it is used for a drag, a handle layout or a crop.
 */
#include "Authoring/ZebImageCropFreeScaleView.h"

#include "Kit/ZebCursor.h"
#include "Kit/ZebImageHelpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

ZebImageCropFreeScaleView::ZebImageCropFreeScaleView(QWidget *parent) : QWidget(parent)
{
    // paintEvent does not fill its background, so Qt has to do it; transparent parts of an image
    // would otherwise show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QPointF ZebImageCropFreeScaleView::toViewPoint(const QPointF &widgetPoint) const
{
    // In a view 300 high, widget y 20 becomes 280. Applying the flip twice gives the original
    // point.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

void ZebImageCropFreeScaleView::setImage(const QImage &image, const QRectF &rect, qreal scale)
{
    m_image = image;
    // The size is read now, so the view should have its final size before this call.
    m_geometry.setBounds(size());
    m_geometry.setScale(scale);
    m_geometry.setRect(FreeCropGeometry::initialRect(rect, scale));
    // Handle i takes kinds[i] here and origins[i] in layoutCropViews, so both lists must name the
    // corners in the same order.
    static constexpr ZebWbExternalActionType kinds[] = {
        ZebWbExternalActionType::resize1, ZebWbExternalActionType::resize2, ZebWbExternalActionType::resize3,
        ZebWbExternalActionType::resize4};
    while (m_cropViews.size() < 4) {
        auto *handle = new ZebBorderView(this);
        handle->setActionType(kinds[m_cropViews.size()]);
        // A child added to a parent that is already visible stays hidden until it is shown.
        handle->show();
        m_cropViews.append(handle);
    }
    layoutCropViews();
    update();
}

QImage ZebImageCropFreeScaleView::croppedImage() const
{
    if (m_image.isNull())
        return QImage();
    // A copy, because this method is const and the bounds have to follow the current size.
    FreeCropGeometry geometry = m_geometry;
    geometry.setBounds(size());
    const QSizeF imageSize = m_image.deviceIndependentSize();
    const auto crop = geometry.crop(imageSize, m_minWidth);
    if (!crop)
        return QImage();
    const bool fixedRatio = m_geometry.scale() > 0;
    // Without a fixed ratio the result keeps its alpha channel and starts out transparent.
    QImage out(crop->output, fixedRatio ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    out.fill(fixedRatio ? Qt::white : Qt::transparent);
    {
        // The selection is y-up in image points; the image is drawn y-down in pixels.
        const qreal dpr = m_image.devicePixelRatio();
        const QRectF c = crop->source;
        // For an image 300 points high at pixel ratio 2, a selection with y 50 and height 100
        // starts at pixel row (300 - 50 - 100) * 2 = 300 and is 200 rows high.
        const QRectF source(c.x() * dpr, (imageSize.height() - c.y() - c.height()) * dpr, c.width() * dpr,
                            c.height() * dpr);
        // With ratio 1 the image's points are its pixels, the unit `source` is in.
        QImage unscaled = m_image;
        unscaled.setDevicePixelRatio(1);
        // The enclosing block ends this painter before `out` is read below.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Over the white ground, so transparent parts of a picture come out white in the JPEG.
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(crop->output)), unscaled, source);
    }
    return jpegDataLimited(out, m_imageDataLength);
}

void ZebImageCropFreeScaleView::resizePanGestureHandler(QWidget *gestureView, const QPointF &location,
                                                        const QPointF &translation)
{
    m_geometry.setBounds(size());
    // The sender decides the action: a handle resizes by its own kind, the view itself moves.
    // Another widget leaves the rectangle unchanged.
    if (auto *handle = qobject_cast<ZebBorderView *>(gestureView))
        m_geometry.resize(handle->actionType(), translation);
    else if (gestureView == this)
        m_geometry.move(location, translation);
    layoutCropViews();
    update();
}

void ZebImageCropFreeScaleView::layoutCropViews()
{
    // A resize can arrive before setImage has made the handles, and first() needs a non-empty
    // list.
    if (m_cropViews.isEmpty())
        return;
    m_geometry.setBounds(size());
    const auto origins = m_geometry.handleOrigins(m_cropViews.first()->width());
    for (int i = 0; i < m_cropViews.size() && i < 4; ++i) {
        ZebBorderView *handle = m_cropViews.at(i);
        // y-up origin of the handle's lower-left corner to the widget's top-left corner.
        const QPointF o = origins[size_t(i)];
        // In a view 300 high, a 20-point handle with y-up origin 50 gets its top at 300 - 50 - 20
        // = 230.
        handle->move(qRound(o.x()), qRound(height() - o.y() - handle->height()));
    }
}

void ZebImageCropFreeScaleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCropViews();
}

void ZebImageCropFreeScaleView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_image.isNull())
        p.drawImage(QRectF(rect()), m_image);
    const QRectF r = m_geometry.rect();
    // Whole points, truncated toward zero, as the rectangle's outline is drawn.
    const int x = int(r.x()), y = int(r.y()), w = int(r.width()), h = int(r.height());
    const auto toWidget = [this](qreal vx, qreal vy) { return QPointF(vx, height() - vy); };
    // What falls outside the crop is dimmed, so the teacher sees the cover as it will be.
    if (w > 0 && h > 0) {
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        // The top-left corner in widget terms is the y-up top edge: with height 200, y 20 and h
        // 100 the hole runs from 80 to 180.
        inside.addRect(QRectF(toWidget(x, y + h), QSizeF(w, h)));
        p.fillPath(outside.subtracted(inside), kOutsideShade);
    }
    QPen pen(Qt::red);
    pen.setWidthF(1);
    // Dash lengths count in pen widths, so at width 1 this is five points on and two off.
    pen.setDashPattern({5, 2});
    pen.setDashOffset(1);
    p.setPen(pen);
    const QPointF path[] = {toWidget(x, y), toWidget(x, y + h), toWidget(x + w, y + h), toWidget(x + w, y),
                            toWidget(x, y)};
    p.drawPolyline(path, 5);
}

void ZebImageCropFreeScaleView::mousePressEvent(QMouseEvent *event)
{
    // Sets the start of the drag, so that the first move reports a small step and not a jump from
    // the previous drag's end.
    m_lastDragPoint = event->position();
}

void ZebImageCropFreeScaleView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF now = event->position();
    const QPointF t(now.x() - m_lastDragPoint.x(), m_lastDragPoint.y() - now.y()); // y-up
    // Kept up to date so each callback carries just the step since the last one; the handler adds
    // steps up.
    m_lastDragPoint = now;
    resizePanGestureHandler(this, toViewPoint(now), t);
}

ZebBorderView::ZebBorderView(ZebImageCropFreeScaleView *cropView) : QWidget(cropView), m_cropView(cropView)
{
    resize(ZebImageCropFreeScaleView::kHandleSize, ZebImageCropFreeScaleView::kHandleSize);
}

void ZebBorderView::setActionType(ZebWbExternalActionType type)
{
    m_actionType = type;
    updateCursor();
}

void ZebBorderView::updateCursor()
{
    // The lookup may yield nothing, and the present cursor then stays.
    if (const auto cursor = ZebCursor::shared().forResizeHandle(m_actionType))
        setCursor(*cursor);
}

void ZebBorderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(Qt::red);
    pen.setWidthF(1);
    p.setPen(pen);
    p.drawRect(QRectF(width() / 4.0, height() / 4.0, width() / 2.0, width() / 2.0));
}

void ZebBorderView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    updateCursor();
}

void ZebBorderView::mousePressEvent(QMouseEvent *event)
{
    // Measured in the crop view, because the handle itself moves during the drag and its own
    // coordinates would shift under the pointer.
    m_lastDragPoint = mapTo(m_cropView, event->position());
}

void ZebBorderView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF now = mapTo(m_cropView, event->position());
    const QPointF t(now.x() - m_lastDragPoint.x(), m_lastDragPoint.y() - now.y()); // y-up
    m_lastDragPoint = now;
    // Passing the handle itself is what makes the shared handler resize instead of move.
    m_cropView->resizePanGestureHandler(this, m_cropView->toViewPoint(now), t);
}
