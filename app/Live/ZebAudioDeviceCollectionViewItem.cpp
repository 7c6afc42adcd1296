/*
 * Draws one microphone row from the state its owner last set: the setters only store values, so
 * updateContent has to follow them before the check mark or the name changes on screen.
 */
#include "Live/ZebAudioDeviceCollectionViewItem.h"

#include "Kit/ZebAssets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

ZebAudioDeviceCollectionViewItem::ZebAudioDeviceCollectionViewItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebAudioDeviceCollectionViewItem"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    m_selectImageView = new QLabel(this);
    m_titleLabel = new QLabel(this);
    // A device name containing markup is shown literally instead of being rendered as rich text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    row->addWidget(m_selectImageView);
    row->addWidget(m_titleLabel, 1);
    updateContent();
}

void ZebAudioDeviceCollectionViewItem::updateContent()
{
    m_selectImageView->setPixmap(
        QPixmap::fromImage(assetImage(m_isSelect ? QStringLiteral("C-checked") : QStringLiteral("C-check-none"))));
    m_titleLabel->setText(m_device ? m_device->localizedName : QString());
}

void ZebAudioDeviceCollectionViewItem::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Releasing outside the row gives the click up, so a press can still be abandoned by dragging
    // away.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // A row without a device or without a handler ignores the click.
    if (m_device && m_actionHandler)
        m_actionHandler(*m_device);
}
