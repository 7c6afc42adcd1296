/*
 * Plays the people in a demo course room. Entering a room starts a timer for it, whose beats bring
 * a co-teacher and students in and out and, while the room is live, let two of the students write
 * lines or send gifts. Leaving stops the timer and empties the room, and two more commands read
 * and extend its wall of lines. All of this works on one shared state, and changes reach clients
 * as entries given to pushLater(). A room gets its timer only if setService() came before the
 * enter.
 */
#include "DemoAudience.h"

#include "DemoData.h"
#include "DemoLive.h"
#include "DemoReply.h"
#include "DemoTeachers.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>


namespace DemoAudience {

namespace {

using namespace DemoReply;

// Milliseconds between two beats: the co-teacher arrives 3 seconds after the room is entered, the
// first student after 6.
constexpr int kTickMs = 3000;

struct Student {
    QString uID;
    QString nick;
};

// The two who write, then those who only come and go.
const QList<Student> &students()
{
    // The order matters: roomOf() and tick() take the first two as writers, arrivals go through
    // the list from the front and departures from the back.
    static const QList<Student> list{{QStringLiteral("20001"), QStringLiteral("小明")},
                                     {QStringLiteral("20002"), QStringLiteral("晴天")},
                                     {QStringLiteral("20003"), QStringLiteral("Lily")},
                                     {QStringLiteral("20004"), QStringLiteral("海风")},
                                     {QStringLiteral("20005"), QStringLiteral("阿杰")}};
    return list;
}

const QStringList &lines()
{
    static const QStringList list{QStringLiteral("老师好！"),
                                  QStringLiteral("听得很清楚"),
                                  QStringLiteral("这一步能再讲一遍吗？"),
                                  QStringLiteral("明白了，谢谢老师"),
                                  QStringLiteral("板书看得很清楚"),
                                  QStringLiteral("下一题是作业吗？")};
    return list;
}

struct Room {
    QStringList online; // uIDs, the teacher first
    QList<QJsonObject> wall;
    QPointer<QTimer> timer; // belongs to the service
    // Beats since the room was last entered from empty; leave() sets it back to 0 so that the
    // co-teacher comes first again.
    int ticks = 0;
};

// Shared by all rooms and kept for the life of the process: a new service set later finds the
// rooms as they were. The service is only pointed to, and the pointer becomes null when it is
// destroyed.
struct AudienceState {
    QPointer<FakeCourseService> service;
    std::function<bool(qint64)> isLive;
    QHash<qint64, Room> rooms;
    // One counter for the lines and gifts of all rooms, so an id never occurs twice, whichever
    // room it belongs to.
    qint64 nextLineID = 900001;
};

AudienceState &state()
{
    static AudienceState s;
    return s;
}

QString nickOf(const QString &uID)
{
    if (uID == DemoTeachers::kTeacherID)
        return DemoData::teacherNick();
    if (uID == DemoTeachers::kCoTeacherID)
        return DemoTeachers::kCoTeacherNick;
    for (const Student &s : students()) {
        if (s.uID == uID)
            return s.nick;
    }
    return {};
}

// A room's history starts with two lines of the students, so the barrage is never bare.
Room &roomOf(qint64 roomID)
{
    // Makes the room on first use. The reference points into the hash, so it should not be kept
    // across a call that may add another room.
    auto it = state().rooms.find(roomID);
    if (it != state().rooms.end())
        return *it;
    Room room;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 2; ++i) {
        const Student &s = students().at(i);
        // The two lines are dated ten and nine minutes back (now - 600 and now - 540), so they
        // sort before anything said from now on.
        room.wall.append(QJsonObject{{QStringLiteral("id"), state().nextLineID++},
                                     {QStringLiteral("roomID"), roomID},
                                     {QStringLiteral("uID"), s.uID.toLongLong()},
                                     {QStringLiteral("nick"), s.nick},
                                     {QStringLiteral("role"), QStringLiteral("用户")},
                                     {QStringLiteral("userpic"), DemoTeachers::avatar(s.uID)},
                                     {QStringLiteral("content"), i == 0 ? QStringLiteral("老师好，我来了")
                                                                        : QStringLiteral("期待今天的课")},
                                     {QStringLiteral("type"), 0},
                                     {QStringLiteral("fileType"), 1},
                                     {QStringLiteral("status"), 1},
                                     {QStringLiteral("addtime"), now - 600 + i * 60}});
    }
    return *state().rooms.insert(roomID, room);
}

QJsonObject presence(int type, qint64 roomID, const QString &uID)
{
    // The count is read as the entry is built, so callers change the online list first: with three
    // people online, one leaving is reported with 2. The role is 1 for uIDs starting with "1", the
    // teachers, and 0 for the students.
    return entry(type, QJsonObject{{QStringLiteral("roomID"), roomID},
                                   {QStringLiteral("uID"), uID.toLongLong()},
                                   {QStringLiteral("nick"), nickOf(uID)},
                                   {QStringLiteral("userpic"), DemoTeachers::avatar(uID)},
                                   {QStringLiteral("role"), uID.startsWith(QLatin1Char('1')) ? 1 : 0},
                                   {QStringLiteral("addtime"), QDateTime::currentSecsSinceEpoch()},
                                   {QStringLiteral("onlineCnt"), roomOf(roomID).online.size()}});
}

void join(qint64 roomID, const QString &uID)
{
    Room &room = roomOf(roomID);
    // Someone already there is not announced again, so callers may call this without checking.
    if (room.online.contains(uID))
        return;
    room.online.append(uID);
    DemoTeachers::setOnline(roomID, uID, true);
    pushLater(state().service, {presence(1, roomID, uID)}, 0);
}

void part(qint64 roomID, const QString &uID)
{
    Room &room = roomOf(roomID);
    // Does nothing for someone who is not there, which keeps departures matched to arrivals.
    if (!room.online.removeOne(uID))
        return;
    DemoTeachers::setOnline(roomID, uID, false);
    pushLater(state().service, {presence(13, roomID, uID)}, 0);
}

QJsonObject line(qint64 roomID, const QString &uID, const QString &role, const QString &content)
{
    // Each call uses up an id, so build a line once and use the same object for the wall and for
    // the push.
    return QJsonObject{{QStringLiteral("id"), state().nextLineID++},
                       {QStringLiteral("roomID"), roomID},
                       {QStringLiteral("uID"), uID.toLongLong()},
                       {QStringLiteral("nick"), nickOf(uID)},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("userpic"), DemoTeachers::avatar(uID)},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("type"), 0},
                       {QStringLiteral("fileType"), 1},
                       {QStringLiteral("issue"), 0},
                       {QStringLiteral("status"), 1},
                       {QStringLiteral("addtime"), QDateTime::currentSecsSinceEpoch()}};
}

