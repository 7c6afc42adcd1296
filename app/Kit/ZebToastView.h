#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// The card of one toast: a rounded card with a success or failure icon and one line of text,
// casting a soft shadow. It slides down from above the container's top edge, stays, slides
// back up and removes itself; nothing else keeps it. The widget holds the card and its shadow,
// so that everything the toast paints lies inside it and goes when it goes; while the card is
// above the edge (before and after the slides) the toast is hidden, shadow and all.
class ZebToastView : public QWidget
{
    Q_OBJECT
public:
    ZebToastView(const QString &message, bool success, QWidget *container);

    // Places the card above the container and starts its run of `duration` seconds.
    void run(double duration);

    QVariantAnimation *animation() const { return m_animation; }
    QLabel *textLabel() const { return m_label; }
    bool success() const { return m_success; }
    // The card, in the container's coordinates (the widget adds the shadow's margins).
    QRect cardGeometry() const { return geometry().marginsRemoved(shadowMargins()); }

    // Geometry, measured from the bottom-left corner of the container (y grows upwards).
    static constexpr qreal kCardHeight = 36;
    static constexpr qreal kSlide = 56;
    static constexpr double kSlideSeconds = 0.25;
    static constexpr int kShadowBlur = 13;
    static constexpr int kShadowOffsetY = 5;
    static constexpr QMargins shadowMargins()
    {
        return {kShadowBlur, kShadowBlur - kShadowOffsetY, kShadowBlur, kShadowBlur + kShadowOffsetY};
    }
    static QSizeF cardSize(const QSizeF &labelSize) { return {labelSize.width() + 38 + 24, kCardHeight}; }
    static qreal cardX(qreal containerWidth, qreal cardWidth) { return (containerWidth - cardWidth) * 0.5; }
    // The card's lower edge at `t` seconds into a toast shown for `duration` seconds.
    static qreal cardYAt(double t, double duration, qreal containerHeight);
    // How long the toast lives before it is removed.
    static double lifetime(double duration);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_success;
    QColor m_background;
    QLabel *m_label = nullptr;
    QVariantAnimation *m_animation = nullptr;
};

// The toast: logs `message`, then shows it for `duration` seconds at the top of the content
// area of the window that holds `receiver` (a widget or screen; a window; or a window
// controller, that is any object with a "window" property holding a widget). `success`
// picks the success or failure look. Callable from any thread; the view work runs on the
// GUI thread in call order. A receiver without a window shows nothing.
void showMessage(QObject *receiver, const QString &message, bool success, double duration);
