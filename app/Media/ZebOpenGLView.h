#pragma once

#include "Media/VideoGravity.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

// A preview surface that keeps the frame it was prepared with and, after every resize, the
// ratio of that frame's size to the current one. It draws nothing but black. Nothing in
// the application creates one.
class ZebOpenGLView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebOpenGLView(QWidget *parent = nullptr);

    VideoGravity videoGravity() const { return m_videoGravity; }
    void setVideoGravity(VideoGravity gravity) { m_videoGravity = gravity; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    QImage displayImage() const { return m_displayImage; }
    void setDisplayImage(const QImage &image) { m_displayImage = image; }
    QRectF originalFrame() const { return m_originalFrame; }
    QSizeF scale() const { return m_scale; }

    // Remembers the current frame as the original one (done when first shown).
    void prepare();
    // Updates `scale` for the current size (done on every resize once prepared).
    void reshape();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    VideoGravity m_videoGravity = VideoGravity::resizeAspect;
    int m_orientation = 1;
    int m_position = 2;
    QImage m_displayImage;
    QRectF m_originalFrame;
    QSizeF m_scale;
    bool m_prepared = false;
};
