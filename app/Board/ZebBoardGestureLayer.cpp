/*
 * Sorts raw mouse, wheel and native gesture events into pointer strokes, clicks, pans and
 * magnifications. A press decides between a stroke and a possible click; a possible click then
 * becomes a pan, a click or nothing, depending on movement and the hold timer. Zooming runs apart
 * from this through zoomBy, which opens a gesture on its first call and closes it when told to
 * finish. Results leave through the virtual operations, whose versions here forward to the stage.
 */
#include "Board/ZebBoardGestureLayer.h"

#include "Manager/ZWBToolManager.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <cmath>

ZebBoardGestureLayer::ZebBoardGestureLayer(ZebWhiteBoardView *stage, QWidget *parent)
    : ZebBoardGestureLayer(parent)
{
    m_stage = stage;
}

ZebBoardGestureLayer::ZebBoardGestureLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
    m_hold.setSingleShot(true);
    m_hold.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    m_wheelEnd.setSingleShot(true);
    m_wheelEnd.setInterval(150);
    // No event marks the end of a wheel run, so this timeout closes the gesture with a factor of
    // 1, which changes no size but delivers the ended state.
    connect(&m_wheelEnd, &QTimer::timeout, this, [this] {
        if (m_zooming)
            zoomBy(1.0, mapFromGlobal(QCursor::pos()), true);
    });
    connect(&m_hold, &QTimer::timeout, this, [this] {
        // A press held still counts as a click.
        if (m_pressed && !m_panning && !m_clickDone) {
            m_clickDone = true;
            click(boardPoint(m_pressPoint));
        }
    });
}

bool ZebBoardGestureLayer::drawingTool()
{
    const ZebWhiteBoardTool tool = ZWBToolManager::sharedManager().tool();
    return tool == ZebWhiteBoardTool::pencil || tool == ZebWhiteBoardTool::cursor || tool == ZebWhiteBoardTool::eraser;
}

// This and the forwarding operations below drop the input when there is no stage: the pointer is
// null for a layer built without one and turns null if the stage is destroyed.
void ZebBoardGestureLayer::pointerDown(QPointF p)
{
    if (m_stage)
        m_stage->externalMouseDown(p);
}

void ZebBoardGestureLayer::pointerDragged(QPointF p)
{
    if (m_stage)
        m_stage->externalMouseDragged(p);
}

void ZebBoardGestureLayer::pointerUp(QPointF p)
{
    if (m_stage)
        m_stage->externalMouseUp(p);
}

void ZebBoardGestureLayer::click(QPointF p)
{
    if (m_stage)
        m_stage->handleClick(p);
}

void ZebBoardGestureLayer::panStep(ZebBoardGesture &gesture)
{
    if (m_stage)
        m_stage->moveObject(gesture);
}

void ZebBoardGestureLayer::magnificationStep(ZebBoardGesture &gesture)
{
    if (m_stage)
        m_stage->scaleImage(gesture);
}

void ZebBoardGestureLayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPoint = m_lastPoint = event->position();
    m_clickDone = false;
    m_panning = false;
    // The choice is made once per press, so a tool changed during a drag does not split a stroke:
    // its moves and release still go out as pointer events.
    m_drawing = !recognizesClicks();
    if (m_drawing)
        pointerDown(boardPoint(event->position()));
    else
        m_hold.start();
}

void ZebBoardGestureLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    if (m_drawing) {
        pointerDragged(boardPoint(event->position()));
        return;
    }
    const QPointF delta = event->position() - m_lastPoint;
    if (!m_panning) {
        // Movement is |dx| + |dy| from the press: with a start distance of 10, a move of (4, 5)
        // makes 9 and may still become a click. m_lastPoint stays at the press until the pan
        // begins, so the first pan step includes this distance.
        if (m_clickDone || (event->position() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        m_hold.stop();
        if (!recognizesPanAndMagnification()) {
            m_clickDone = true; // a drag is no click
            return;
        }
        m_panning = true;
        // The pan opens at the press point with no translation; the movement so far follows in the
        // changed step below.
        m_pan = ZebBoardGesture{ZebBoardGesture::State::began, boardPoint(m_pressPoint), QPointF(), 1};
        panStep(m_pan);
        m_pan.state = ZebBoardGesture::State::changed;
    }
    m_lastPoint = event->position();
    m_pan.location = boardPoint(event->position());
    // The translation is added to, not set, because the receiver gets m_pan by reference and may
    // take out what it has used; the rest carries over to the next step.
    m_pan.translation += QPointF(delta.x(), -delta.y()); // y up
    panStep(m_pan);
}

void ZebBoardGestureLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    m_hold.stop();
    if (m_drawing) {
        pointerUp(boardPoint(event->position()));
    } else if (m_panning) {
        // The release carries the last of the movement.
        const QPointF delta = event->position() - m_lastPoint;
        m_lastPoint = event->position();
        m_pan.location = boardPoint(event->position());
        m_pan.translation += QPointF(delta.x(), -delta.y()); // y up
        m_pan.state = ZebBoardGesture::State::ended;
        m_panning = false;
        panStep(m_pan);
    } else if (!m_clickDone) {
        // The click lands where the press was, not where the pointer drifted to before the
        // release.
        click(boardPoint(m_pressPoint));
    }
    m_drawing = false;
}

void ZebBoardGestureLayer::zoomBy(double factor, QPointF at, bool finish)
{
    if (!m_zooming) {
        m_zooming = true;
        m_zoom = ZebBoardGesture{ZebBoardGesture::State::began, boardPoint(at), QPointF(), 1};
        magnificationStep(m_zoom);
        m_zoom.state = ZebBoardGesture::State::changed;
    }
    // Factors multiply over the gesture: two notches of 1.1 give 1.21, unless the receiver changes
    // the magnification in between.
    m_zoom.magnification *= factor;
    m_zoom.location = boardPoint(at);
    if (finish) {
        m_zoom.state = ZebBoardGesture::State::ended;
        m_zooming = false;
    }
    magnificationStep(m_zoom);
}

void ZebBoardGestureLayer::wheelEvent(QWheelEvent *event)
{
    // A running zoom goes on even if the recogniser is switched off meanwhile, so it can still
    // reach its end. Ignored events pass on to the parent widget.
    if (!(event->modifiers() & Qt::ControlModifier) || (!m_zooming && !recognizesPanAndMagnification())) {
        event->ignore();
        return;
    }
    // One notch (120) scales by 10 %. A run of wheel events is one gesture: steps the stage
    // skips accumulate, and the pause that ends the run delivers what is left.
    const double notches = event->angleDelta().y() / 120.0;
    event->accept();
    if (notches == 0)
        return;
    // The power keeps notches symmetric and allows fractions: 120 gives 1.1, -120 gives about
    // 0.909, and 60 gives about 1.049.
    zoomBy(std::pow(1.1, notches), event->position(), false);
    // Starting a running timer restarts it, so the gesture ends 150 ms after the last wheel step.
    m_wheelEnd.start();
}

bool ZebBoardGestureLayer::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            if (!m_zooming && !recognizesPanAndMagnification())
                return true;
            // The event's value is an increment: 0.05 becomes a factor of 1.05.
            zoomBy(1.0 + gesture->value(), gesture->position(), false);
            return true;
        case Qt::EndNativeGesture:
            if (m_zooming)
                zoomBy(1.0, gesture->position(), true);
            return true;
        case Qt::RotateNativeGesture:
            // The board has no rotation of objects by gesture: taken so it does not scroll anything.
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}
