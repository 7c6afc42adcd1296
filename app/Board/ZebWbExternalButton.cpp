/*
 * Tells clicks from drags with a small state machine of its own and reports them through two
 * callbacks. A left press arms it, enough movement turns it into a drag, and the release ends
 * either the drag or the click. The mouse handlers do not call the base class, so
 * QAbstractButton's clicked signal does not come from the mouse here.
 */
#include "Board/ZebWbExternalButton.h"

#include "Kit/ZebCursor.h"
#include "Board/ZebWbExternalButtonDelegate.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

ZebWbExternalButton::ZebWbExternalButton(const QRect &frame, QWidget *parent) : QAbstractButton(parent)
{
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ZebWbExternalButton::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ZebWbExternalButton::removeHandlers()
{
    m_onClick = nullptr;
    m_onDrag = nullptr;
    // With the press forgotten, a release that still follows is ignored and sends neither a click
    // nor an ended step.
    m_pressed = false;
    m_dragging = false;
}

void ZebWbExternalButton::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    // The picture only, scaled down to fit and centred; never enlarged.
    QSizeF size = m_image.deviceIndependentSize();
    // An 80 by 40 picture in a 20 by 20 handle becomes 20 by 10 and is drawn 5 down from the top.
    if (size.width() > width() || size.height() > height())
        size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void ZebWbExternalButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    // Global positions keep the movement right even when the handle itself is moved by the drag.
    m_pressGlobal = m_lastGlobal = event->globalPosition();
}

void ZebWbExternalButton::step(QPointF global, ZebBoardGesture::State state)
{
    m_drag.state = state;
    // m_drag is handed over by reference and kept between steps, so a translation the handler sets
    // to zero starts from zero at the next move.
    m_drag.translation += global - m_lastGlobal;
    m_lastGlobal = global;
    m_drag.location = mapFromGlobal(global);
    if (m_onDrag)
        m_onDrag(this, m_drag);
}

void ZebWbExternalButton::mouseMoveEvent(QMouseEvent *event)
{
    // Without a drag handler movement is not tracked, and a release inside the handle still counts
    // as a click however far the pointer went.
    if (!m_pressed || !m_onDrag)
        return;
    const QPointF global = event->globalPosition();
    if (!m_dragging) {
        if ((global - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return;
        // The drag starts from the press, so the first step carries all the way from it.
        m_dragging = true;
        m_drag = Drag{};
        step(global, ZebBoardGesture::State::began);
        return;
    }
    step(global, ZebBoardGesture::State::changed);
}

void ZebWbExternalButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        step(event->globalPosition(), ZebBoardGesture::State::ended);
        return;
    }
    // Letting go outside the handle cancels the click.
    if (rect().contains(event->position().toPoint()) && m_onClick)
        m_onClick(this);
}

void ZebWbExternalButton::enterEvent(QEnterEvent *event)
{
    if (m_delegate)
        m_delegate->setIsMouseInBtn(true);
    if (const auto cursor = ZebCursor::shared().forResizeHandle(m_actionType))
        setCursor(*cursor);
    QAbstractButton::enterEvent(event);
}

void ZebWbExternalButton::leaveEvent(QEvent *event)
{
    if (m_delegate)
        m_delegate->setIsMouseInBtn(false);
    QAbstractButton::leaveEvent(event);
}
