#pragma once

#include "Board/ZebWhiteBoardView.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A transparent layer over the whiteboard area that turns mouse, wheel and native gesture
// events into the stage's input: pointer events for the drawing tools; for the others a click
// (a release within the drag distance, or a press held still), a pan whose translation
// accumulates until the stage takes it, and a magnification from native zoom gestures or
// Ctrl+wheel. Points go to the stage in board coordinates (y up).
//
// A subclass may take the recognised input itself (the selection overlay does): it overrides
// which recognisers are on, where a point lies on the board and what each input does.
class ZebBoardGestureLayer : public QWidget
{
    Q_OBJECT
public:
    explicit ZebBoardGestureLayer(ZebWhiteBoardView *stage, QWidget *parent);

    const ZebBoardGesture &pan() const { return m_pan; }
    const ZebBoardGesture &magnification() const { return m_zoom; }

protected:
    // A layer that serves no stage; the input goes to the overridden operations.
    explicit ZebBoardGestureLayer(QWidget *parent);

    // Which recognisers are on. Without the click recogniser every press, drag and release is
    // a pointer event; without the pan recogniser a drag just cancels the click.
    virtual bool recognizesClicks() const { return !drawingTool(); }
    virtual bool recognizesPanAndMagnification() const { return !drawingTool(); }
    // A point of this widget (y down) on the board (y up).
    virtual QPointF boardPoint(QPointF widgetPoint) const { return {widgetPoint.x(), height() - widgetPoint.y()}; }
    // The recognised input, at board points.
    virtual void pointerDown(QPointF p);
    virtual void pointerDragged(QPointF p);
    virtual void pointerUp(QPointF p);
    virtual void click(QPointF p);
    virtual void panStep(ZebBoardGesture &gesture);
    virtual void magnificationStep(ZebBoardGesture &gesture);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

    static bool drawingTool();

private:
    void zoomBy(double factor, QPointF at, bool finish);

    QPointer<ZebWhiteBoardView> m_stage;
    QTimer m_hold;
    QTimer m_wheelEnd; // a pause of the Ctrl+wheel ends its magnification
    QPointF m_pressPoint;      // widget coordinates
    QPointF m_lastPoint;       // widget coordinates
    bool m_pressed = false;
    bool m_drawing = false;    // the press went on as a pointer event
    bool m_clickDone = false;  // the hold already counted as the click, or a drag cancelled it
    bool m_panning = false;
    bool m_zooming = false;
    ZebBoardGesture m_pan;
    ZebBoardGesture m_zoom;
};
