/*
 * Draws a row of page dots from two stored numbers: setting them changes nothing on screen until
 * reloadDots() rebuilds the row for a new total or updateDotColors() repaints it for a new current
 * page.
 */
#include "Replays/ZebPageControlView.h"

#include <QHBoxLayout>

namespace {
constexpr int kDotSize = 6;
const char *const kDotColorProperty = "dotColor";
} // namespace

ZebPageControlView::ZebPageControlView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageControlView"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->setAlignment(Qt::AlignCenter);
}

void ZebPageControlView::reloadDots()
{
    setVisible(m_total >= 2);
    // takeAt() gives up the layout item but leaves its widget a child of the row, so both are
    // deleted here.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    // A total of 1 still makes one dot, in the hidden row; 0 makes none.
    for (int number = 1; number <= m_total; ++number) {
        auto *dot = new QWidget(this);
        dot->setFixedSize(kDotSize, kDotSize);
        paintDot(dot, number);
        m_layout->addWidget(dot);
    }
}

void ZebPageControlView::updateDotColors()
{
    for (int number = 1; number <= m_total; ++number) {
        // Null when the total has grown since the last reloadDots().
        if (QWidget *d = dot(number))
            paintDot(d, number);
    }
}

QWidget *ZebPageControlView::dot(int number) const
{
    if (number < 1 || number > m_layout->count())
        return nullptr;
    return m_layout->itemAt(number - 1)->widget();
}

int ZebPageControlView::dotCount() const { return m_layout->count(); }

QColor ZebPageControlView::colorOf(const QWidget *dot)
{
    return dot ? dot->property(kDotColorProperty).value<QColor>() : QColor();
}

void ZebPageControlView::paintDot(QWidget *dot, int number)
{
    const QColor color = number == m_current ? currentDotColor : otherDotColor;
    // Kept as a property so that colorOf() need not parse the style sheet.
    dot->setProperty(kDotColorProperty, color);
    // Half of 6 gives a radius of 3, which makes the square a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(color.name()).arg(kDotSize / 2));
}
