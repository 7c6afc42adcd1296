/*
 * Paints a button from a shared dot colour, picture, text and frame colour, drawn in that order
 * when set. The show methods choose the content by rewriting this state, and
 * updateSelectedBorder() sets the frame from the selection. Because showFontSize() and showImage()
 * clear the frame, a selected button needs updateSelectedBorder() after them.
 */
#include "Board/ZebWBControlButton.h"

#include "Kit/ZebColors.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor &markBlue()
{
    static const QColor c = hexColor(QStringLiteral("#516F9C")).value_or(QColor());
    return c;
}

const QColor &titleGrey()
{
    static const QColor c = hexColor(QStringLiteral("#343434")).value_or(QColor());
    return c;
}

} // namespace

ZebWBControlButton::ZebWBControlButton(const QRect &frame, QWidget *parent)
    : ZebSelectedToolButton(parent)
{
    // The geometry must be set first, since setupUI() takes the initial dot rectangle from rect().
    setGeometry(frame);
    setupUI();
}

void ZebWBControlButton::setupUI()
{
    m_dotRect = QRectF(rect());
    m_dotColor = Qt::transparent;
    m_bgBorderColor = Qt::transparent;
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(17);
    setFont(f);
    setText(QString());
    setFlat(true);
    setEnabled(true);
    setCursor(Qt::PointingHandCursor);
}

void ZebWBControlButton::showLineWidth()
{
    // Centres the dot: a width of 4 on a 44 by 44 button gives a 4 by 4 square at (20, 20).
    m_dotRect = QRectF((width() - m_lineWidth) / 2, (height() - m_lineWidth) / 2, m_lineWidth, m_lineWidth);
    m_dotColor = markBlue();
    m_shownImage = QImage();
    setText(QString());
    update();
}

void ZebWBControlButton::showFontSize()
{
    m_bgBorderColor = Qt::transparent;
    m_dotColor = Qt::transparent;
    // Whole points only, cut towards zero.
    const double whole = std::trunc(m_fontSize);
    // 24.9 shows as 24; infinity and NaN give an empty text, because converting them to an integer
    // is undefined.
    setText(std::isfinite(whole) ? QString::number(qint64(whole)) : QString());
    update();
}

void ZebWBControlButton::showImage()
{
    m_bgBorderColor = Qt::transparent;
    // With no picture set, the dot, text and earlier picture stay, though the frame is already
    // cleared.
    if (m_bgImage) {
        m_dotColor = Qt::transparent;
        m_shownImage = *m_bgImage;
        setText(QString());
    }
    update();
}

void ZebWBControlButton::updateSelectedBorder()
{
    m_bgBorderColor = selected() ? markBlue() : QColor(Qt::transparent);
    update();
}

void ZebWBControlButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_dotColor.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_dotColor);
        p.drawEllipse(m_dotRect);
    }
    if (!m_shownImage.isNull()) {
        // Shrinks to fit bgRect() in proportion but never enlarges: in a 38 by 38 area a 76 by 38
        // picture becomes 38 by 19, while a 20 by 20 one keeps its size.
        const QSizeF size = QSizeF(m_shownImage.deviceIndependentSize()).scaled(bgRect().size(), Qt::KeepAspectRatio)
                                .boundedTo(m_shownImage.deviceIndependentSize());
        const QRectF target(QPointF(width() - size.width(), height() - size.height()) / 2, size);
        p.drawImage(target, m_shownImage);
    }
    if (!text().isEmpty()) {
        p.setPen(titleGrey());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    if (m_bgBorderColor.alpha() > 0) {
        p.setPen(QPen(m_bgBorderColor, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bgRect().adjusted(1, 1, -1, -1), 5, 5);
    }
}
