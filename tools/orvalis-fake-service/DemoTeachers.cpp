/*
 * Keeps the teachers of the demo courses and of the organisation in memory and answers the
 * commands that list, add, invite, promote and remove them. The handlers share one state object: a
 * course's list is made when it is first asked for, and changes last until the program ends. Stage
 * acts change a teacher's actStatus and are then pushed to the room through the service given to
 * setService, which has to be set before them. setOnline and setLiving feed in what happens in the
 * room, so that later lists show it.
 */
#include "DemoTeachers.h"

#include "DemoData.h"
#include "DemoFiles.h"
#include "DemoReply.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

namespace DemoTeachers {

namespace {

using namespace DemoReply;

// Roles: 5 creater, 6 teacher, 7 host. Stage status: 0 none, 1 invited, 2 living.
struct Teacher {
    QString uID;
    // Empty for the demo account, whose nick nickOf fetches from DemoData.
    QString nick;
    QString phone;
    int role = 6;
    bool online = false;
    int actStatus = 0;
};

// Stage acts as they travel: invite 1, refuse 2, cancel 3, finish 4, agree 5.
enum Act { invite = 1, refuse = 2, cancel = 3, finish = 4, agree = 5 };

// One object for the whole program. The QPointer turns null by itself when the service is
// destroyed.
struct TeachersState {
    QPointer<FakeCourseService> service;
    QHash<qint64, QList<Teacher>> rooms; // made on first use
    // These entries are separate from the ones in the rooms: role changes and presence in a course
    // do not show here.
    QList<Teacher> organisation{
        {kTeacherID, QString(), QStringLiteral("13800000000"), 5},
        {kCoTeacherID, kCoTeacherNick, kCoTeacherPhone, 6},
        {QStringLiteral("10003"), QStringLiteral("王老师"), QStringLiteral("13800000003"), 6},
        {QStringLiteral("10004"), QStringLiteral("李老师"), QStringLiteral("13800000004"), 6},
    };
    // Follows the last fixed id above, so that added teachers never collide with the built-in
    // ones.
    qint64 nextTeacherID = 10005;
};

TeachersState &state()
{
    static TeachersState s;
    return s;
}

QString nickOf(const Teacher &t)
{
    return t.uID == kTeacherID ? DemoData::teacherNick() : t.nick;
}

// Any course number gets a list on first use, with the demo account online as creater and the
// co-teacher offline. The reference points into the hash, so do not hold it across a call that may
// insert another room.
QList<Teacher> &teachersOf(qint64 room)
{
    auto it = state().rooms.find(room);
    if (it == state().rooms.end()) {
        it = state().rooms.insert(room, {Teacher{kTeacherID, QString(), QStringLiteral("13800000000"), 5, true},
                                         Teacher{kCoTeacherID, kCoTeacherNick, kCoTeacherPhone, 6}});
    }
    return *it;
}

// The pointer is into the room's list and is good only until a teacher is added or removed there.
// Look the teacher up again in code that runs later, as the timer in teacherControl does.
Teacher *find(qint64 room, const QString &uID)
{
    for (Teacher &t : teachersOf(room)) {
        if (t.uID == uID)
            return &t;
    }
    return nullptr;
}

QJsonObject record(qint64 room, const Teacher &t)
{
    QJsonObject r{{QStringLiteral("uID"), t.uID},
                  {QStringLiteral("nick"), nickOf(t)},
                  {QStringLiteral("name"), nickOf(t)},
                  {QStringLiteral("phone"), t.phone},
                  {QStringLiteral("role"), t.role},
                  {QStringLiteral("userpic"), avatar(t.uID)},
                  {QStringLiteral("online"), t.online},
                  {QStringLiteral("actStatus"), t.actStatus}};
    // addEmployee passes 0, as a teacher new to the organisation belongs to no course yet.
    if (room > 0)
        r.insert(QStringLiteral("roomID"), room);
    return r;
}

// A page of a list: "start" counts pages from 1.
QJsonArray page(const QList<QJsonObject> &all, const QJsonObject &v)
{
    const qint64 limit = std::max<qint64>(1, integer(v.value(QStringLiteral("limit")), 50));
    // Start 2 with limit 3 gives first = 3 and so the entries 3 to 5. A page behind the end comes
    // out empty.
    const qint64 first = (std::max<qint64>(1, integer(v.value(QStringLiteral("start")), 1)) - 1) * limit;
    QJsonArray list;
    for (qint64 i = first; i < all.size() && i < first + limit; ++i)
        list.append(all.at(i));
    return list;
}

std::optional<FakeCourseService::Answer> courseTeachers(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    QList<QJsonObject> all;
    for (const Teacher &t : teachersOf(room))
        all.append(record(room, t));
    return success(page(all, v));
}

// Lists the whole organisation to choose from, including teachers who are already in the course.
// The room number is only written into the records.
std::optional<FakeCourseService::Answer> classroomTeachers(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    QList<QJsonObject> all;
    for (const Teacher &t : state().organisation)
        all.append(record(room, t));
    return success(page(all, v));
}

std::optional<FakeCourseService::Answer> addEmployee(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const QString mobile = v.value(QStringLiteral("mobile")).toString().trimmed();
    const QString name = v.value(QStringLiteral("name")).toString().trimmed();
    static const QRegularExpression phone(QStringLiteral("^1\\d{10}$"));
    if (!phone.match(mobile).hasMatch())
        return failure(QStringLiteral("请输入正确的手机号"));
    // The phone number identifies a teacher within the organisation, so a second one with the same
    // number is refused.
    for (const Teacher &t : state().organisation) {
        if (t.phone == mobile)
            return failure(QStringLiteral("该老师已在机构中"));
    }
    // Without a name the phone number serves as the nick. The teacher joins the organisation only;
    // course lists stay as they are.
    Teacher added{QString::number(state().nextTeacherID++), name.isEmpty() ? mobile : name, mobile, 6};
    state().organisation.append(added);
    return success(record(0, added));
}

QJsonObject inviteEntry(qint64 room, int act, const QString &from, const QString &to)
{
    // A sender who is no longer in the course leaves the nick empty.
    const Teacher *sender = find(room, from);
    return entry(70, QJsonObject{{QStringLiteral("roomID"), room},
                                 {QStringLiteral("act"), act},
                                 {QStringLiteral("from"), from},
                                 {QStringLiteral("to"), to},
                                 {QStringLiteral("fromNick"), sender ? nickOf(*sender) : QString()}});
}

// The demo teacher's stage act concerning another teacher of the course ("uID"), or his
// answer to an invitation of that teacher.
std::optional<FakeCourseService::Answer> teacherControl(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    const qint64 act = integer(v.value(QStringLiteral("act")));
    const QString uID = text(v.value(QStringLiteral("uID")));
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    if (act < invite || act > agree)
        return failure(QStringLiteral("无效的操作"));
    Teacher *teacher = find(room, uID);
    if (!teacher)
        return failure(QStringLiteral("该老师不是本课程的老师"));
    // Only an invitation and its end are recorded here. Refuse and agree leave actStatus alone,
    // and the status 2 is set by setLiving when the live starts.
    switch (act) {
    case invite:
        teacher->actStatus = 1;
        break;
    case cancel:
    case finish:
        teacher->actStatus = 0;
        break;
    default:
        break;
    }
    // Pushed for every accepted act, also for those that changed no state.
    pushLater(state().service, {inviteEntry(room, int(act), kTeacherID, uID)});
    if (act == invite && uID == kCoTeacherID) {
        // The co-teacher reads the card and declines.
        QPointer<FakeCourseService> service = state().service;
        // The service is the timer's context object, so the answer is dropped if the service is
        // destroyed within the two seconds.
        QTimer::singleShot(2000, service, [room] {
            // Searched anew by id, because the co-teacher may have been removed from the course
            // while the timer ran.
            Teacher *coTeacher = find(room, kCoTeacherID);
            if (!coTeacher || coTeacher->actStatus != 1)
                return; // cancelled meanwhile
            coTeacher->actStatus = 0;
            pushLater(state().service, {inviteEntry(room, refuse, kCoTeacherID, kTeacherID)}, 0);
        });
    }
    return success();
}

// A link that invites a teacher of the organisation to the course.
std::optional<FakeCourseService::Answer> inviteLink(const FakeCourseService::Request &request)
{
    const qint64 room = integer(values(request).value(QStringLiteral("roomID")));
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    return success(QJsonObject{{QStringLiteral("roomID"), room},
                               {QStringLiteral("url"), QStringLiteral("https://orvalis.example/invite?roomID=%1").arg(room)}});
}

std::optional<FakeCourseService::Answer> changeRole(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    const qint64 role = integer(v.value(QStringLiteral("role")));
    Teacher *teacher = find(room, text(v.value(QStringLiteral("teacherID"))));
    if (!teacher)
        return failure(QStringLiteral("该老师不是本课程的老师"));
    if (role != 6 && role != 7)
        return failure(QStringLiteral("无效的角色"));
    // Checked before the loop below, so that a refused request does not cost the present host the
    // role.
    if (teacher->role == 5)
        return failure(QStringLiteral("不能更改创建者的角色"));
    // The old host is demoted before the new role is set. The other way round, the loop would turn
    // the new host back into a teacher.
    if (role == 7) { // one host per course
        for (Teacher &t : teachersOf(room)) {
            if (t.role == 7)
                t.role = 6;
        }
    }
    teacher->role = int(role);
    return success();
}

std::optional<FakeCourseService::Answer> removeTeacher(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 room = integer(v.value(QStringLiteral("roomID")));
    const QString uID = text(v.value(QStringLiteral("teacherID")));
    QList<Teacher> &teachers = teachersOf(room);
    for (qsizetype i = 0; i < teachers.size(); ++i) {
        if (teachers.at(i).uID != uID)
            continue;
        if (teachers.at(i).role == 5)
            return failure(QStringLiteral("不能移除课程的创建者"));
        // Returning at once matters: the removal shifts the later entries, so the loop index no
        // longer fits.
        teachers.removeAt(i);
        return success();
    }
    return failure(QStringLiteral("该老师不是本课程的老师"));
}

} // namespace

void setService(FakeCourseService *service)
{
    state().service = service;
}

// Leaving the room also ends an invitation or a live of that teacher. An id that is not in the
// course is ignored.
void setOnline(qint64 roomID, const QString &uID, bool online)
{
    if (Teacher *t = find(roomID, uID)) {
        t->online = online;
        if (!online)
            t->actStatus = 0;
    }
}

void setLiving(qint64 roomID, bool living, const QString &uID)
{
    // Clearing every living teacher first keeps at most one per course. Teachers who are merely
    // invited keep their status 1.
    for (Teacher &t : teachersOf(roomID)) {
        if (t.actStatus == 2)
            t.actStatus = 0;
    }
    if (Teacher *t = find(roomID, uID); t && living)
        t->actStatus = 2;
}

// Only builds the address. The picture has to be added to the file server under the same path, as
// main does for the built-in people.
QString avatar(const QString &uID)
{
    return DemoFiles::url(QStringLiteral("/avatar/%1.png").arg(uID)).toString();
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Multiplayer.Course.Teachers"), courseTeachers},
        {QStringLiteral("Multiplayer.Classroom.Teachers"), classroomTeachers},
        {QStringLiteral("Multiplayer.Course.Teachercontrol"), teacherControl},
        {QStringLiteral("Corporation.Employee.Add"), addEmployee},
        {QStringLiteral("Course.Teacher.Invite"), inviteLink},
        {QStringLiteral("Course.Teacher.Changerole"), changeRole},
        {QStringLiteral("Course.Teacher.Delete"), removeTeacher},
    };
}

} // namespace DemoTeachers
