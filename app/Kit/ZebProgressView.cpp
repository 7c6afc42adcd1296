/*
 * Shows a value as a coloured child widget covering the left part of the view. A new value is
 * turned into a stored fraction, and layoutBar makes that fraction the child's width, again after
 * each resize. Parent and child share one colour field.
 */
#include "Kit/ZebProgressView.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

class TintView : public QWidget
{
public:
    TintView(QWidget *parent, const QColor *color)
        : QWidget(parent)
        , m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), *m_color); }

private:
    // Not owned: it points at the parent's field, so a colour change needs only a repaint.
    const QColor *m_color;
};

} // namespace

ZebProgressView::ZebProgressView(QWidget *parent)
    : QWidget(parent)
    , m_progressColor(palette().color(QPalette::Highlight))
{
    setupUI();
}

double ZebProgressView::barFraction(double value, double minValue, double maxValue)
{
    const double range = maxValue - minValue;
    // The negated test also refuses a NaN range, along with empty and reversed ones. In 0 to 100,
    // 25 gives 0.25 and 150 is held at 1.
    if (!(range > 0) || !std::isfinite(value))
        return 0;
    return std::clamp((value - minValue) / range, 0.0, 1.0);
}

void ZebProgressView::setupUI()
{
    m_tintView = new TintView(this, &m_progressColor);
    layoutBar();
}

void ZebProgressView::setProgressColor(const QColor &color)
{
    if (color == m_progressColor)
        return;
    m_progressColor = color;
    update();
    m_tintView->update();
}

void ZebProgressView::setDoubleValue(double value)
{
    if (value == m_doubleValue)
        return;
    m_doubleValue = value;
    m_fraction = barFraction(m_doubleValue, m_minValue, m_maxValue);
    layoutBar();
}

void ZebProgressView::setMinValue(double value)
{
    if (value == m_minValue)
        return;
    m_minValue = value;
    update();
}

void ZebProgressView::setMaxValue(double value)
{
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    update();
}

void ZebProgressView::layoutBar()
{
    // Rounded to whole pixels: 0.25 of a width of 150 is 37.5, which becomes 38.
    m_tintView->setGeometry(0, 0, int(std::lround(m_fraction * width())), height());
}

void ZebProgressView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}
