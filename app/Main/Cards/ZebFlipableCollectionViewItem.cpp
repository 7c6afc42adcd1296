/*
 * Builds the labels and buttons of a card and gives the card its hover effect. When a hover
 * starts, the flip views are copied, enlarged, into a pop-up over the card, and the tint labels
 * change colour; when it ends, the pop-up goes and the saved colours return. The pop-up is a child
 * of the card's parent, so the card has to remove it itself when it is hidden or destroyed. The
 * flip views and tint labels have to be set before a hover can show anything.
 */
#include "Main/Cards/ZebFlipableCollectionViewItem.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>

ZebFlipableCollectionViewItem::ZebFlipableCollectionViewItem(QWidget *parent)
    : QWidget(parent)
{
}

ZebFlipableCollectionViewItem::~ZebFlipableCollectionViewItem()
{
    removePopedView();
}

ZebFlipableCollectionViewItem::CardParts ZebFlipableCollectionViewItem::makeCardParts(const CardGeometry &geometry)
{
    CardParts parts;
    parts.cover = new QLabel(this);
    parts.cover->setObjectName(QStringLiteral("coverImageView"));
    parts.cover->setGeometry(geometry.cover);
    parts.cover->setScaledContents(true);
    parts.cover->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #d8d8d8; border-radius: %1px; background: %2; }")
                                   .arg(geometry.coverRadius)
                                   .arg(geometry.coverBackground));

    parts.duration = new QLabel(this);
    parts.duration->setObjectName(QStringLiteral("durationLabel"));
    // Plain text keeps a value that looks like markup from being rendered as rich text.
    parts.duration->setTextFormat(Qt::PlainText);
    parts.duration->setGeometry(geometry.duration);
    parts.duration->setAlignment(Qt::AlignCenter);
    parts.duration->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0,0,0,140); color: #FFFFFF; border-radius: 4px; font-size: 11px; }"));

    parts.title = new QLabel(this);
    parts.title->setObjectName(QStringLiteral("titleLabel"));
    parts.title->setTextFormat(Qt::PlainText);
    parts.title->setGeometry(geometry.title);
    QFont titleFont = parts.title->font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    parts.title->setFont(titleFont);
    // The colour goes into the palette because the hover tint changes WindowText there; a colour
    // in a style sheet would win over the palette and hide the tint.
    QPalette titlePalette = parts.title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(0x30, 0x30, 0x33));
    parts.title->setPalette(titlePalette);

    parts.date = new QLabel(this);
    parts.date->setObjectName(QStringLiteral("dateLabel"));
    parts.date->setTextFormat(Qt::PlainText);
    parts.date->setGeometry(geometry.date);
    parts.date->setStyleSheet(QStringLiteral("QLabel { color: #909399; font-size: 12px; }"));
    return parts;
}

QPushButton *ZebFlipableCollectionViewItem::makeCardButton(const QString &text, const QString &name,
                                                           const QRect &geometry, int fontPixels)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #909399; font-size: %1px; }"
                                         "QPushButton:hover { color: #516F9C; }")
                              .arg(fontPixels));
    return button;
}

void ZebFlipableCollectionViewItem::setFlipViews(const QList<QWidget *> &views)
{
    // The order matters: the first view must still exist for a pop-up to appear, and later views
    // are copied on top of earlier ones. Each view must lie inside this card, since its position
    // is mapped to it.
    m_flipViews.clear();
    for (QWidget *view : views)
        m_flipViews.append(view);
}

void ZebFlipableCollectionViewItem::setTintLabels(const QList<QLabel *> &labels)
{
    m_tintLabels.clear();
    for (QLabel *label : labels)
        m_tintLabels.append(label);
}

ZebFlipableCollectionViewItem::PopUpFrame ZebFlipableCollectionViewItem::popUpFrame() const
{
    // The rectangle encloses the flip views, in card coordinates. A cover at (0,0) of 200x120 with
    // a duration label at (150,100) of 40x16 gives (0,0) 200x120.
    PopUpFrame result;
    if (m_flipViews.isEmpty() || !m_flipViews.first())
        return result;
    auto frameOf = [this](QWidget *view) {
        return QRect(view->mapTo(this, QPoint(0, 0)), view->size());
    };
    QRect rect = frameOf(m_flipViews.first());
    for (const QPointer<QWidget> &view : m_flipViews) {
        if (view && !view->size().isEmpty())
            rect = rect.united(frameOf(view));
    }
    result.rect = rect;
    // The anchor is the first view in the top left corner of the rectangle. Views at (10,0) and
    // (0,20) give a corner of (0,0) where neither lies, so the anchor stays null and
    // hoverStarted() makes no pop-up.
    for (const QPointer<QWidget> &view : m_flipViews) {
        if (view && frameOf(view).topLeft() == rect.topLeft()) {
            result.anchor = view;
            break;
        }
    }
    return result;
}

