#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;

// A row of page dots, centred: `total` dots of 6 × 6 points, the `current` one (counted
// from 1) darker than the others. With fewer than two dots the row hides itself.
class ZebPageControlView : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor currentDotColor{0x91, 0x91, 0x91};
    static inline const QColor otherDotColor{0xd9, 0xd9, 0xd9};

    explicit ZebPageControlView(QWidget *parent = nullptr);

    int total() const { return m_total; }
    void setTotal(int total) { m_total = total; }
    int current() const { return m_current; }
    void setCurrent(int current) { m_current = current; }

    // Rebuilds the dots from `total` and `current` (hidden below two dots).
    void reloadDots();
    // Recolours the dots after `current` changed.
    void updateDotColors();

    // The dot of that number (from 1), or null.
    QWidget *dot(int number) const;
    int dotCount() const;
    static QColor colorOf(const QWidget *dot);

private:
    void paintDot(QWidget *dot, int number);

    int m_total = 1;
    int m_current = 1;
    QHBoxLayout *m_layout = nullptr;
};
