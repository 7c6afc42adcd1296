/*
 * Builds and paints one 50-pixel row whose two buttons, the small action button and a transparent
 * one under everything, both end in `onAction`. The avatar and labels let the mouse through, so a
 * click on them lands on the full-row button below. The row knows nothing of the teacher it shows:
 * its owner fills the labels and picture, and sets `actionHandler`. Pointer entry and exit only
 * flip `m_hovered` and ask for a repaint, and `paintEvent` reads that flag.
 */
#include "Authoring/ZebAddTeacherCollectionViewItem.h"

#include "Kit/ZebAssets.h"
#include "Kit/ZebVectorImageView.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

ZebAddTeacherCollectionViewItem::ZebAddTeacherCollectionViewItem(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);

    // Lowest: a click anywhere on the row.
    m_fullActionButton = new QPushButton(this);
    m_fullActionButton->setObjectName(QStringLiteral("fullActionButton"));
    m_fullActionButton->setFlat(true);
    m_fullActionButton->setFocusPolicy(Qt::NoFocus);
    m_fullActionButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_fullActionButton, &QPushButton::clicked, this, &ZebAddTeacherCollectionViewItem::onAction);

    m_iconImageView = new ZebVectorImageView(QRect(12, 3, 44, 44), this);
    m_iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Round avatar on a light grey disc, which is what shows until (or unless) the picture comes.
    m_iconImageView->setAutoFillBackground(true);
    QPalette avatarPalette = m_iconImageView->palette();
    avatarPalette.setColor(QPalette::Window, QColor(0xE4, 0xE7, 0xED));
    m_iconImageView->setPalette(avatarPalette);
    // The palette fill above would cover the whole square; the mask cuts both the fill and the
    // picture to a 44-pixel circle.
    m_iconImageView->setMask(QRegion(0, 0, 44, 44, QRegion::Ellipse));

    const auto makeLabel = [this](int px, const char *color) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = label->font();
        font.setPixelSize(px);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
        return label;
    };
    m_nickLabel = makeLabel(14, "#303033");
    m_phoneLabel = makeLabel(12, "#909399");

    // Created last, so it lies above the full-row button and takes clicks in its own 28 pixels. A
    // click reaches one of the two buttons, not both, so the handler runs once.
    m_actionButton = new QToolButton(this);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setAutoRaise(true);
    m_actionButton->setFocusPolicy(Qt::NoFocus);
    m_actionButton->setIconSize(QSize(18, 18));
    m_actionButton->setFixedSize(28, 28);
    m_actionButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_actionButton, &QToolButton::clicked, this, &ZebAddTeacherCollectionViewItem::onAction);
}

void ZebAddTeacherCollectionViewItem::setActionImage(const QString &assetName)
{
    m_actionImage = assetName;
    m_actionButton->setIcon(QIcon(QPixmap::fromImage(assetImage(assetName, devicePixelRatioF()))));
}

void ZebAddTeacherCollectionViewItem::onAction()
{
    if (actionHandler) {
        // The handler may rebuild the list that holds this row.
        const auto handler = actionHandler;
        // Nothing after this call may use a member, because the row can already be on its way out
        // when it returns.
        handler();
    }
}

void ZebAddTeacherCollectionViewItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_fullActionButton->setGeometry(rect());
    // Text starts 10 pixels after the avatar (12 + 44 + 10) and stops 44 before the right edge. In
    // a row 300 wide the labels get 190 and end at 256, while the button starts at 260 and sits at
    // y = 11. A row narrower than 110 gives width 0, not a negative one.
    const int textLeft = 66;
    const int textWidth = std::max(0, width() - textLeft - 44);
    m_nickLabel->setGeometry(textLeft, 7, textWidth, 20);
    m_phoneLabel->setGeometry(textLeft, 27, textWidth, 16);
    m_actionButton->move(width() - 12 - m_actionButton->width(), (height() - m_actionButton->height()) / 2);
}

void ZebAddTeacherCollectionViewItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void ZebAddTeacherCollectionViewItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void ZebAddTeacherCollectionViewItem::paintEvent(QPaintEvent *)
{
    // This shade is painted beneath the child widgets, so it shows only where they are
    // transparent.
    if (!m_hovered)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 26)); // black at 10 %
}
