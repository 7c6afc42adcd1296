#pragma once

#include <QWidget>

class QTimer;

// A small spinning indicator: an arc that turns while animating. Hidden while stopped when
// `displayedWhenStopped` is false (the default).
class ZebProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit ZebProgressIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool on);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_angle = 0;
    bool m_displayedWhenStopped = false;
};
