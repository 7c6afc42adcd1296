#pragma once

#include "Main/Students/StudentInfo.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

// The students of the students sheet as a table: nick (with the enrolled name and the round
// avatar), department, phone, and the time watched live and in replays. Avatars are loaded
// through the application's image loader when a row first asks for one; until the picture
// has come the row shows a light grey circle, and a student without an avatar address shows
// none.
class StudentListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { nick, department, phone, liveDuration, vodDuration };
    static constexpr int kColumns = 5;
    static constexpr int kAvatarSide = 36;

    explicit StudentListModel(QObject *parent = nullptr);

    const QList<StudentInfo> &students() const { return m_students; }
    void setStudents(const QList<StudentInfo> &students);
    // Adds rows at the end; the rows shown stay where they are.
    void appendStudents(const QList<StudentInfo> &students);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "nick(name)", the nick alone, the name alone, or "-".
    static QString nickText(const StudentInfo &info);
    // The text, or "-" when it is none or empty.
    static QString textOrDash(const std::optional<QString> &text);
    // "hh:mm:ss" with the hours not wrapped; "00:00:00" below one second.
    static QString durationText(qint64 seconds);

private:
    QVariant avatar(const StudentInfo &info) const;
    void avatarLoaded(const QString &address, const QImage &image);

    QList<StudentInfo> m_students;
    QHash<QString, QImage> m_avatars; // round pictures by address
    mutable QSet<QString> m_asked;    // addresses asked of the loader
};
