/*
 * Draws one thumbnail cell and turns mouse input into delegate calls. A picture comes through
 * load(), either straight from the loader's memory or from a download callback, and ends in
 * setImage(), which stores it and asks for a repaint; paintEvent() then draws background, picture
 * and border from the stored state. m_imageUrl ties a download to the cell's present use. Index,
 * delegate and title survive prepareForReuse(), so whoever reuses a cell has to set them anew.
 */
#include "Materials/ZebResourceSelectCollectionItem.h"

#include "Kit/ZebColors.h"
#include "Kit/ZebImageLoader.h"
#include "Materials/ZebResourceSelectCollectionItemDelegate.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

ZebResourceSelectCollectionItem::ZebResourceSelectCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // The title takes the strip under the picture: y = 92 + 4 = 96, with a height of 120 - 92 - 4
    // = 24.
    m_titleLabel->setGeometry(0, kImageHeight + 4, kWidth, kHeight - kImageHeight - 4);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 12px;"));

    m_actionButton = new QToolButton(this);
    m_actionButton->setAutoRaise(true);
    m_actionButton->setGeometry(kWidth - 30, 6, 24, 24);
    m_actionButton->setIconSize(QSize(20, 20));
    m_actionButton->hide();
    connect(m_actionButton, &QToolButton::clicked, this, [this] { clickActionbutton(); });
    updateSelectionBorder();
}

void ZebResourceSelectCollectionItem::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ZebResourceSelectCollectionItem::prepareForReuse()
{
    // A reused cell must never show the picture a download for its former page brings.
    m_imageUrl.clear();
    ZebImageLoader::shared().cancel(this);
    m_image = QImage();
    m_actionButton->hide();
    update();
}

void ZebResourceSelectCollectionItem::showPageImage(const QString &address) { load(address, false); }

void ZebResourceSelectCollectionItem::reloadPageImage(const QString &address) { load(address, true); }

void ZebResourceSelectCollectionItem::load(const QString &address, bool fresh)
{
    // Recorded before the memory lookup, so that the answer to an earlier address no longer
    // matches, even when this call returns early.
    m_imageUrl = address;
    ZebImageLoader &loader = ZebImageLoader::shared();
    if (!fresh) {
        if (const auto held = loader.cachedImage(address)) {
            setImage(*held);
            return;
        }
    }
    if (!ZebImageLoader::isLoadableAddress(address))
        return;
    // A failed download leaves the picture as it was. The lambda keeps its own copy of the address
    // to compare with the one the cell wants when the answer comes.
    auto done = [this, address](const ZebImageLoader::Result &result) {
        if (result.ok() && m_imageUrl == address)
            setImage(result.image);
    };
    if (fresh)
        loader.reload(address, this, done);
    else
        loader.load(address, this, done);
}

void ZebResourceSelectCollectionItem::setSelected(bool selected)
{
    m_selected = selected;
    updateSelectionBorder();
}

void ZebResourceSelectCollectionItem::updateSelectionBorder()
{
    if (m_selected) {
        // Without a colour the fallback is an invalid QColor, for which paintEvent() draws no
        // border.
        m_borderColor = hexColor(QStringLiteral("#516F9C")).value_or(QColor());
        m_borderWidth = 3;
        m_borderRadius = 3;
    } else {
        m_borderColor = hexColor(QStringLiteral("#CBCDD0")).value_or(QColor());
        m_borderWidth = 1;
        m_borderRadius = 0;
    }
    update();
}

void ZebResourceSelectCollectionItem::setHoverEnabled(bool enabled)
{
    m_hoverEnabled = enabled;
    if (!enabled)
        m_actionButton->hide();
    else if (underMouse())
        m_actionButton->show();
}

void ZebResourceSelectCollectionItem::setActionIcon(const QImage &image)
{
    m_actionButton->setIcon(QIcon(QPixmap::fromImage(image)));
}

void ZebResourceSelectCollectionItem::clickActionbutton()
{
    if (m_delegate)
        m_delegate->selectItemDidClickAction(this, m_index);
}

void ZebResourceSelectCollectionItem::clickItemButton()
{
    if (m_delegate)
        m_delegate->selectItemDidClickItem(this, m_index);
}

void ZebResourceSelectCollectionItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, kWidth, kImageHeight);
    QPainterPath clip;
    clip.addRoundedRect(frame, m_borderRadius, m_borderRadius);
    p.fillPath(clip, QColor(0xF5, 0xF6, 0xF8));
    if (!m_image.isNull()) {
        // The whole page, centred, keeping its proportions.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        // A 1600 × 1200 page scales to about 122.7 × 92 in the 164 × 92 frame, which leaves about
        // 20.7 free on the left and on the right.
        const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, m_image);
        p.restore();
    }
    if (m_borderColor.isValid() && m_borderWidth > 0) {
        // A pen is centred on its path, so the path moves inwards by half the width to keep the
        // whole stroke inside the frame: 1.5 for a width of 3.
        const qreal half = m_borderWidth / 2.0;
        QPen pen(m_borderColor, m_borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(half, half, -half, -half), m_borderRadius, m_borderRadius);
    }
}

void ZebResourceSelectCollectionItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_hoverEnabled)
        m_actionButton->show();
}

void ZebResourceSelectCollectionItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_actionButton->hide();
}

void ZebResourceSelectCollectionItem::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ZebResourceSelectCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed, wherever the pointer is by then; the
    // rect() test lets the user drag off the cell to give up a click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        clickItemButton();
}
