/*
 * Turns a list of students into table cells: texts for display and a round picture beside the
 * nick. Asking for a picture's decoration is what starts its load; the answer is cut round, kept
 * by address and announced with dataChanged, so the view asks again and then finds it. Views learn
 * of new rows through the model's reset and insert calls, so the list must change only between
 * those calls.
 */
#include "Main/Students/StudentListModel.h"

#include "Kit/HoursMinutesSeconds.h"
#include "Kit/ZebImageLoader.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// False both for none and for an empty string, since the service may send either.
bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Strict parsing makes a malformed address count as no avatar, so the loader is not asked for it.
bool hasAvatar(const StudentInfo &info)
{
    return !info.userpic.isEmpty() && QUrl(info.userpic, QUrl::StrictMode).isValid();
}

// `image` scaled to fill the avatar's square and cut to a circle.
QImage roundAvatar(const QImage &image)
{
    const int side = StudentListModel::kAvatarSide;
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing them keeps the corners outside the circle
    // transparent.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    // A null image gives the plain grey disc that avatar() uses as its placeholder.
    if (image.isNull())
        painter.fillRect(round.rect(), QColor(0xEB, 0xEE, 0xF5));
    else
        painter.drawImage(round.rect(), image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return round;
}

} // namespace

StudentListModel::StudentListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void StudentListModel::setStudents(const QList<StudentInfo> &students)
{
    beginResetModel();
    m_students = students;
    endResetModel();
}

void StudentListModel::appendStudents(const QList<StudentInfo> &students)
{
    // With no new rows the range below would end before it starts, for example 10 to 9, which
    // beginInsertRows does not allow.
    if (students.isEmpty())
        return;
    // The last row is inclusive: 5 students added to 10 take rows 10 to 14.
    beginInsertRows({}, int(m_students.size()), int(m_students.size() + students.size() - 1));
    m_students += students;
    endInsertRows();
}

int StudentListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_students.size());
}

int StudentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant StudentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_students.size())
        return {};
    const StudentInfo &info = m_students.at(index.row());
    // Only the nick column has a decoration; asking for it may start a load.
    if (role == Qt::DecorationRole && index.column() == Column::nick)
        return avatar(info);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Column::nick:
        return nickText(info);
    case Column::department:
        return textOrDash(info.department);
    case Column::phone:
        return textOrDash(info.phone);
    case Column::liveDuration:
        return durationText(info.liveViewDuration);
    case Column::vodDuration:
        return durationText(info.vodViewDuration);
    }
    return {};
}

QVariant StudentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Column::nick:
        return QStringLiteral("学员");
    case Column::department:
        return QStringLiteral("部门");
    case Column::phone:
        return QStringLiteral("手机号");
    case Column::liveDuration:
        return QStringLiteral("直播观看时长");
    case Column::vodDuration:
        return QStringLiteral("回放观看时长");
    }
    return {};
}

QVariant StudentListModel::avatar(const StudentInfo &info) const
{
    if (!hasAvatar(info))
        return {};
    const auto found = m_avatars.constFind(info.userpic);
    if (found != m_avatars.constEnd())
        return *found;
    // Views ask for decorations at every repaint, and several rows may share an address; the set
    // keeps this to one request per address.
    if (!m_asked.contains(info.userpic)) {
        m_asked.insert(info.userpic);
        auto *self = const_cast<StudentListModel *>(this);
        ZebImageLoader::shared().load(info.userpic, self, [self](const ZebImageLoader::Result &result) {
            if (result.ok())
                self->avatarLoaded(result.key, result.image);
        });
    }
    // Drawn once and shared by all rows that still wait for their picture.
    static const QImage placeholder = roundAvatar(QImage());
    return placeholder;
}

void StudentListModel::avatarLoaded(const QString &address, const QImage &image)
{
    m_avatars.insert(address, roundAvatar(image));
    // Several students can share one picture, so the search goes through all rows rather than
    // stopping at the first match.
    for (int row = 0; row < m_students.size(); ++row) {
        if (m_students.at(row).userpic == address)
            emit dataChanged(index(row, Column::nick), index(row, Column::nick), {Qt::DecorationRole});
    }
}

QString StudentListModel::nickText(const StudentInfo &info)
{
    if (present(info.nick))
        return present(info.name) ? *info.nick + QLatin1Char('(') + *info.name + QLatin1Char(')') : *info.nick;
    if (present(info.name))
        return *info.name;
    return QStringLiteral("-");
}

QString StudentListModel::textOrDash(const std::optional<QString> &text)
{
    return present(text) ? *text : QStringLiteral("-");
}

QString StudentListModel::durationText(qint64 seconds)
{
    return hoursMinutesSeconds(double(seconds));
}
