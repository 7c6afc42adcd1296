/*
 * Draws a row as a plain filled rectangle with a child label on top for the title. Entering and
 * leaving swap the fill and text colours, and the selection flag decides which fill comes back on
 * leaving.
 */
#include "Kit/Buttons/ZebPopupMenuButton.h"

#include <QLabel>
#include <QPainter>

ZebPopupMenuButton::ZebPopupMenuButton(const QRect &frame, QWidget *parent) : QPushButton(parent)
{
    // The row is still hidden here, so resizeEvent, which needs the label, comes only when the row
    // is shown.
    setGeometry(frame);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    m_label = new QLabel(QString(), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets presses on the text reach the button beneath.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = m_label->font();
    font.setPixelSize(14);
    m_label->setFont(font);
    setTextColor(black);
}

void ZebPopupMenuButton::setSelected(bool selected)
{
    // Stores the flag without repainting; the fill changes with setBackgroundColor or when the
    // pointer next leaves the row.
    m_selected = selected;
}

QString ZebPopupMenuButton::title() const
{
    return m_label->text();
}

void ZebPopupMenuButton::setTitle(const QString &title)
{
    setText(QString());
    m_label->setText(title);
}

void ZebPopupMenuButton::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void ZebPopupMenuButton::setTextColor(const QColor &color)
{
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, color);
    m_label->setPalette(pal);
}

void ZebPopupMenuButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    setBackgroundColor(blue);
    setTextColor(white);
}

void ZebPopupMenuButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setBackgroundColor(m_selected ? gray : white);
    setTextColor(black);
}

void ZebPopupMenuButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // From 9 points in to 9 points beyond the right edge, centred vertically.
    const int lh = m_label->sizeHint().height();
    // In a row 30 high, a label 17 high gets y = 13 / 2 = 6, rounded down.
    m_label->setGeometry(9, (height() - lh) / 2, width(), lh);
}

void ZebPopupMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
}
