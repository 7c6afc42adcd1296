#include "DemoLive.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace DemoLive {

namespace {

const QString kTeacherID = QStringLiteral("10001"); // the demo account

struct RoomState {
    quint64 liveStatus = 0;  // 1 while the teacher publishes
    quint64 liveCommand = 0; // the last live status command
};

struct LiveState {
    QString rtmpServer;
    QHash<qint64, RoomState> rooms;
};

LiveState &state()
{
    static LiveState s;
    return s;
}

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

qint64 roomOf(const FakeCourseService::Request &request)
{
    return values(request).value(QStringLiteral("roomID")).toVariant().toLongLong();
}

FakeCourseService::Answer success(const QJsonValue &data)
{
    FakeCourseService::Answer a;
    a.data = data;
    return a;
}

FakeCourseService::Answer failure(const QString &err)
{
    FakeCourseService::Answer a;
    a.ret = 1;
    a.err = err;
    return a;
}

std::optional<FakeCourseService::Answer> playLive(const FakeCourseService::Request &request)
{
    const qint64 room = roomOf(request);
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    const qint64 command = values(request).value(QStringLiteral("command")).toVariant().toLongLong();
    if (command < 1 || command > 3)
        return failure(QStringLiteral("无效的直播命令"));
    RoomState &live = state().rooms[room];
    live.liveCommand = quint64(command);
    live.liveStatus = command == 1 ? 1 : 0;
    return success(QJsonObject());
}

// The demo teacher is the creator of every demo course and its only teacher.
std::optional<FakeCourseService::Answer> teachers(const FakeCourseService::Request &request)
{
    QJsonArray list;
    const qint64 room = roomOf(request);
    if (room > 0 && values(request).value(QStringLiteral("start")).toInt() <= 1) {
        list.append(QJsonObject{{QStringLiteral("uID"), kTeacherID},
                                {QStringLiteral("roomID"), room},
                                {QStringLiteral("role"), 5},
                                {QStringLiteral("nick"), QStringLiteral("演示老师")},
                                {QStringLiteral("online"), true},
                                {QStringLiteral("actStatus"), state().rooms.value(room).liveStatus == 1 ? 2 : 0}});
    }
    return success(list);
}

std::optional<FakeCourseService::Answer> roomStat(const FakeCourseService::Request &)
{
    return success(QJsonObject{{QStringLiteral("viewCnt"), 12},
                               {QStringLiteral("enrolmentCnt"), 8},
                               {QStringLiteral("rewardCnt"), 1250},
                               {QStringLiteral("likeCnt"), 30},
                               {QStringLiteral("flowerCnt"), 4}});
}

std::optional<FakeCourseService::Answer> done(const FakeCourseService::Request &)
{
    return success(QJsonObject());
}

std::optional<FakeCourseService::Answer> emptyList(const FakeCourseService::Request &)
{
    return success(QJsonArray());
}

} // namespace

void setRtmpServer(const QString &serverUrl)
{
    QString url = serverUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    state().rtmpServer = url;
}

QString publishUrl(qint64 roomID)
{
    return state().rtmpServer.isEmpty() ? QString()
                                        : state().rtmpServer + QStringLiteral("/live/demo%1").arg(roomID);
}

void decorate(QJsonObject &course)
{
    const qint64 room = course.value(QStringLiteral("roomID")).toVariant().toLongLong();
    const RoomState live = state().rooms.value(room);
    course.insert(QStringLiteral("liveStatus"), qint64(live.liveStatus));
    course.insert(QStringLiteral("liveCommand"), qint64(live.liveCommand));
    if (!state().rtmpServer.isEmpty())
        course.insert(QStringLiteral("publishUrl"), publishUrl(room));
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Play.Live"), playLive},
        {QStringLiteral("Live.Room.Post.Enter"), done},
        {QStringLiteral("Live.Room.Post.Leave"), done},
        {QStringLiteral("Multiplayer.Course.Teachers"), teachers},
        {QStringLiteral("Live.Room.Get.Stat"), roomStat},
        {QStringLiteral("Course.Get.Wall"), emptyList},
    };
}

} // namespace DemoLive
