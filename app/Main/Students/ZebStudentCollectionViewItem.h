#pragma once

#include <QStyledItemDelegate>

// How one row of the students sheet is drawn: the round avatar beside the nick, then the
// department, phone, and the time watched live and in replays (texts of StudentListModel,
// shown as plain text), 56 high with a thin line below.
class ZebStudentCollectionViewItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    // Column widths, the header's too, so that titles sit above their values.
    static constexpr int kNickColumn = 220; // avatar and nick
    static constexpr int kDepartmentColumn = 150;
    static constexpr int kPhoneColumn = 130;
    static constexpr int kDurationColumn = 110;
    static constexpr int kWidth = kNickColumn + kDepartmentColumn + kPhoneColumn + 2 * kDurationColumn;

    explicit ZebStudentCollectionViewItem(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
