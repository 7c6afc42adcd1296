#pragma once

#include "ZebWhiteBoardView.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A transparent layer over the whiteboard area that turns mouse, wheel and native gesture
// events into the stage's input: pointer events for the drawing tools; for the others a click
// (a release within the drag distance, or a press held still), a pan whose translation
// accumulates until the stage takes it, and a magnification from native zoom gestures or
// Ctrl+wheel. Points go to the stage in board coordinates (y up).
class ZebBoardGestureLayer : public QWidget
{
    Q_OBJECT
public:
    explicit ZebBoardGestureLayer(ZebWhiteBoardView *stage, QWidget *parent);

    const ZebBoardGesture &pan() const { return m_pan; }
    const ZebBoardGesture &magnification() const { return m_zoom; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointF boardPoint(QPointF widgetPoint) const { return {widgetPoint.x(), height() - widgetPoint.y()}; }
    static bool drawingTool();
    void zoomBy(double factor, QPointF at, bool finish);

    QPointer<ZebWhiteBoardView> m_stage;
    QTimer m_hold;
    QTimer m_wheelEnd; // a pause of the Ctrl+wheel ends its magnification
    QPointF m_pressPoint;      // widget coordinates
    QPointF m_lastPoint;       // widget coordinates
    bool m_pressed = false;
    bool m_drawing = false;    // the press went to the stage as a pointer event
    bool m_clickDone = false;  // the hold already counted as the click
    bool m_panning = false;
    bool m_zooming = false;
    ZebBoardGesture m_pan;
    ZebBoardGesture m_zoom;
};
