#pragma once

#include "StudentInfo.h"

#include <QWidget>

#include <optional>

class QLabel;

// One row of the students sheet: round avatar, nick (with the enrolled name), department,
// phone, and the time watched live and in replays. Rows are reused for other students:
// every assignment of a student sets all five texts and the avatar's visibility.
class ZebStudentCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kAvatarSide = 36;
    // Column widths, shared with the sheet's header so that titles sit above their values.
    static constexpr int kNickColumn = 220; // avatar and nick
    static constexpr int kDepartmentColumn = 150;
    static constexpr int kPhoneColumn = 130;
    static constexpr int kDurationColumn = 110;
    static constexpr int kMargin = 20;
    static constexpr int kWidth = kMargin * 2 + kNickColumn + kDepartmentColumn + kPhoneColumn + 2 * kDurationColumn;

    explicit ZebStudentCollectionViewItem(QWidget *parent = nullptr);

    const std::optional<StudentInfo> &info() const { return m_info; }
    // Shows `info` in the row.
    void setInfo(const StudentInfo &info);

    // "nick(name)", the nick alone, the name alone, or "-".
    static QString nickText(const StudentInfo &info);
    // The text, or "-" when it is none or empty.
    static QString textOrDash(const std::optional<QString> &text);
    // "hh:mm:ss" with the hours not wrapped; "00:00:00" below one second.
    static QString durationText(qint64 seconds);

    QLabel *avatarImageView() const { return m_avatarImageView; }
    QLabel *nickLabel() const { return m_nickLabel; }
    QLabel *departmentLabel() const { return m_departmentLabel; }
    QLabel *phoneLabel() const { return m_phoneLabel; }
    QLabel *liveDurationLabel() const { return m_liveDurationLabel; }
    QLabel *vodDurationLabel() const { return m_vodDurationLabel; }

private:
    QLabel *m_avatarImageView = nullptr;
    QLabel *m_nickLabel = nullptr;
    QLabel *m_departmentLabel = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QLabel *m_liveDurationLabel = nullptr;
    QLabel *m_vodDurationLabel = nullptr;
    std::optional<StudentInfo> m_info;
};
