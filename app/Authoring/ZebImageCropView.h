#pragma once

#include "Authoring/FixedRatioCropGeometry.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

// A second crop view: an image with a crop rectangle of a fixed ratio (16:9 unless changed)
// marked by four small corner squares, moved and resized by dragging. It has no output of its
// own. Changing the view's size rebuilds the markers (the user's rectangle is lost).
class ZebImageCropView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebImageCropView(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QImage image() const { return m_image; }
    // Shows the image and rebuilds the markers.
    void setImage(const QImage &image);
    qreal widthRatio() const { return m_geometry.widthRatio; }
    qreal heightRadio() const { return m_geometry.heightRadio; }
    void setRatio(qreal widthRatio, qreal heightRadio);

    // The markers, in the order bottom-left, bottom-right, top-left, top-right.
    const QList<QWidget *> &locationViews() const { return m_locationViews; }
    const FixedRatioCropGeometry &geometryModel() const { return m_geometry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setupLocationViews();
    void placeMarkers();
    QPointF toViewPoint(const QPointF &widgetPoint) const { return {widgetPoint.x(), height() - widgetPoint.y()}; }

    QColor m_color = Qt::red;
    QImage m_image;
    QList<QWidget *> m_locationViews;
    FixedRatioCropGeometry m_geometry;
    QPointF m_lastPoint; // widget coordinates of the previous callback of a drag
};
