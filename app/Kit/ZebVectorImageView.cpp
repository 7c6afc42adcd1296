/*
 * Shows one picture, given directly or by address, fitted or stretched and optionally turned. For
 * an address, the view drops its pending request, then takes the cached picture or clears itself
 * and waits for the loader.
 */
#include "Kit/ZebVectorImageView.h"

#include "Kit/ZebImageLoader.h"

#include <QPainter>

ZebVectorImageView::ZebVectorImageView(QWidget *parent) : QWidget(parent) {}

ZebVectorImageView::ZebVectorImageView(const QRect &frame, QWidget *parent) : QWidget(parent) { setGeometry(frame); }

void ZebVectorImageView::setImage(const std::optional<QString> &url)
{
    ZebImageLoader &loader = ZebImageLoader::shared();
    loader.cancel(this); // whatever was pending belongs to an older address
    if (!url || url->isEmpty()) {
        m_imageUrl.reset();
        setImage(QImage());
        return;
    }
    // The cache is asked before the address is checked, so a cached picture shows even if its
    // address could not be fetched.
    if (const auto cached = loader.cachedImage(*url)) {
        m_imageUrl = *url;
        setImage(*cached);
        return;
    }
    m_imageUrl.reset();
    setImage(QImage());
    if (!ZebImageLoader::isLoadableAddress(*url))
        return;
    // Set before loading because the callback accepts a result only when its key equals this
    // address.
    m_imageUrl = *url;
    loader.load(*url, this, [this](const ZebImageLoader::Result &result) {
        if (result.ok() && m_imageUrl == result.key)
            setImage(result.image);
    });
}

void ZebVectorImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ZebVectorImageView::setImageScaling(Scaling scaling)
{
    m_scaling = scaling;
    update();
}

void ZebVectorImageView::setFrameCenterRotation(double degrees)
{
    m_rotation = degrees;
    update();
}

void ZebVectorImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_rotation != 0) {
        // Moves the centre to the origin and back; otherwise the picture would turn about the
        // top-left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(-m_rotation); // the board turns counter-clockwise; widgets draw y-down
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    const QRectF bounds = rect();
    QRectF target = bounds;
    if (m_scaling == Scaling::ProportionallyUpOrDown) {
        // A 100x50 picture in a 200x200 view becomes 200x100, with 50 left free above and below.
        const QSizeF size = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF(0, 0), size);
        target.moveCenter(bounds.center());
    }
    p.drawImage(target, m_image);
}