void say(qint64 roomID, const QJsonObject &barrage)
{
    roomOf(roomID).wall.append(barrage);
    pushLater(state().service, {entry(9, barrage)}, 0);
}

// One beat of the room: the co-teacher arrives first; then students come (up to four) and
// go (down to two) by turns, and while live a student writes a line, every sixth beat
// sending flowers instead.
void tick(qint64 roomID)
{
    Room &room = roomOf(roomID);
    const int n = room.ticks++;
    if (n == 0) {
        join(roomID, DemoTeachers::kCoTeacherID);
        return;
    }
    if (n % 2 == 1) {
        QStringList present;
        for (const Student &s : students()) {
            if (room.online.contains(s.uID))
                present << s.uID;
        }
        // With fewer than two students one comes, with four or more one goes. In between, two of
        // three odd beats bring someone: with three present, beat 9 gives 9 / 2 = 4 and 4 % 3 = 1,
        // so one comes; beat 11 gives 5 % 3 = 2, so one goes.
        const bool comeIn = present.size() < 2 || (present.size() < 4 && (n / 2) % 3 != 2);
        if (comeIn) {
            for (const Student &s : students()) {
                if (!present.contains(s.uID)) {
                    join(roomID, s.uID);
                    break;
                }
            }
        } else {
            part(roomID, present.last());
        }
    }
    // Without a live check set, the room counts as not live: people come and go but nobody writes.
    if (!state().isLive || !state().isLive(roomID))
        return;
    // The first two students take turns, 20001 on even beats and 20002 on odd ones.
    const Student &writer = students().at(n % 2);
    // The writer may be absent, even sent out earlier in this same beat, and must be in the room
    // before anything is pushed in their name.
    if (!room.online.contains(writer.uID))
        join(roomID, writer.uID);
    // Beats 5, 11, 17 and so on. The gift takes an id from the common counter but is not added to
    // the wall, so it is pushed only and never read back by wall().
    if (n % 6 == 5) {
        pushLater(state().service,
                  {entry(4, QJsonObject{{QStringLiteral("roomID"), roomID},
                                        {QStringLiteral("uID"), writer.uID.toLongLong()},
                                        {QStringLiteral("nick"), writer.nick},
                                        {QStringLiteral("role"), QStringLiteral("用户")},
                                        {QStringLiteral("giftID"), 2},
                                        {QStringLiteral("id"), state().nextLineID++},
                                        {QStringLiteral("pictureUrl"), DemoTeachers::avatar(writer.uID)}})},
                  0);
        return;
    }
    say(roomID, line(roomID, writer.uID, QStringLiteral("用户"), lines().at(n % lines().size())));
}

