/*
 * Draws the newest picture in a child widget that covers the view without distorting it. refresh()
 * queues showCurrentImage(), which reads the image set by then and hands it to the child through
 * render(). The child is placed anew only when the picture's size or the view's size changes, and
 * both cases meet in layoutRenderView().
 */
#include "Media/ZebCameraImageView.h"

#include <QPainter>

class ZebCameraImageView::RenderView : public QWidget
{
public:
    using QWidget::QWidget;
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (picture.isNull())
            return;
        QPainter painter(this);
        // The picture is scaled without smoothing, as the camera column always showed it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), picture);
    }
};

ZebCameraImageView::ZebCameraImageView(QWidget *parent) : QWidget(parent), m_renderView(new RenderView(this))
{
    m_renderView->setGeometry(0, 0, 100, 100);
    m_renderView->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZebCameraImageView::refresh()
{
    QMetaObject::invokeMethod(this, &ZebCameraImageView::showCurrentImage, Qt::QueuedConnection);
}

QWidget *ZebCameraImageView::renderView() const
{
    return m_renderView;
}

QImage ZebCameraImageView::renderedImage() const
{
    return m_renderView->picture;
}

void ZebCameraImageView::showCurrentImage()
{
    const QImage picture = m_image;
    if (picture.isNull()) {
        m_renderView->hide();
        return;
    }
    if (picture.size() != m_imageSize) {
        m_imageSize = picture.size();
        layoutRenderView();
    }
    render(picture);
    if (m_renderView->isHidden())
        m_renderView->show();
}

void ZebCameraImageView::render(const QImage &image)
{
    m_renderView->picture = image;
    m_renderView->update();
}

void ZebCameraImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (size() != m_layoutSize) {
        m_layoutSize = size();
        layoutRenderView();
    }
}

void ZebCameraImageView::layoutRenderView()
{
    // Rounding outwards to whole pixels keeps a fractional frame from leaving an uncovered strip
    // at an edge.
    m_renderView->setGeometry(renderViewFrame(m_imageSize, m_layoutSize, rect()).toAlignedRect());
}

QRectF ZebCameraImageView::renderViewFrame(QSizeF imageSize, QSizeF layoutSize, QRectF bounds)
{
    // Until a picture and a view size are both known there is no ratio to keep, and the divisions
    // below need non-zero sides.
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || layoutSize.width() <= 0 || layoutSize.height() <= 0)
        return bounds;
    const double imageAspect = imageSize.width() / imageSize.height();
    const double viewAspect = layoutSize.width() / layoutSize.height();
    // The picture is wider in shape than the view, so the height is matched and the sides
    // overhang: 640x480 in 300x300 gives width 400 at x = -50. Otherwise the width is matched: in
    // 400x200 the height is 300 at y = -50.
    if (viewAspect < imageAspect) {
        const double width = imageSize.width() * layoutSize.height() / imageSize.height();
        return {(layoutSize.width() - width) * 0.5, 0.0, width, layoutSize.height()};
    }
    const double height = imageSize.height() * layoutSize.width() / imageSize.width();
    return {0.0, (layoutSize.height() - height) * 0.5, layoutSize.width(), height};
}
