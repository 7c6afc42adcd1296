/*
 * Builds a notification card, fills it once and takes it down again. makeXibContent() creates the
 * labels and the button column that configure() then fills, so configure() does nothing until they
 * exist. A click on the card, an action button and the timer all end in dismiss(), which tells the
 * delegate before the card leaves its parent.
 */
#include "Kit/ZebNotificationView.h"

#include "Kit/ZebAssets.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebNotificationButton.h"
#include "Kit/ZebNotificationInfo.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Lays the card's buttons out top to bottom, each an equal share of the height, with a
// 1-point separator over the lower edge of every button but the last.
class ButtonColumn : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QWidget *> buttons;
    // Separator i lies on the lower edge of button i, so configure() adds none before the first
    // button: three buttons get two separators.
    QList<QWidget *> separators;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const qsizetype n = buttons.size();
        if (n == 0)
            return;
        const double share = double(height()) / double(n);
        for (qsizetype i = 0; i < n; ++i) {
            // Both edges are rounded from the exact share, so neighbours meet without a gap and
            // the last button ends at the full height. With a height of 63 and two buttons the
            // share is 31.5: the first spans 0 to 32, the second 32 to 63.
            const int top = int(std::lround(share * double(i)));
            const int bottom = int(std::lround(share * double(i + 1)));
            buttons.at(i)->setGeometry(0, top, width(), bottom - top);
        }
        for (qsizetype i = 0; i < separators.size(); ++i) {
            const int bottom = int(std::lround(share * double(i + 1)));
            separators.at(i)->setGeometry(0, bottom - 1, width(), 1);
            // The separator covers the button's last pixel row, so it has to be above the button
            // to be seen.
            separators.at(i)->raise();
        }
    }
};

class Separator : public QWidget
{
public:
    Separator(QWidget *parent, const QColor &color)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Markup in a poster's title or text is shown as typed, not interpreted. With no text interaction
// the label ignores mouse presses, which go up to its parents, so a click on the text can dismiss
// the card too.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

ZebNotificationView::ZebNotificationView(const QRect &frame, QWidget *parent)
    : XibNSView(parent)
{
    setGeometry(frame);
    // A virtual call made in a constructor runs this class's loadXib(); an override in a further
    // subclass would not be reached from here.
    loadXib(QStringLiteral("ZebNotificationView"));
}

ZebNotificationView::~ZebNotificationView() = default;

QWidget *ZebNotificationView::makeXibContent(const QString &name)
{
    if (name != QLatin1String("ZebNotificationView"))
        return nullptr;
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    // Only the left side has a margin, so the button area can reach the card's right, top and
    // bottom edges; the texts bring their own margins.
    row->setContentsMargins(14, 0, 0, 0);
    row->setSpacing(12);

    m_imageView = new QLabel(content);
    m_imageView->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-logo"))));
    m_imageView->setScaledContents(true);
    m_imageView->setFixedSize(34, 34);
    row->addWidget(m_imageView, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 10, 8, 10);
    texts->setSpacing(3);
    m_titleLabel = plainLabel(content);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    m_textLabel = plainLabel(content);
    m_textLabel->setWordWrap(true);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With its size hint ignored, a long text takes the room the title and buttons leave instead
    // of asking the layout for more.
    m_textLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFont textFont = m_textLabel->font();
    textFont.setPixelSize(12);
    m_textLabel->setFont(textFont);
    QPalette textPalette = m_textLabel->palette();
    textPalette.setColor(QPalette::WindowText, hexColor(QStringLiteral("#303033")).value_or(Qt::black));
    m_titleLabel->setPalette(textPalette);
    // The same palette serves both labels in turn. setPalette() stores a copy, so this second
    // colour does not reach the title.
    textPalette.setColor(QPalette::WindowText, hexColor(QStringLiteral("#6B6B73")).value_or(Qt::darkGray));
    m_textLabel->setPalette(textPalette);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_textLabel, 1);
    row->addLayout(texts, 1);

    // The button area: a thin rule at its left, the button column filling the rest.
    m_buttonAreaView = new QWidget(content);
    m_buttonAreaView->setFixedWidth(76);
    auto *area = new QHBoxLayout(m_buttonAreaView);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    auto *rule = new Separator(m_buttonAreaView, hexColor(QStringLiteral("#CACACA")).value_or(Qt::lightGray));
    rule->setFixedWidth(1);
    area->addWidget(rule);
    m_buttonView = new ButtonColumn(m_buttonAreaView);
    area->addWidget(m_buttonView, 1);
    row->addWidget(m_buttonAreaView);
    return content;
}

