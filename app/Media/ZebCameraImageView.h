#pragma once

#include <QImage>
#include <QWidget>

// Shows the camera picture so that it fills the view while keeping its aspect ratio: the
// picture is drawn by a child "render view" that is at least as large as this view in both
// directions and centred, so it may reach past the edges (clipped by this view), never
// letterboxed. Callers set `image` and call refresh(); a refresh without an image hides
// the picture.
class ZebCameraImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebCameraImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    // Shows the current image on a later turn of the GUI event loop, so that refreshes
    // that pile up all show the newest picture.
    void refresh();

    QWidget *renderView() const;
    QSize imageSize() const { return m_imageSize; }
    QSize layoutSize() const { return m_layoutSize; }
    // The picture currently on screen (null before the first).
    QImage renderedImage() const;

    // Where the render view goes: the picture's size scaled to cover `layoutSize`, centred;
    // `bounds` when either size is empty. Centred on both axes, so it reads the same with
    // the origin at the top or at the bottom.
    static QRectF renderViewFrame(QSizeF imageSize, QSizeF layoutSize, QRectF bounds);

protected:
    virtual void layoutRenderView();
    virtual void render(const QImage &image);
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCurrentImage();

    class RenderView;
    RenderView *m_renderView;
    QImage m_image;
    QSize m_imageSize;
    QSize m_layoutSize;
};