std::optional<FakeCourseService::Answer> enter(const FakeCourseService::Request &request)
{
    const qint64 roomID = integer(values(request).value(QStringLiteral("roomID")));
    if (roomID < 1)
        return failure(QStringLiteral("课程不存在"));
    Room &room = roomOf(roomID);
    // Entering again (after a reconnect) keeps the room as it is.
    if (!room.online.contains(DemoTeachers::kTeacherID)) {
        // Put in front, not appended, to keep the teacher first even if others are already in the
        // list.
        room.online.prepend(DemoTeachers::kTeacherID);
        DemoTeachers::setOnline(roomID, DemoTeachers::kTeacherID, true);
        pushLater(state().service, {presence(1, roomID, DemoTeachers::kTeacherID)});
    }
    DemoLive::entered(roomID);
    // A room that is entered again keeps its running timer; a second one would double the pace.
    // The timer is a child of the service and goes with it, which clears the pointer here.
    if (!room.timer && state().service) {
        room.timer = new QTimer(state().service);
        room.timer->setInterval(kTickMs);
        QObject::connect(room.timer, &QTimer::timeout, state().service, [roomID] { tick(roomID); });
        room.timer->start();
    }
    return success();
}

std::optional<FakeCourseService::Answer> leave(const FakeCourseService::Request &request)
{
    const qint64 roomID = integer(values(request).value(QStringLiteral("roomID")));
    // Looks the room up without making it, so leaving an unknown room creates nothing and still
    // succeeds.
    const auto it = state().rooms.find(roomID);
    if (it != state().rooms.end()) {
        // Stops the beats before the room is emptied. The pointer becomes null with the deletion,
        // so the next enter starts a fresh timer; the wall is kept.
        delete it->timer;
        it->ticks = 0;
        // Goes over a copy because part() removes from the list itself.
        for (const QString &uID : QStringList(it->online))
            part(roomID, uID);
    }
    return success();
}

std::optional<FakeCourseService::Answer> wall(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 roomID = integer(v.value(QStringLiteral("roomID")));
    if (roomID < 1)
        return failure(QStringLiteral("课程不存在"));
    const QList<QJsonObject> &all = roomOf(roomID).wall;
    // Negative values become 0, so a start of -5 reads from the first line and a limit of 0 gives
    // an empty list. With two lines and start 1 only the second is returned, and a start past the
    // end gives an empty list, not a failure.
    const qint64 start = std::max<qint64>(0, integer(v.value(QStringLiteral("start"))));
    const qint64 limit = std::max<qint64>(0, integer(v.value(QStringLiteral("limit")), 300));
    QJsonArray list;
    for (qint64 i = start; i < all.size() && i < start + limit; ++i)
        list.append(all.at(i));
    return success(list);
}

std::optional<FakeCourseService::Answer> post(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const qint64 roomID = integer(v.value(QStringLiteral("roomID")));
    const QString content = v.value(QStringLiteral("content")).toString();
    if (roomID < 1)
        return failure(QStringLiteral("课程不存在"));
    if (content.trimmed().isEmpty())
        return failure(QStringLiteral("内容不能为空"));
    // Counted in UTF-16 units on the text as sent, outer blanks included: 500 pass, 501 do not.
    // The blank check above trims only for its test, and the text is stored untrimmed.
    if (content.size() > 500)
        return failure(QStringLiteral("内容太长"));
    // The line is written as the demo teacher whoever sent the request. The wall, the push and the
    // answer share this one object, so all three carry the same id.
    const QJsonObject barrage = line(roomID, DemoTeachers::kTeacherID, QStringLiteral("老师"), content);
    roomOf(roomID).wall.append(barrage);
    pushLater(state().service, {entry(9, barrage)});
    return success(barrage);
}

} // namespace

void setService(FakeCourseService *service)
{
    state().service = service;
}

void setLiveCheck(std::function<bool(qint64 roomID)> isLive)
{
    // Asked on each beat rather than remembered, so a live that starts or stops takes effect with
    // the next beat.
    state().isLive = std::move(isLive);
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Live.Room.Post.Enter"), enter},
        {QStringLiteral("Live.Room.Post.Leave"), leave},
        {QStringLiteral("Course.Get.Wall"), wall},
        {QStringLiteral("Course.Post.wall"), post},
    };
}

} // namespace DemoAudience
