/*
 * Shows a pulsing ring of circles, with optional text below it, centred over a parent widget.
 * showLoading finds or creates the view's overlay and starts it; hideLoading stops it but keeps it
 * for the next start. These calls are queued, so nothing changes until the event loop of the
 * widget's thread runs them. While running, a single animation clock sends its time through
 * circleScaleAt to each circle. The overlay follows its parent's size through an event filter that
 * showLoading installs, not the constructor.
 */
#include "Kit/ZebLoadingView.h"

#include "Kit/ZebColors.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal kMaxLabelWidth = 200;

// One circle of the ring, drawn scaled about its centre.
class CircleView : public QWidget
{
public:
    explicit CircleView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color() const { return m_color; }
    void setColor(const QColor &c)
    {
        m_color = c;
        update();
    }
    void setScale(qreal s)
    {
        // Circles still waiting for their turn get 0 on tick after tick, so an unchanged scale
        // skips the repaint.
        if (s == m_scale)
            return;
        m_scale = s;
        update();
    }
    qreal scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_scale <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const QRectF r = QRectF(rect());
        const qreal w = r.width() * m_scale;
        const qreal h = r.height() * m_scale;
        p.drawEllipse(QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h));
    }

private:
    QColor m_color = Qt::transparent;
    qreal m_scale = 1;
};

// Drives the pulsing of all circles from one clock; runs until stopped.
class PulseAnimation : public QAbstractAnimation
{
public:
    PulseAnimation(QObject *parent, std::function<void(qint64)> update)
        : QAbstractAnimation(parent)
        , m_update(std::move(update))
    {
    }
    // -1 means no defined end: the time keeps growing until stop(), and circleScaleAt wraps it
    // into pulses.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int ms) override { m_update(ms); }

private:
    std::function<void(qint64)> m_update;
};

} // namespace

// The two radii add up to r0, so the ring fits the smaller side of the frame. A 40 x 100 frame
// gives r0 = 20, a big radius of about 15.8 and circles of about 4.2. From 60 upwards r0 stays at
// 30.
ZebLoadingView::Radii ZebLoadingView::radiiForFrame(const QSizeF &frame)
{
    const qreal smaller = std::min(frame.width(), frame.height());
    const qreal r0 = smaller < 60 ? smaller / 2 : 30;
    const qreal big = r0 / 4.75 * 3.75;
    return {big, big / 15 * 4};
}

// Circles sit 45 degrees apart, index 0 at the right and index 2 at the top, with y growing
// upwards; placeCircles flips this for the widget.
QRectF ZebLoadingView::circleFrameYUp(int index, qreal w, qreal h, qreal bigRadius, qreal radius)
{
    const qreal angle = index * (std::numbers::pi / 4);
    return QRectF(w / 2 + bigRadius * std::cos(angle) - radius, h / 2 + bigRadius * std::sin(angle) - radius,
                  2 * radius, 2 * radius);
}

qreal ZebLoadingView::circleScaleAt(qint64 ms, int index)
{
    // Each circle starts 0.14 s after the previous one, grows for 0.6 s and shrinks for 0.6 s.
    const double t = ms / 1000.0 - index * 0.14;
    // Before a circle's turn t is negative and fmod would keep that sign, so the scale is held at
    // 0, which paints nothing.
    if (t <= 0)
        return 0;
    // For index 1 at 440 ms, t and phase are 0.3, u is 0.5 and the scale 0.5; at 1040 ms phase is
    // 0.9 and the shrinking half gives 0.5 again.
    const double phase = std::fmod(t, 1.2);
    const double u = phase < 0.6 ? phase / 0.6 : (1.2 - phase) / 0.6;
    return u * u * (3 - 2 * u); // ease in and out
}

ZebLoadingView::ZebLoadingView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // The radii are fixed here from the first frame; later layouts move the ring but do not
    // rescale it.
    const Radii radii = radiiForFrame(QSizeF(frame.size()));
    m_bigRadius = radii.bigRadius;
    m_circleViewRadius = radii.circleViewRadius;
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);

    m_circleBgView = new QWidget(this);
    m_circleBgView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves 8 pixels around the circles: with the largest radii, 2 * (30 + 8) = 76.
    const int side = int(std::lround(2 * (m_bigRadius + m_circleViewRadius + 8)));
    m_circleBgView->resize(side, side);
    m_circleBgView->installEventFilter(this);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_statusLabel->setWordWrap(true);
    QFont f = m_statusLabel->font();
    f.setPixelSize(14);
    m_statusLabel->setFont(f);
    QPalette pal = m_statusLabel->palette();
    pal.setColor(QPalette::WindowText, themeColor());
    m_statusLabel->setPalette(pal);

    m_pulse = new PulseAnimation(this, [this](qint64 ms) { updateCircleScales(ms); });
    hide();
}

std::optional<QColor> ZebLoadingView::circleColor() const
{
    if (m_circleViews.isEmpty())
        return std::nullopt;
    return static_cast<const CircleView *>(m_circleViews.first())->color();
}

void ZebLoadingView::startLoading(const std::optional<QString> &text, const QColor &color,
                                  const QColor &backgroundColor)
{
    QMetaObject::invokeMethod(
        this,
        [this, text, color, backgroundColor] {
            // A start while already running changes only the text and background, so the pulse
            // does not jump back and the circles keep their colour.
            if (!m_isAnimating) {
                applyCircleColor(color);
                m_isAnimating = true;
                // Clears the scales left over from the previous stop before the overlay is shown
                // again.
                for (QWidget *c : std::as_const(m_circleViews))
                    static_cast<CircleView *>(c)->setScale(0);
                m_pulse->start();
                layoutInParent();
                show();
                raise();
            }
            if (text && !text->isEmpty()) {
                m_statusLabel->setText(*text);
                m_statusLabel->show();
            } else {
                m_statusLabel->hide();
            }
            // The text may have changed since the layout above, and it decides the side of the
            // overlay.
            layoutInParent();
            m_backgroundColor = backgroundColor;
            update();
        },
        Qt::QueuedConnection);
}

