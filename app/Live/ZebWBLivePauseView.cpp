/*
 * Draws an overlay with two faces, a pause row on a dark panel and a round countdown badge. The
 * constructor loads the content by name, makeXibContent() builds both faces, and loadXib() leaves
 * the view in pause mode. showPause() and showCountDown() then swap the faces and set m_pauseMode,
 * which paintEvent() reads to decide whether the panel is drawn; visible face and flag must change
 * together.
 */
#include "Live/ZebWBLivePauseView.h"

#include "Kit/ZebAssets.h"
#include "Kit/ZebColors.h"
#include "Kit/HoursMinutesSeconds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

constexpr int kBadgeSide = 96;

// The round count-down badge: its own dark circle, as wide as it is high.
class CountDownBadge : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hexColor(QStringLiteral("#424D5A")).value_or(Qt::darkGray));
        // Half the width as corner radius gives a circle only while the widget is square: at 96 by
        // 96 the radius is 48. The fixed size set in makeXibContent() ensures that.
        const qreal radius = width() * 0.5;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

QLabel *imageLabel(const QString &asset, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(assetImage(asset)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *textLabel(int pointSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    // The number is applied in pixels, despite the parameter's name, so text keeps its height
    // whatever the screen's point scaling.
    font.setPixelSize(pointSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    return label;
}

} // namespace

ZebWBLivePauseView::ZebWBLivePauseView(QWidget *parent)
    : XibNSView(parent)
{
    setObjectName(QStringLiteral("ZebWBLivePauseView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // During construction virtual calls stop at this class, so an override in a subclass would not
    // take part in this load.
    loadXib(QStringLiteral("ZebWBLivePauseView"));
}

QWidget *ZebWBLivePauseView::makeXibContent(const QString &name)
{
    // For another name nothing is built and the member pointers stay null, which is why the
    // methods below test the boxes before using them.
    if (name != QLatin1String("ZebWBLivePauseView"))
        return nullptr;
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);

    m_pauseBgView = new QWidget(content);
    auto *pause = new QHBoxLayout(m_pauseBgView);
    pause->setContentsMargins(0, 0, 0, 0);
    pause->setSpacing(10);
    m_pauseImageView = imageLabel(QStringLiteral("cp_live_menu_pause"), m_pauseBgView);
    m_pauseLabel = textLabel(18, m_pauseBgView);
    m_clockImageView = imageLabel(QStringLiteral("M-clock"), m_pauseBgView);
    m_timeLabel = textLabel(18, m_pauseBgView);
    pause->addStretch(1);
    pause->addWidget(m_pauseImageView);
    pause->addWidget(m_pauseLabel);
    pause->addSpacing(16);
    pause->addWidget(m_clockImageView);
    pause->addWidget(m_timeLabel);
    pause->addStretch(1);

    m_countDownBgView = new CountDownBadge(content);
    m_countDownBgView->setFixedSize(kBadgeSide, kBadgeSide);
    auto *badge = new QVBoxLayout(m_countDownBgView);
    badge->setContentsMargins(0, 0, 0, 0);
    m_countDownLabel = textLabel(44, m_countDownBgView);
    badge->addWidget(m_countDownLabel);

    // Equal stretches above and below centre the visible face; a hidden widget takes no room in
    // the layout.
    stack->addStretch(1);
    stack->addWidget(m_pauseBgView);
    stack->addWidget(m_countDownBgView, 0, Qt::AlignCenter);
    stack->addStretch(1);
    return content;
}

void ZebWBLivePauseView::loadXib(const QString &name)
{
    // The base call comes first, because the badge must exist before it can be hidden.
    XibNSView::loadXib(name);
    // Pause mode until told otherwise: the dark panel, no badge.
    m_pauseMode = true;
    if (m_countDownBgView)
        m_countDownBgView->hide();
    update();
}

void ZebWBLivePauseView::showCountDown()
{
    show();
    if (m_pauseBgView)
        m_pauseBgView->hide();
    m_pauseMode = false;
    if (m_countDownBgView)
        m_countDownBgView->show();
    // Changing the flag alone triggers no repaint; without this the dark panel could remain behind
    // the badge.
    update();
}

void ZebWBLivePauseView::showPause()
{
    show();
    if (m_pauseBgView)
        m_pauseBgView->show();
    if (m_countDownBgView)
        m_countDownBgView->hide();
    m_pauseMode = true;
    update();
}

QString ZebWBLivePauseView::timeText(qint64 seconds)
{
    return hoursMinutesSeconds(double(seconds));
}

void ZebWBLivePauseView::paintEvent(QPaintEvent *)
{
    // In countdown mode nothing is painted here, so the board stays visible around the badge.
    if (!m_pauseMode)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The fallback is black with alpha 0xB0, 176 of 255, or about 69 percent opaque, so the board
    // still shows through dimly.
    painter.setBrush(hexColor(QStringLiteral("000000B0")).value_or(QColor(0, 0, 0, 0xB0)));
    painter.drawRoundedRect(QRectF(rect()), 13.0, 13.0);
}
