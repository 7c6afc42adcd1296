#pragma once

#include "Authoring/FreeCropGeometry.h"
#include "Board/ZebWbExternalActionType.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QWidget>

class ZebBorderView;

// An image with a crop rectangle over it. Dragging inside the rectangle moves it; dragging one
// of the four corner handles resizes it, keeping the ratio height / width when one is fixed.
// croppedImage() renders the selected part as a new image: `minWidth` wide when a ratio is
// fixed, on a white ground, and reduced to `imageDataLength` bytes in JPEG form.
//
// The view always shows the whole image over its bounds: whoever sizes it gives it the image's
// proportions. `imageRect` is in y-up view coordinates (origin at the bottom-left corner).
class ZebImageCropFreeScaleView : public QWidget
{
    Q_OBJECT
public:
    // Laid over the picture outside the crop.
    static inline const QColor kOutsideShade = QColor(0, 0, 0, 120);
    static constexpr int kHandleSize = 20;

    explicit ZebImageCropFreeScaleView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    const QList<ZebBorderView *> &cropViews() const { return m_cropViews; }
    QRectF imageRect() const { return m_geometry.rect(); }
    qreal imageScale() const { return m_geometry.scale(); }
    qreal minWidth() const { return m_minWidth; }
    void setMinWidth(qreal width) { m_minWidth = width; }
    qint64 imageDataLength() const { return m_imageDataLength; }
    void setImageDataLength(qint64 length) { m_imageDataLength = length; }

    // Shows `image`; the crop rectangle starts as the largest one of ratio `scale` (height /
    // width; 0 or less: free) centred in `rect` (y-up; the part of the view showing the image,
    // normally the whole bounds). The four handles are made on the first call and reused.
    void setImage(const QImage &image, const QRectF &rect, qreal scale);

    // The selected part of the image (see above); a null image when there is none.
    QImage croppedImage() const;

    // One drag callback: `gestureView` is this view (move) or one of its handles (resize);
    // `location` is the pointer and `translation` the motion since the previous callback,
    // both y-up in this view's coordinates.
    void resizePanGestureHandler(QWidget *gestureView, const QPointF &location, const QPointF &translation);

    // Centres the handles on the rectangle's corners (kept inside the view).
    void layoutCropViews();

    // y-up view coordinates of a point given in widget (y-down) coordinates.
    QPointF toViewPoint(const QPointF &widgetPoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class ZebBorderView;
    QImage m_image;
    QList<ZebBorderView *> m_cropViews;
    FreeCropGeometry m_geometry;
    qreal m_minWidth = 0;
    qint64 m_imageDataLength = 512000;
    QPointF m_lastDragPoint; // widget coordinates of the previous callback of a drag
};

// A corner handle of the crop view: a 20-point square with a red 10-point outline in its
// middle and the diagonal resize cursor of its corner.
class ZebBorderView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebBorderView(ZebImageCropFreeScaleView *cropView);

    ZebWbExternalActionType actionType() const { return m_actionType; }
    void setActionType(ZebWbExternalActionType type);

    // Sets the cursor of this handle's kind (unchanged for kinds without one).
    void updateCursor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    ZebImageCropFreeScaleView *m_cropView;
    ZebWbExternalActionType m_actionType = ZebWbExternalActionType::unkonwn;
    QPointF m_lastDragPoint; // crop view's widget coordinates
};
