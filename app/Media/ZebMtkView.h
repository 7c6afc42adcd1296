#pragma once

#include "Media/VideoGravity.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

// No GPU here, despite the name: a plain widget that paints one QImage.
// Shows one frame (`displayImage`) scaled by a video gravity, redrawn 15 times a second
// or on demand. Nothing in the application creates one.
class ZebMtkView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebMtkView(QWidget *parent = nullptr);

    VideoGravity videoGravity() const { return m_videoGravity; }
    void setVideoGravity(VideoGravity gravity) { m_videoGravity = gravity; }
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    QImage displayImage() const { return m_displayImage; }
    void setDisplayImage(const QImage &image) { m_displayImage = image; }
    // Redraw only when asked (update()) instead of 15 times a second.
    void setEnableSetNeedsDisplay(bool onDemand);
    int preferredFramesPerSecond() const { return 15; }

    // Where the image lands in a drawable, in the drawable's pixels (top-left origin).
    static QRectF drawRect(QSizeF drawable, QSizeF image, VideoGravity gravity);
    // Number of frames drawn so far, for tests.
    int drawCount() const { return m_drawCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoGravity m_videoGravity = VideoGravity::resizeAspect;
    int m_position = 1;
    int m_orientation = 1;
    QImage m_displayImage;
    QTimer m_timer;
    int m_drawCount = 0;
};
