/*
 * Draws a flat button out of two child labels, one for the title and one for a picture that an
 * animation rotates. The constructor builds them through setupUI, and resizeEvent places them
 * again. A caller sets the flag with setTransed and then calls animateArrow, which reads it
 * without changing it; the animation feeds showArrowAt, which remembers the angle on screen.
 */
#include "Kit/Buttons/ZebArrowedButton.h"

#include "Kit/ZebAssets.h"

#include <QLabel>
#include <QTransform>
#include <QVariantAnimation>

namespace {

constexpr int kArrowSize = 18;

// The "M-arrow-down" asset at the arrow's size.
QPixmap arrowDownImage(qreal dpr)
{
    const QImage image = assetImage(QStringLiteral("M-arrow-down"));
    // At a ratio of 2 the picture is scaled to fit 36 pixels, and setting the ratio afterwards
    // brings it back to 18 points.
    QPixmap pm = QPixmap::fromImage(image.scaled(QSize(kArrowSize, kArrowSize) * dpr, Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace

ZebArrowedButton::ZebArrowedButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
    // During construction this runs the version of this class, even when a subclass overrides
    // setupUI.
    setupUI();
}

void ZebArrowedButton::setupUI()
{
    if (m_titleLabel)
        return;
    m_titleLabel = new QLabel(QString(), this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = m_titleLabel->font();
    font.setPixelSize(14);
    m_titleLabel->setFont(font);
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("#303033")));
    m_titleLabel->setPalette(pal);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_arrowImageView = new QLabel(this);
    m_arrowImageView->setAlignment(Qt::AlignCenter);
    m_arrowImageView->setFixedSize(kArrowSize, kArrowSize);
    m_arrowImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow = arrowDownImage(devicePixelRatioF());
    showArrowAt(0);

    m_turn = new QVariantAnimation(this);
    m_turn->setDuration(250);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { showArrowAt(v.toDouble()); });
    layoutParts();
}

QString ZebArrowedButton::title() const
{
    return m_titleLabel->text();
}

void ZebArrowedButton::setTitle(const QString &title)
{
    if (title.isEmpty())
        return;
    m_titleLabel->setText(title);
    // Without this QPushButton would paint its own text under the label.
    setText(QString());
}

void ZebArrowedButton::animateArrow()
{
    // Opening turns from upright to upside down; closing turns back from wherever it is.
    m_turn->stop();
    // Closing in mid-turn at 120 degrees runs from 120 to 0; an opening turn starts from 0.
    m_turn->setStartValue(m_transed ? m_shownAngle : 0.0);
    m_arrowAngle = m_transed ? 0.0 : 180.0;
    m_turn->setEndValue(m_arrowAngle);
    m_turn->start();
}

void ZebArrowedButton::showArrowAt(double degrees)
{
    m_shownAngle = degrees;
    if (m_arrow.isNull())
        return;
    // Rotating the stored upright picture, not the last result, keeps smoothing losses from adding
    // up.
    m_arrowImageView->setPixmap(m_arrow.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation));
}

void ZebArrowedButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    layoutParts();
}

void ZebArrowedButton::layoutParts()
{
    if (!m_titleLabel)
        return;
    // The label runs from 9 points in to 30 points beyond the right edge; the arrow sits
    // 6 points inside the right edge. Both are centred vertically.
    const int lh = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(9, (height() - lh) / 2, width() - 9 + 30, lh);
    m_arrowImageView->move(width() - 6 - kArrowSize, (height() - kArrowSize) / 2);
    // With a width of 100 the title spans 9 to 130 and the arrow 76 to 94, so the arrow has to be
    // on top.
    m_arrowImageView->raise();
}
