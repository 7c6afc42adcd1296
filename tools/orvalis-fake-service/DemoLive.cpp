#include "DemoLive.h"

#include <QJsonArray>
#include <QJsonObject>

namespace DemoLive {

namespace {

constexpr qint64 kRoomID = 9001;
const QString kTeacherID = QStringLiteral("10001"); // the demo account
const QString kStreamName = QStringLiteral("demo9001");

struct LiveState {
    QString rtmpServer;
    quint64 liveStatus = 0;  // 1 while the teacher publishes
    quint64 liveCommand = 0; // the last live status command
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

QJsonObject course()
{
    QJsonObject c{{QStringLiteral("roomID"), kRoomID},
                  {QStringLiteral("uID"), kTeacherID.toLongLong()},
                  {QStringLiteral("title"), QStringLiteral("演示直播课")},
                  {QStringLiteral("liveType"), 1},
                  {QStringLiteral("status"), 1},
                  {QStringLiteral("liveStatus"), qint64(state().liveStatus)},
                  {QStringLiteral("liveCommand"), qint64(state().liveCommand)},
                  {QStringLiteral("addtime"), 1765000000},
                  {QStringLiteral("startTime"), 1765000000},
                  {QStringLiteral("test"), false}};
    if (!state().rtmpServer.isEmpty())
        c.insert(QStringLiteral("publishUrl"), publishUrl());
    return c;
}

bool isDemoRoom(const FakeCourseService::Request &request)
{
    const QJsonValue room = values(request).value(QStringLiteral("roomID"));
    return room.toVariant().toLongLong() == kRoomID;
}

std::optional<FakeCourseService::Answer> comingCourses(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const int status = v.value(QStringLiteral("status")).toInt(1);
    QJsonArray list;
    if (status == 1 && v.value(QStringLiteral("start")).toInt() <= 1)
        list.append(course());
    return success(list);
}

std::optional<FakeCourseService::Answer> courseInfo(const FakeCourseService::Request &request)
{
    if (!isDemoRoom(request))
        return failure(QStringLiteral("课程不存在"));
    return success(course());
}

std::optional<FakeCourseService::Answer> playLive(const FakeCourseService::Request &request)
{
    if (!isDemoRoom(request))
        return failure(QStringLiteral("课程不存在"));
    const qint64 command = values(request).value(QStringLiteral("command")).toVariant().toLongLong();
    if (command < 1 || command > 3)
        return failure(QStringLiteral("无效的直播命令"));
    state().liveCommand = quint64(command);
    state().liveStatus = command == 1 ? 1 : 0;
    return success(QJsonObject());
}

std::optional<FakeCourseService::Answer> teachers(const FakeCourseService::Request &request)
{
    QJsonArray list;
    if (isDemoRoom(request) && values(request).value(QStringLiteral("start")).toInt() <= 1) {
        list.append(QJsonObject{{QStringLiteral("uID"), kTeacherID},
                                {QStringLiteral("roomID"), kRoomID},
                                {QStringLiteral("role"), 5},
                                {QStringLiteral("nick"), QStringLiteral("演示老师")},
                                {QStringLiteral("online"), true},
                                {QStringLiteral("actStatus"), state().liveStatus == 1 ? 2 : 0}});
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

QString publishUrl()
{
    return state().rtmpServer.isEmpty() ? QString() : state().rtmpServer + QStringLiteral("/live/") + kStreamName;
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Get.Coming"), comingCourses},
        {QStringLiteral("Course.Get.Info"), courseInfo},
        {QStringLiteral("Course.Play.Live"), playLive},
        {QStringLiteral("Live.Room.Post.Enter"), done},
        {QStringLiteral("Live.Room.Post.Leave"), done},
        {QStringLiteral("Multiplayer.Course.Teachers"), teachers},
        {QStringLiteral("Live.Room.Get.Stat"), roomStat},
        {QStringLiteral("Course.Get.Wall"), emptyList},
    };
}

} // namespace DemoLive
