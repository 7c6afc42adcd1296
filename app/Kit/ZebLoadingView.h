#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <optional>

class QAbstractAnimation;
class QLabel;

// A loading overlay: a ring of eight circles that grow and shrink one after another, with
// an optional status text under the ring. It is laid over a view by showLoading() and
// hidden, not removed, by hideLoading(), so the next showLoading() reuses it. Starting and
// stopping may be asked from any thread; the work runs on the GUI thread in call order.
class ZebLoadingView : public QWidget
{
    Q_OBJECT
public:
    // The ring's size is fixed by the frame the overlay is made with: views smaller than
    // 60 points in one direction get a smaller ring.
    explicit ZebLoadingView(const QRect &frame, QWidget *parent = nullptr);

    void startLoading(const std::optional<QString> &text, const QColor &color, const QColor &backgroundColor);
    void stopLoading();

    qreal bigRadius() const { return m_bigRadius; }
    qreal circleViewRadius() const { return m_circleViewRadius; }
    QSize circleViewSize() const { return m_circleViewSize; }
    const QList<QWidget *> &circleViews() const { return m_circleViews; }
    int circleViewNum() const { return m_circleViewNum; }
    QWidget *circleBgView() const { return m_circleBgView; }
    QLabel *statusLabel() const { return m_statusLabel; }
    bool isAnimating() const { return m_isAnimating; }
    // The colour of the circles, or none before they exist.
    std::optional<QColor> circleColor() const;

    // Ring radius and circle radius for a frame of that size.
    struct Radii {
        qreal bigRadius;
        qreal circleViewRadius;
    };
    static Radii radiiForFrame(const QSizeF &frame);
    // Frame of circle i inside a container of size (w, h), measured from the bottom-left corner.
    static QRectF circleFrameYUp(int index, qreal w, qreal h, qreal bigRadius, qreal radius);
    // Scale (0 to 1) of circle i at `ms` milliseconds after the pulsing began.
    static qreal circleScaleAt(qint64 ms, int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyCircleColor(const QColor &color);
    void placeCircles();
    void layoutInParent();
    void updateCircleScales(qint64 ms);

    qreal m_bigRadius = 0;
    QSize m_circleViewSize;
    qreal m_circleViewRadius = 0;
    QList<QWidget *> m_circleViews;
    int m_circleViewNum = 8;
    QWidget *m_circleBgView = nullptr;
    QLabel *m_statusLabel = nullptr;
    bool m_isAnimating = false;
    QColor m_backgroundColor = Qt::transparent;
    QAbstractAnimation *m_pulse = nullptr;
};

// Shows the loading overlay centred on `view` (reusing one that is already there): circles
// of `color`, `backgroundColor` behind them, `text` under the ring when it has characters.
void showLoading(QWidget *view, const std::optional<QString> &text, const QColor &color,
                 const QColor &backgroundColor);

// Stops and hides every loading overlay among the view's direct children.
void hideLoading(QWidget *view);
