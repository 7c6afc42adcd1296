/*
 * Draws an empty dashed box purely by style sheet, which a QWidget subclass paints only with the
 * styled-background attribute set.
 */
#include "ZebMainPlaceholderCollectionItem.h"

ZebMainPlaceholderCollectionItem::ZebMainPlaceholderCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainPlaceholderCollectionItem"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainPlaceholderCollectionItem { background: #F7F8FA; border: 1px dashed #DCDFE6; border-radius: 5px; }"));
}
