/*
 * Draws a grey three-quarter arc and turns it with a repeating timer: each tick moves the start
 * angle and asks for a repaint. The timer also serves as the running state, and with the
 * displayed-when-stopped flag it decides whether the widget is visible.
 */
#include "Kit/ZebProgressIndicator.h"

#include <QPainter>
#include <QTimer>

ZebProgressIndicator::ZebProgressIndicator(QWidget *parent)
    : QWidget(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(40);
    // Twelve steps of 30 degrees make one turn, so a turn takes about 480 ms.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setVisible(m_displayedWhenStopped);
}

void ZebProgressIndicator::startAnimation()
{
    m_timer->start();
    show();
}

void ZebProgressIndicator::stopAnimation()
{
    m_timer->stop();
    if (!m_displayedWhenStopped)
        hide();
    update();
}

bool ZebProgressIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void ZebProgressIndicator::setDisplayedWhenStopped(bool on)
{
    m_displayedWhenStopped = on;
    if (!isAnimating())
        setVisible(on);
}

void ZebProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 16x16 the side is 14 and the pen 1.75 wide, so its outer half fits the 1-pixel margin.
    const int side = std::min(width(), height()) - 2;
    if (side <= 0)
        return;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(QColor(0x90, 0x93, 0x99));
    pen.setWidthF(std::max(1.5, side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt angles are in 1/16 degree, counter-clockwise; turning clockwise means going down.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}
