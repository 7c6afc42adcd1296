/*
 * Stacks a row of icon, title and button above a one-pixel line, and passes clicks on the button
 * to a callback. The callback is looked up at each click, so the owner can set or replace
 * showMoreBlock at any time after construction.
 */
#include "Main/Grid/ZebMainHeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ZebMainHeaderView::ZebMainHeaderView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainHeaderView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(35, 12, 35, 0);
    auto *row = new QHBoxLayout;
    m_imageView = new QLabel(this);
    m_imageView->setFixedSize(18, 18);
    // The pixmap is stretched to the fixed 18 by 18 box, whatever its own proportions.
    m_imageView->setScaledContents(true);
    row->addWidget(m_imageView);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #303033; font-size: 15px; font-weight: bold;"));
    // The title takes the spare width, which pushes the button to the right edge.
    row->addWidget(m_titleLabel, 1);
    m_moreButton = new QPushButton(QStringLiteral("更多 ›"), this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setCursor(Qt::PointingHandCursor);
    m_moreButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgb(81, 111, 156); font-size: 13px; }"));
    row->addWidget(m_moreButton);
    column->addLayout(row);
    m_horizontalLine = new QWidget(this);
    m_horizontalLine->setFixedHeight(1);
    m_horizontalLine->setAttribute(Qt::WA_StyledBackground);
    m_horizontalLine->setStyleSheet(QStringLiteral("background: #DCDFE6;"));
    column->addWidget(m_horizontalLine);
    connect(m_moreButton, &QPushButton::clicked, this, &ZebMainHeaderView::showMoreButtonOnClicked);
}

void ZebMainHeaderView::showMoreButtonOnClicked()
{
    // Calling an empty std::function throws, so a header with no callback set ignores the click.
    if (showMoreBlock)
        showMoreBlock();
}