void ZebNotificationView::loadXib(const QString &name)
{
    // Noted before the base call, so that the shadow is set up only by the call that first brings
    // the content in.
    const bool loaded = containsView() != nullptr;
    XibNSView::loadXib(name);
    if (loaded || !containsView())
        return;
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(hexColor(QStringLiteral("0000006F")).value_or(Qt::transparent));
    shadow->setBlurRadius(10);
    // (0, 3) measured upwards.
    shadow->setOffset(0, -3);
    setGraphicsEffect(shadow);
}

void ZebNotificationView::configure(const std::shared_ptr<ZebNotificationInfo> &info, bool bigMode)
{
    // A set m_notification marks the card as filled; the other checks cover content that was not
    // loaded or has been destroyed.
    if (m_notification || !info || !m_titleLabel || !m_textLabel || !m_buttonAreaView || !m_buttonView)
        return;
    m_notification = info;
    m_titleLabel->setText(info->title);
    m_textLabel->setText(info->text);
    // Big mode changes fonts and the image here, not the card's size: the creator has to pass the
    // matching frame to the constructor.
    if (bigMode) {
        QFont title = m_titleLabel->font();
        title.setPixelSize(16);
        title.setBold(true);
        m_titleLabel->setFont(title);
        QFont text = m_textLabel->font();
        text.setPixelSize(15);
        m_textLabel->setFont(text);
        m_imageView->setFixedSize(44, 44);
    }

    // ButtonColumn has no Q_OBJECT, which rules out qobject_cast; the static cast holds because
    // makeXibContent() puts nothing else in m_buttonView.
    auto *column = static_cast<ButtonColumn *>(m_buttonView.data());
    const qsizetype n = info->actions.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0) {
            auto *separator = new Separator(column, hexColor(QStringLiteral("#CACACA")).value_or(Qt::lightGray));
            column->separators.append(separator);
        }
        auto *button = new ZebNotificationButton(column);
        if (bigMode) {
            QFont f = button->font();
            f.setPixelSize(16);
            button->setFont(f);
        }
        button->setIndex(i);
        setTitle(button, info->actions.at(i));
        connect(button, &QPushButton::clicked, this, [this, button] { clickActionButton(button); });
        // The column places its buttons on a resize event, and children added to a visible parent
        // stay hidden until shown, so configure() has to run before the card is first shown.
        column->buttons.append(button);
    }
    // A hidden widget takes no room in the layout, so the text gains these 76 points and the rule
    // goes too.
    if (n == 0)
        m_buttonAreaView->hide();

    if (info->dismissTs > 0) {
        m_dismissTimer = new QTimer(this);
        m_dismissTimer->setSingleShot(true);
        connect(m_dismissTimer, &QTimer::timeout, this, &ZebNotificationView::dismiss);
        // Seconds become whole milliseconds: 2.5 gives 2500. The time runs from this call, not
        // from the moment the card is seen.
        m_dismissTimer->start(int(std::lround(info->dismissTs * 1000)));
    }
}

void ZebNotificationView::stopDismissTimer()
{
    if (!m_dismissTimer)
        return;
    m_dismissTimer->stop();
    // Deleted later, not at once, because dismiss() may be running inside this timer's own timeout
    // signal.
    m_dismissTimer->deleteLater();
    m_dismissTimer = nullptr;
}

void ZebNotificationView::dismiss()
{
    // The timer goes first, so it cannot fire for a card on its way out. The delegate is told
    // next, while the card is still a child of its screen. The deletion is put off because this
    // often runs inside the card's own mouse event or a button's clicked signal.
    stopDismissTimer();
    if (m_delegate)
        m_delegate->notificationViewDidDismiss(this);
    if (parentWidget()) {
        hide();
        setParent(nullptr);
        deleteLater();
    }
}

void ZebNotificationView::clickActionButton(QObject *sender)
{
    auto *button = qobject_cast<ZebNotificationButton *>(sender);
    if (!button)
        return;
    // The handler runs while the card is still in place. Without a handler the button just
    // dismisses the card.
    if (m_notification && m_notification->handler)
        m_notification->handler(button->index());
    dismiss();
}

void ZebNotificationView::mousePressEvent(QMouseEvent *event)
{
    // An accepted press stops here and does not go on to the screen under the card.
    event->accept();
    dismiss();
}

void ZebNotificationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hexColor(QStringLiteral("#F6F6F6")).value_or(Qt::white));
    // The shadow effect works from what is painted, so it follows these rounded corners.
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}
