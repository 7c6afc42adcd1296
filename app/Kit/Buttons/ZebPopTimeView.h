#pragma once

#include "Kit/Buttons/ZebPopTimeDelegate.h"
#include "Kit/DelegatePointer.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QTimer;

// Two scroll wheels, hours 00 to 23 on the left and minutes 00 to 55 in steps of 5 on the
// right, five 30-point rows high; the value in the middle row is the one chosen. Each wheel
// has two blank rows at both ends. Every 0.1 seconds the view checks whether both wheels rest;
// once they do, it snaps them to whole rows and tells the delegate the time (again on every
// further resting tick). The ticks stop when the view is hidden or destroyed.
//
// Wheel positions are given y-up, as the distance of the visible part's bottom edge from the
// bottom of the wheel's rows: with position y the middle row shows hour 23 - y / 30 and minute
// 5 x (11 - y / 30).
class ZebPopTimeView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebPopTimeView(const QRect &frame = QRect(0, 0, 140, 150), QWidget *parent = nullptr);
    ~ZebPopTimeView() override;

    int countHour() const { return m_countHour; }
    int countMinuter() const { return m_countMinuter; }
    qreal itemWidth() const { return m_itemWidth; }
    qreal itemHeight() const { return m_itemHeight; }
    bool isFirstLoading() const { return m_isFirstLoading; }
    int currentHour() const { return m_currentHour; }
    void setCurrentHour(int hour) { m_currentHour = hour; }
    int currentMinute() const { return m_currentMinute; }
    void setCurrentMinute(int minute) { m_currentMinute = minute; }
    // The delegate must be a QObject; it is forgotten when destroyed.
    template <typename T>
    void setDelegate(T *delegate)
    {
        m_delegate.set(delegate, delegate);
    }
    ZebPopTimeDelegate *delegate() const { return m_delegate.get(); }
    QScrollArea *leftScroll() const { return m_leftScroll; }
    QScrollArea *rightScroll() const { return m_rightScroll; }
    QTimer *timer() const { return m_timer; }
    qreal lastOriginY(int wheel) const { return m_lastOriginY[wheel]; }

    // Builds the wheels (positioned on the current hour and minute), the lines around the
    // middle row and starts the rest detector.
    void setupUI();
    void setupHourWheel();
    void setupMinuteWheel();
    void setupLines();
    // Snaps both wheels to whole rows and tells the delegate.
    void adjustWheels();
    // One tick of the rest detector.
    void updateVelocity();

    // A click at `viewportY` in a wheel: that row turns to the middle (and, once the wheel
    // rests, is the value chosen).
    void rowClicked(QScrollArea *wheel, int viewportY);

    // Wheel positions (y-up, see above).
    qreal originY(QScrollArea *wheel) const;
    void scrollToOriginY(QScrollArea *wheel, qreal y);

    // A position divided by the row height, rounded to whole rows (halves away from zero).
    static int rowIndex(qreal originY, qreal itemHeight);
    // The snapped time and wheel positions for the given positions.
    struct Snap {
        int hour = 0;    // as told to the delegate
        int minute = 0;  // as told to the delegate
        int currentHour = 0;
        int currentMinute = 0;
        qreal hourY = 0;
        qreal minuteY = 0;
    };
    static Snap snap(qreal hourY, qreal minuteY, qreal itemHeight);
    // Where the minute wheel rests when it opens on `minute`: the nearest of its rows.
    static int minuteRow(int minute);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *makeWheel(int rows, const std::function<QString(int)> &text, bool right);
    void applyInitialPositions();

    int m_countHour = 24;
    int m_countMinuter = 12;
    qreal m_itemWidth = 70;
    qreal m_itemHeight = 30;
    bool m_isFirstLoading = true;
    bool m_initialPending = false;
    int m_currentHour = 0;
    int m_currentMinute = 0;
    DelegatePointer<ZebPopTimeDelegate> m_delegate;
    QScrollArea *m_leftScroll = nullptr;
    QScrollArea *m_rightScroll = nullptr;
    QTimer *m_timer = nullptr;
    qreal m_scrollViewVelocity[2] = {-1, -1};
    qreal m_lastOriginY[2] = {-1, -1};
    // The press of a possible click on a wheel (a click moves at most kClickSlop points).
    static constexpr int kClickSlop = 4;
    QPoint m_pressPos;
    QPointer<QScrollArea> m_pressWheel;
};
