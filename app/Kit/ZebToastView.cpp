#include "Kit/ZebToastView.h"

#include "Shell/AppLogging.h"
#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QEasingCurve cubicBezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

// Durations under the slide time would make the key frames run backwards.
double effectiveDuration(double duration)
{
    return std::max(duration, ZebToastView::kSlideSeconds);
}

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
    m_label->adjustSize();

    // Frames inside the card, converted from bottom-left to top-left measures.
    const QSizeF size = cardSize(QSizeF(m_label->size()));
    resize(size.toSize());
    icon->setGeometry(14, int(kCardHeight - 10 - 16), 16, 16);
    m_label->move(38, int(std::lround((kCardHeight - m_label->height()) / 2)));

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(hexColor(QStringLiteral("0000006F")).value_or(Qt::transparent));
    shadow->setBlurRadius(13);
    shadow->setOffset(0, 5);
    setGraphicsEffect(shadow);
}

void ZebToastView::run(double duration)
{
    QWidget *container = parentWidget();
    const qreal containerHeight = container->height();
    const qreal x = cardX(container->width(), width());
    const auto place = [this, x, containerHeight](double t, double d) {
        const qreal yUp = cardYAt(t, d, containerHeight);
        move(int(std::lround(x)), int(std::lround(containerHeight - yUp - height())));
    };
    place(0, duration);
    show();
    raise();

    const double total = lifetime(duration);
    m_animation = new QVariantAnimation(this);
    m_animation->setObjectName(QStringLiteral("showAndHidden"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(total);
    m_animation->setDuration(int(std::lround(total * 1000)));
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [place, duration](const QVariant &t) { place(t.toDouble(), duration); });
    m_animation->start();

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
    p.setBrush(m_background);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

void showMessage(QObject *receiver, const QString &message, bool success, double duration)
{
    qCInfo(lcApp).noquote() << message;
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
