/*
 * Lays out a back button and a centred title in one row. The button is only created and styled
 * here; its click is left for the owner to connect through backButton().
 */
#include "Main/Grid/ZebNavigationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ZebNavigationView::ZebNavigationView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebNavigationView"));
    setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps the grey background to this widget, so it does not
    // spread to the button and label.
    setStyleSheet(QStringLiteral("QWidget#ZebNavigationView { background: #F0F0F0; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    m_backButton = new QPushButton(QStringLiteral("‹ 返回"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setFlat(true);
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #516F9C; font-size: 13px; }"));
    // A child hidden explicitly stays hidden when its parent is shown, so the button appears only
    // after its own show() or setVisible(true).
    m_backButton->hide();
    layout->addWidget(m_backButton);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 14px; font-weight: bold;"));
    layout->addWidget(m_titleLabel, 1);
    // Reserves on the right the width the button takes on the left, so the title stays near the
    // middle while the button shows. It is measured once, after the text and style that determine
    // it are set.
    layout->addSpacing(m_backButton->sizeHint().width());
}
