/*
 * A repeating timer schedules repaints, and each paint scales the stored image to the gravity's
 * rectangle over a black background; storing a new image alone schedules nothing.
 */
#include "Media/ZebMtkView.h"

#include <QPainter>

ZebMtkView::ZebMtkView(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background, so the black fill in paintEvent has to cover what the
    // image leaves free.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Integer division: 1000 / 15 gives a 66 ms interval.
    m_timer.start(1000 / preferredFramesPerSecond());
}

void ZebMtkView::setEnableSetNeedsDisplay(bool onDemand)
{
    if (onDemand)
        m_timer.stop();
    else
        m_timer.start(1000 / preferredFramesPerSecond());
}

QRectF ZebMtkView::drawRect(QSizeF drawable, QSizeF image, VideoGravity gravity)
{
    const GravityTransform t = GravityTransform::make(drawable, image, gravity);
    // Translate, then scale: the image covers (tx·sx, ty·sy) to ((tx+w)·sx, (ty+h)·sy).
    // Centred, so the origin's side does not matter.
    return {t.tx * t.sx, t.ty * t.sy, image.width() * t.sx, image.height() * t.sy};
}

void ZebMtkView::paintEvent(QPaintEvent *)
{
    if (m_displayImage.isNull())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF target = drawRect(size(), m_displayImage.size(), m_videoGravity);
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_displayImage);
    // Paints without an image or with an empty target returned earlier and are not counted.
    ++m_drawCount;
}
