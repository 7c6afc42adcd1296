#pragma once

#include "Kit/XibNSView.h"

#include <QPointer>

class QLabel;

// The overlay the live window lays over the whiteboard: in pause mode a dark rounded panel
// with the pause image, the pause text, a clock image and the remaining pause time; in
// count-down mode only a round badge with "3", "2", "1" (or dots) on a clear background. The
// live session shows it, hides it and fills its texts; the view only switches modes.
class ZebWBLivePauseView : public XibNSView
{
    Q_OBJECT
public:
    explicit ZebWBLivePauseView(QWidget *parent = nullptr);

    // Shows the view in count-down mode.
    void showCountDown();
    // Shows the view in pause mode.
    void showPause();
    // True while in pause mode (its dark background is drawn).
    bool isPauseMode() const { return m_pauseMode; }

    // The remaining pause time as the clock shows it, "HH:MM:SS" (negative counts as 0).
    static QString timeText(qint64 seconds);

    QWidget *pauseBgView() const { return m_pauseBgView; }
    QLabel *pauseImageView() const { return m_pauseImageView; }
    QLabel *pauseLabel() const { return m_pauseLabel; }
    QLabel *clockImageView() const { return m_clockImageView; }
    QLabel *timeLabel() const { return m_timeLabel; }
    QWidget *countDownBgView() const { return m_countDownBgView; }
    QLabel *countDownLabel() const { return m_countDownLabel; }

    void loadXib(const QString &name) override;

protected:
    QWidget *makeXibContent(const QString &name) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_pauseBgView;
    QPointer<QLabel> m_pauseImageView;
    QPointer<QLabel> m_pauseLabel;
    QPointer<QLabel> m_clockImageView;
    QPointer<QLabel> m_timeLabel;
    QPointer<QWidget> m_countDownBgView;
    QPointer<QLabel> m_countDownLabel;
    bool m_pauseMode = true;
};
