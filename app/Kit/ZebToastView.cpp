/*
 * Shows a message as a card that slides down from the top of a window, waits and slides back.
 * showMessage queues the work to the GUI thread, where the container is found and the toast built
 * and run. An animation feeds elapsed seconds to cardYAt, whose bottom-up height is converted to a
 * widget position, and a timer of the same length removes the toast. The widget is larger than the
 * card by the shadow's margins, so sizes and positions must account for them.
 */
#include "Kit/ZebToastView.h"

#include "Shell/AppLogging.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"

#include <QApplication>
#include <QEasingCurve>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Takes the two inner control points of a timing curve; the ends are fixed at (0,0) and (1,1).
QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

// Durations under the slide time would make the key frames run backwards.
double effectiveDuration(double duration)
{
    // A duration of 0.1 becomes 0.25, so the slide back starts just as the slide down ends.
    return std::max(duration, ZebToastView::kSlideSeconds);
}

// In a main window the toast goes into the central widget, clear of menu and tool bars; other
// windows are used whole.
QWidget *contentViewOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window); main && main->centralWidget())
        return main->centralWidget();
    return window;
}

QWidget *containerFor(QObject *receiver)
{
    if (!receiver)
        return nullptr;
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return contentViewOf(widget->window());
    // A window controller: an object that names its window.
    if (auto *window = receiver->property("window").value<QWidget *>())
        return contentViewOf(window->window());
    return nullptr;
}

} // namespace

// The duration covers the slide down and the stay, but not the slide back. With a duration of 2
// and a height of 600, the edge is at 544 from 0.25 to 2 seconds and is back at 600 at 2.25.
qreal ZebToastView::cardYAt(double t, double duration, qreal containerHeight)
{
    const double d = effectiveDuration(duration);
    const double total = d + kSlideSeconds;
    static const QEasingCurve easeIn = cubicBezier(0.42, 0, 1, 1);
    static const QEasingCurve easeOut = cubicBezier(0, 0, 0.58, 1);
    qreal down = 0;
    if (t <= 0 || t >= total)
        down = 0;
    else if (t < kSlideSeconds)
        down = kSlide * easeIn.valueForProgress(t / kSlideSeconds);
    else if (t <= d)
        down = kSlide;
    else
        down = kSlide * (1 - easeOut.valueForProgress((t - d) / kSlideSeconds));
    return containerHeight - down;
}

double ZebToastView::lifetime(double duration)
{
    return effectiveDuration(duration) + kSlideSeconds;
}

ZebToastView::ZebToastView(const QString &message, bool success, QWidget *container)
    : QWidget(container)
    , m_success(success)
{
    setObjectName(QStringLiteral("ZebToastView"));
    // Clicks reach the widgets beneath the card and its shadow.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_background = hexColor(success ? QStringLiteral("effff5") : QStringLiteral("ffefef")).value_or(Qt::transparent);

    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(assetImage(success ? QStringLiteral("M-success") : QStringLiteral("M-fail"))));
    icon->setScaledContents(true);

    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(message);
    if (const auto color = hexColor(success ? QStringLiteral("0DC854") : QStringLiteral("FC333F"))) {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, *color);
        m_label->setPalette(pal);
    }
    // The label must have its final size before cardSize reads it: a label 100 wide gives a card
    // 162 wide.
    m_label->adjustSize();

    // Frames inside the card, converted from bottom-left to top-left measures; the card sits
    // inside the shadow's margins.
    const QMargins m = shadowMargins();
    const QSizeF size = cardSize(QSizeF(m_label->size()));
    resize(size.toSize().grownBy(m));
    // The icon stands 10 above the card's lower edge and is 16 high, so its top is 36 - 10 - 16 =
    // 10 below the card's top.
    icon->setGeometry(m.left() + 14, m.top() + int(kCardHeight - 10 - 16), 16, 16);
    m_label->move(m.left() + 38, m.top() + int(std::lround((kCardHeight - m_label->height()) / 2)));
}

void ZebToastView::run(double duration)
{
    QWidget *container = parentWidget();
    const qreal containerHeight = container->height();
    const QMargins m = shadowMargins();
    const qreal cardWidth = width() - m.left() - m.right();
    const qreal x = cardX(container->width(), cardWidth);
    const auto place = [this, x, m, containerHeight](double t, double d) {
        const qreal yUp = cardYAt(t, d, containerHeight);
        // Flips the bottom-up height to y-down: with a height of 600 and yUp at 544, the card's
        // top is at 20. At rest it is at -36, where the toast is hidden.
        const int cardTop = int(std::lround(containerHeight - yUp - kCardHeight));
        move(int(std::lround(x)) - m.left(), cardTop - m.top());
        // A card above the edge shows nothing, not even its shadow below the edge.
        setVisible(cardTop + kCardHeight > 0);
    };
    place(0, duration);
    raise();

    const double total = lifetime(duration);
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("showAndHidden"));
    m_animation->setStartValue(0.0);
    // The animated value is the elapsed time in seconds and runs evenly; the easing happens in
    // cardYAt.
    m_animation->setEndValue(total);
    m_animation->setDuration(int(std::lround(total * 1000)));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [place, duration](const QVariant &t) { place(t.toDouble(), duration); });
    m_animation->start();

    // With the toast as context, the call is dropped if the container destroys the toast first.
    // Detaching it takes it out of the container at once, while deletion waits for the event loop.
    QTimer::singleShot(int(std::lround(total * 1000)), this, [this] {
        hide();
        setParent(nullptr);
        deleteLater();
    });
}

void ZebToastView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    // The shadow: layers that grow and fade around the card, moved down a little; together
    // they darken most next to the card.
    const QRectF shade = card.translated(0, kShadowOffsetY);
    // Goes from the widest, faintest layer inwards: alpha is about 0.0002 at 13 and 0.039 at 1.
    // The widest reaches 8 above the card and 18 below it, exactly the margins.
    for (int i = kShadowBlur; i >= 1; --i) {
        QColor c(0, 0, 0);
        const double fall = 1.0 - double(i) / (kShadowBlur + 1);
        c.setAlphaF(0.045 * fall * fall);
        p.setBrush(c);
        p.drawRoundedRect(shade.adjusted(-i, -i, i, i), 4 + i, 4 + i);
    }
    p.setBrush(m_background);
    p.drawRoundedRect(card, 4, 4);
}

void showMessage(QObject *receiver, const QString &message, bool success, double duration)
{
    qCInfo(lcApp).noquote() << message;
    // The receiver may be destroyed before the queued call runs; the pointer then reads null and
    // no toast appears.
    QPointer<QObject> target(receiver);
    QMetaObject::invokeMethod(
        qApp,
        [target, message, success, duration] {
            QWidget *container = containerFor(target.data());
            if (!container)
                return;
            auto *toast = new ZebToastView(message, success, container);
            toast->run(duration);
        },
        Qt::QueuedConnection);
}
