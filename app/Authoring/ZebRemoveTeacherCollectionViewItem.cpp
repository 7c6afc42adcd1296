/*
 * Builds a small tag from a nick label and a remove button in one row, and passes a click on the
 * button to a replaceable callback. The button's clicked signal runs onAction, which does nothing
 * while no handler is set.
 */
#include "Authoring/ZebRemoveTeacherCollectionViewItem.h"

#include "Kit/ZebAssets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ZebRemoveTeacherCollectionViewItem::ZebRemoveTeacherCollectionViewItem(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebRemoveTeacherCollectionViewItem"));
    // A QWidget subclass needs this attribute to paint its style sheet's background and border.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ZebRemoveTeacherCollectionViewItem { border: 0.5px solid #D3D3D3;"
                                 " border-radius: 2px; background: #FFFFFF; }"));
    // The tag is sized as its nick's width plus 30 (the form's rule): 8 before the nick, then
    // 2 + the 16-point remove button + 4 after it, so a nick of that width shows whole.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(2);
    m_nickLabel = new QLabel(this);
    // Plain text shows a nick that contains markup literally.
    m_nickLabel->setTextFormat(Qt::PlainText);
    m_nickLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 12px;"));
    row->addWidget(m_nickLabel, 1);
    m_actionButton = new QToolButton(this);
    m_actionButton->setAutoRaise(true);
    m_actionButton->setIconSize(QSize(14, 14));
    m_actionButton->setFixedSize(16, 16);
    m_actionButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    m_actionButton->setIcon(QIcon(QPixmap::fromImage(assetImage(QStringLiteral("cp_resource_delete"), devicePixelRatioF()))));
    row->addWidget(m_actionButton);
    connect(m_actionButton, &QToolButton::clicked, this, &ZebRemoveTeacherCollectionViewItem::onAction);
}

void ZebRemoveTeacherCollectionViewItem::onAction()
{
    if (actionHandler) {
        // The copy keeps the callable alive while it runs, even if the handler replaces
        // actionHandler or deletes this widget.
        const auto handler = actionHandler;
        handler();
    }
}
