/*
 * Builds a single bold title label inside fixed margins.
 */
#include "Main/Grid/ZebMainTitleHeaderView.h"

#include <QLabel>
#include <QVBoxLayout>

ZebMainTitleHeaderView::ZebMainTitleHeaderView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainTitleHeaderView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(35, 28, 35, 8);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 24px; font-weight: bold;"));
    layout->addWidget(m_titleLabel);
    // The stretch takes up extra height, so the title stays at the top when the view is taller
    // than it needs.
    layout->addStretch(1);
}
