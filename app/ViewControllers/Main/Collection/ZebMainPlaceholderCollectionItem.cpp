#include "ZebMainPlaceholderCollectionItem.h"

ZebMainPlaceholderCollectionItem::ZebMainPlaceholderCollectionItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZebMainPlaceholderCollectionItem"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ZebMainPlaceholderCollectionItem { border-radius: 5px; }"));
}
