/*
 * Builds a box around one centred, wrapping label; the text given at construction can be changed
 * later through the label.
 */
#include "Main/Cards/ZebMainPlaceholderCollectionItem.h"

#include <QLabel>
#include <QVBoxLayout>

ZebMainPlaceholderCollectionItem::ZebMainPlaceholderCollectionItem(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainPlaceholderCollectionItem"));
    // Without this attribute a QWidget subclass does not paint the background and border its style
    // sheet sets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainPlaceholderCollectionItem { background: #F7F8FA; border: 1px dashed #DCDFE6; border-radius: 5px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_textLabel = new QLabel(text, this);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    // Plain text shows any markup characters in the text as they are.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setWordWrap(true);
    m_textLabel->setStyleSheet(QStringLiteral("color: #909199; font-size: 13px; background: transparent;"));
    layout->addWidget(m_textLabel);
}
