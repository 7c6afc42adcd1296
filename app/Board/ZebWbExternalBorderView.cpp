/*
 * Paints one rectangular outline inside the widget, turned about its centre when a rotation is
 * set; each setter only stores its value and schedules a repaint.
 */
#include "Board/ZebWbExternalBorderView.h"

#include <QPainter>
#include <QPen>

ZebWbExternalBorderView::ZebWbExternalBorderView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ZebWbExternalBorderView::setBorderColor(const std::optional<QColor> &color)
{
    m_color = color;
    update();
}

void ZebWbExternalBorderView::setBorderWidth(double width)
{
    m_width = width;
    update();
}

void ZebWbExternalBorderView::setFrameCenterRotation(double degrees)
{
    m_rotation = degrees;
    update();
}

void ZebWbExternalBorderView::paintEvent(QPaintEvent *)
{
    if (!m_color || m_width <= 0)
        return;
    QPainter painter(this);
    if (m_rotation != 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the centre and back makes the turn happen about the middle instead
        // of the top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-m_rotation); // y down on screen
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    QPen pen(*m_color, m_width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so half its width would fall outside. In a 100 by 50 view a
    // width of 4 draws the rectangle at 2, 2 with size 96 by 46.
    const double inset = m_width / 2;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
