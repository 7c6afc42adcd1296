#pragma once

#include <QColor>
#include <QWidget>

// A flat progress bar: a coloured bar from the left edge whose width is the value's share
// of the range, (value − minimum) ÷ (maximum − minimum), kept between empty and full. The
// bar follows changes of `doubleValue`; a new range shows at the next value.
class ZebProgressView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor)
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
public:
    explicit ZebProgressView(QWidget *parent = nullptr);

    QColor progressColor() const { return m_progressColor; }
    void setProgressColor(const QColor &color);
    double doubleValue() const { return m_doubleValue; }
    void setDoubleValue(double value);
    double minValue() const { return m_minValue; }
    void setMinValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value);
    QWidget *tintView() const { return m_tintView; }

    // The bar's share of the view's width for a value in a range; 0 for an empty range.
    static double barFraction(double value, double minValue, double maxValue);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void layoutBar();

    QColor m_progressColor;
    double m_doubleValue = 0;
    double m_minValue = 0;
    double m_maxValue = 100;
    double m_fraction = 0;
    QWidget *m_tintView = nullptr;
};