void ZebFlipableCollectionViewItem::hoverStarted()
{
    if (!m_popedView) {
        const PopUpFrame frame = popUpFrame();
        QWidget *host = parentWidget();
        if (host && frame.anchor && !frame.rect.isEmpty()) {
            // Made in the parent, because a child of the card would be clipped at the card's
            // edges.
            auto *container = new QWidget(host);
            container->setObjectName(QStringLiteral("popedView"));
            // Without this the pop-up would take the mouse from the card beneath it, and the
            // resulting leave event would end the hover at once.
            container->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *shadow = new QGraphicsDropShadowEffect(container);
            shadow->setColor(QColor(0, 0, 0, 0x6F));
            shadow->setBlurRadius(16);
            shadow->setOffset(0, 5);
            container->setGraphicsEffect(shadow);
            const double scale = 1.0 + scaleUpRatio;
            const QSize size(qRound(frame.rect.width() * scale), qRound(frame.rect.height() * scale));
            const QPoint centre = mapTo(host, frame.rect.center());
            // Grows evenly around the centre of the flip views: at a ratio of 0.1, 200x120 becomes
            // 220x132, placed 110 left of and 66 above the centre.
            container->setGeometry(QRect(QPoint(0, 0), size).translated(centre - QPoint(size.width() / 2, size.height() / 2)));
            for (const QPointer<QWidget> &view : std::as_const(m_flipViews)) {
                // Skips deleted views and those that are not labels, though the latter still count
                // in the rectangle.
                auto *source = qobject_cast<QLabel *>(view.data());
                if (!source)
                    continue;
                auto *copy = new QLabel(container);
                if (!source->pixmap().isNull()) {
                    copy->setPixmap(source->pixmap());
                    copy->setScaledContents(true);
                    copy->setStyleSheet(source->styleSheet());
                } else {
                    // A cover without a picture comes here too; its style sheet still draws the
                    // border and background. Text keeps its font size while its box grows.
                    copy->setTextFormat(Qt::PlainText);
                    copy->setText(source->text());
                    copy->setFont(source->font());
                    copy->setAlignment(source->alignment());
                    copy->setStyleSheet(source->styleSheet());
                    copy->setPalette(source->palette());
                    copy->setAutoFillBackground(source->autoFillBackground());
                }
                // Offsets count from the rectangle's corner. At a scale of 1.1, a label at
                // (150,100) of 40x16 lands at (165,110) with 44x18.
                const QRect from(source->mapTo(this, QPoint(0, 0)) - frame.rect.topLeft(), source->size());
                copy->setGeometry(qRound(from.x() * scale), qRound(from.y() * scale), qRound(from.width() * scale),
                                  qRound(from.height() * scale));
            }
            container->show();
            container->raise();
            m_popedView = container;
        }
    }
    // A second start without an end keeps the colours saved by the first.
    if (!m_tinted) {
        m_oldColors.clear();
        // One colour per entry, with grey standing in for a deleted label, so that positions in
        // both lists match.
        for (const QPointer<QLabel> &label : std::as_const(m_tintLabels))
            m_oldColors.append(label ? label->palette().color(QPalette::WindowText) : QColor(Qt::gray));
        m_tinted = true;
    }
    for (const QPointer<QLabel> &label : std::as_const(m_tintLabels)) {
        if (!label)
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, hoverTint);
        label->setPalette(palette);
    }
}

void ZebFlipableCollectionViewItem::hoverEnded()
{
    // Done before the tint check, since a pop-up can be open when no colours are saved.
    removePopedView();
    if (!m_tinted)
        return;
    for (int i = 0; i < m_tintLabels.size(); ++i) {
        QLabel *label = m_tintLabels.at(i);
        if (!label)
            continue;
        // A label listed twice is restored from its first entry; a position beyond the saved
        // colours falls back to grey.
        const int first = m_tintLabels.indexOf(label);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, first < m_oldColors.size() ? m_oldColors.at(first) : QColor(Qt::gray));
        label->setPalette(palette);
    }
    m_tinted = false;
}

void ZebFlipableCollectionViewItem::removePopedView()
{
    if (m_popedView) {
        m_popedView->hide();
        // Hidden at once, but destroyed only when control is back in the event loop. The pointer
        // is cleared so that the next hover builds a new pop-up.
        m_popedView->deleteLater();
    }
    m_popedView = nullptr;
}

void ZebFlipableCollectionViewItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (isTrackingHover())
        hoverStarted();
}

void ZebFlipableCollectionViewItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The tint is checked too, so a hover that began while tracking was on still ends after
    // tracking is turned off.
    if (isTrackingHover() || m_tinted)
        hoverEnded();
}

void ZebFlipableCollectionViewItem::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding the card does not hide its parent's children, so the pop-up would stay on screen. The
    // tint remains until hoverEnded().
    removePopedView();
}
