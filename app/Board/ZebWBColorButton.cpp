/*
 * Keeps three colours, for backdrop, fill and ring, which paintEvent() turns into a swatch; the
 * other methods change these colours and ask for a repaint. Fill and selection are independent, so
 * one can be refreshed without touching the other.
 */
#include "Board/ZebWBColorButton.h"

#include "Kit/ZebColors.h"

#include <QPainter>

ZebWBColorButton::ZebWBColorButton(const QRect &frame, QWidget *parent)
    : ZebSelectedToolButton(parent)
{
    setGeometry(frame);
    setupUI();
}

void ZebWBColorButton::setupUI()
{
    m_bgFill = Qt::transparent;
    m_colorFill = Qt::transparent;
    m_colorBorder = Qt::transparent;
    setText(QString());
    setFlat(true);
    setEnabled(true);
    setCursor(Qt::PointingHandCursor);
}

void ZebWBColorButton::showColor()
{
    if (const auto color = hexColor(m_colorStr)) {
        m_colorFill = *color;
        update();
    }
}

void ZebWBColorButton::updateSelectedBorder()
{
    if (selected()) {
        m_bgFill = hexColor(QStringLiteral("#516F9C")).value_or(QColor());
        m_colorBorder = Qt::white;
    } else {
        m_bgFill = Qt::transparent;
        m_colorBorder = Qt::transparent;
    }
    update();
}

void ZebWBColorButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_bgFill.alpha() > 0)
        p.fillRect(rect(), m_bgFill);
    p.setPen(m_colorBorder.alpha() > 0 ? QPen(m_colorBorder, 2) : QPen(Qt::NoPen));
    p.setBrush(m_colorFill);
    // The 2 wide pen straddles its outline, so the inset of 1 keeps the ring inside colorRect():
    // at 44 by 44 the outline runs from 4 to 40 and the ring covers 3 to 41.
    p.drawRoundedRect(colorRect().adjusted(1, 1, -1, -1), 5, 5);
}