void ZebLoadingView::stopLoading()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_isAnimating)
                m_pulse->stop();
            hide();
            // Lets the next start apply its colour and restart the clock.
            m_isAnimating = false;
        },
        Qt::QueuedConnection);
}

void ZebLoadingView::applyCircleColor(const QColor &color)
{
    // Circles are made once, on the first start with a parent; later starts only recolour them.
    // The recorded size lets eventFilter tell a real change from one already handled.
    if (parentWidget() && m_circleViews.isEmpty()) {
        m_circleViewSize = m_circleBgView->size();
        for (int i = 0; i < m_circleViewNum; ++i) {
            auto *circle = new CircleView(m_circleBgView);
            circle->setColor(color);
            circle->show();
            m_circleViews.append(circle);
        }
        placeCircles();
        return;
    }
    for (QWidget *c : std::as_const(m_circleViews))
        static_cast<CircleView *>(c)->setColor(color);
}

void ZebLoadingView::placeCircles()
{
    const qreal w = m_circleBgView->width();
    const qreal h = m_circleBgView->height();
    for (int i = 0; i < m_circleViews.size(); ++i) {
        const QRectF up = circleFrameYUp(i, w, h, m_bigRadius, m_circleViewRadius);
        // Flips to y growing downwards: in a ring 76 high, a circle 12 high at y 56 lands at 76 -
        // 56 - 12 = 8.
        const QRectF down(up.x(), h - up.y() - up.height(), up.width(), up.height());
        m_circleViews.at(i)->setGeometry(down.toAlignedRect());
    }
}

void ZebLoadingView::updateCircleScales(qint64 ms)
{
    for (int i = 0; i < m_circleViews.size(); ++i)
        static_cast<CircleView *>(m_circleViews.at(i))->setScale(circleScaleAt(ms, i));
}

void ZebLoadingView::layoutInParent()
{
    QWidget *parent = parentWidget();
    const int ring = m_circleBgView->width();
    // The label's width is its text's, at most 200 points; the overlay is square, the ring in
    // its middle and the label from 4 points under the ring down to the bottom edge.
    const QFontMetrics fm(m_statusLabel->font());
    const int textWidth = std::min(int(kMaxLabelWidth), fm.horizontalAdvance(m_statusLabel->text()) + 2);
    const int labelHeight = m_statusLabel->heightForWidth(std::max(textWidth, 1));
    // The label's height counts twice because the ring is centred and needs equal room above. With
    // a ring of 76, a label 17 high and short text, the side is 76 + 34 + 8 = 118, the label
    // starts at 101 and exactly 17 remain.
    const int side = std::max(textWidth, ring + 2 * std::max(labelHeight, fm.height()) + 8);
    if (parent)
        setGeometry((parent->width() - side) / 2, (parent->height() - side) / 2, side, side);
    else
        resize(side, side);
    m_circleBgView->move((side - ring) / 2, (side - ring) / 2);
    const int labelTop = (side + ring) / 2 + 4;
    m_statusLabel->setGeometry((side - textWidth) / 2, labelTop, textWidth, side - labelTop);
}

bool ZebLoadingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_circleBgView && event->type() == QEvent::Resize) {
        QPointer<ZebLoadingView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // Several resizes may queue several calls; the first to run records the final size
                // and the rest find nothing to do.
                if (!self || self->m_circleBgView->size() == self->m_circleViewSize)
                    return;
                self->m_circleViewSize = self->m_circleBgView->size();
                self->placeCircles();
            },
            Qt::QueuedConnection);
    } else if (watched == parentWidget() && event->type() == QEvent::Resize) {
        layoutInParent();
    }
    // Resizes are only observed here, so the watched widget still handles them itself.
    return QWidget::eventFilter(watched, event);
}

void ZebLoadingView::paintEvent(QPaintEvent *)
{
    if (m_backgroundColor.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_backgroundColor);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

void showLoading(QWidget *view, const std::optional<QString> &text, const QColor &color,
                 const QColor &backgroundColor)
{
    if (!view)
        return;
    QMetaObject::invokeMethod(
        view,
        [view, text, color, backgroundColor] {
            ZebLoadingView *loading = view->findChild<ZebLoadingView *>(QString(), Qt::FindDirectChildrenOnly);
            if (!loading) {
                // Only the size of this geometry lasts, through the radii; layoutInParent sets the
                // position before the overlay is shown.
                loading = new ZebLoadingView(view->geometry(), view);
                view->installEventFilter(loading);
            }
            loading->startLoading(text, color, backgroundColor);
        },
        Qt::QueuedConnection);
}

void hideLoading(QWidget *view)
{
    if (!view)
        return;
    QMetaObject::invokeMethod(
        view,
        [view] {
            // The search runs inside the queued call so that a hideLoading right after showLoading
            // finds the overlay, which does not exist until the earlier call has run. The stop is
            // then queued behind that start.
            const auto overlays = view->findChildren<ZebLoadingView *>(QString(), Qt::FindDirectChildrenOnly);
            for (ZebLoadingView *loading : overlays)
                loading->stopLoading();
        },
        Qt::QueuedConnection);
}
