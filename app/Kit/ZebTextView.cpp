/*
 * Adds a placeholder and a key-press filter to a plain-text editor. The setters store the
 * placeholder's text, font and colour and repaint; the font and colour set here do not affect
 * typed text.
 */
#include "Kit/ZebTextView.h"

#include <QApplication>
#include <QPainter>

ZebTextView::ZebTextView(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void ZebTextView::setZebFont(const std::optional<QFont> &font)
{
    m_zebFont = font;
    // Text is painted on the viewport, so that is the widget to refresh.
    viewport()->update();
}

void ZebTextView::setZebTextColor(const std::optional<QColor> &color)
{
    m_zebTextColor = color;
    viewport()->update();
}

void ZebTextView::setPlaceholderString(const QString &text)
{
    m_placeholderString = text;
    viewport()->update();
}

QColor ZebTextView::placeholderColor(const std::optional<QColor> &textColor)
{
    if (!textColor || !textColor->isValid())
        return QColor(Qt::lightGray);
    const QColor rgb = textColor->toRgb();
    // An alpha of 0.6 becomes 0.2.
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() / 3.0f);
}

void ZebTextView::keyPressEvent(QKeyEvent *event)
{
    filterKey(m_keyFilter, event, [this](QKeyEvent *e) { QPlainTextEdit::keyPressEvent(e); });
}

void ZebTextView::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (!document()->isEmpty() || m_placeholderString.isEmpty())
        return;
    // Opened after the base class has painted, and on the viewport, because a scroll area's paint
    // events belong to that widget.
    QPainter p(viewport());
    p.setFont(m_zebFont.value_or(font()));
    p.setPen(placeholderColor(m_zebTextColor));
    const QRect area = viewport()->rect().adjusted(5, 0, 0, 0);
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholderString);
}
