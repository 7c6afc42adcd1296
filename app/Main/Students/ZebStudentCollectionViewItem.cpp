/*
 * Draws the cells of the students table on top of Qt's standard delegate. The model supplies texts
 * and avatar, initStyleOption() fixes how they look, and paint() adds the separator.
 */
#include "Main/Students/ZebStudentCollectionViewItem.h"

#include "Main/Students/StudentListModel.h"

#include <QPainter>

ZebStudentCollectionViewItem::ZebStudentCollectionViewItem(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize ZebStudentCollectionViewItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kHeight);
}

void ZebStudentCollectionViewItem::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base call comes first because it fills the option from the model, the picture's size
    // included, and would overwrite the values set below.
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = QSize(StudentListModel::kAvatarSide, StudentListModel::kAvatarSide);
    // Nicks line up whether or not their student has an avatar.
    if (index.column() == StudentListModel::nick)
        option->features |= QStyleOptionViewItem::HasDecoration;
    option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option->textElideMode = Qt::ElideRight;
    option->palette.setColor(QPalette::Text, QColor(0x30, 0x31, 0x33));
    // Clearing these states keeps a row from being highlighted under the mouse or when focused.
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
}

void ZebStudentCollectionViewItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // The view uses one painter for all cells, so the pen must be restored.
    painter->save();
    painter->setPen(QColor(0xEB, 0xEE, 0xF5));
    // Each cell draws its own piece on its last pixel row; side by side they form one line.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}
