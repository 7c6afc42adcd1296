#include "DemoLive.h"

#include "HttpFixture.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

namespace DemoLive {

namespace {

const QString kTeacherID = QStringLiteral("10001"); // the demo account
const QString kAssistantID = QStringLiteral("10002"); // a co-teacher who joins the room

// A 1x1 PNG: the demo avatars are plain colour dots.
const char kAvatarPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGPwmvAIAALkAb2JlVB1AAAAAElFTkSuQmCC";

struct RoomState {
    quint64 liveStatus = 0;  // 1 while the teacher publishes
    quint64 liveCommand = 0; // the last live status command
    double liveSeconds = 0;  // live time before the current stretch
    double startedAt = 0;    // when the current stretch started (0: not live)
    int streams = 0;         // streams started so far
};

struct LiveState {
    QString rtmpServer;
    QHash<qint64, RoomState> rooms;
    QPointer<FakeCourseService> service;
    QString avatarBase; // http://127.0.0.1:<port>/avatar/
};

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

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

// Room pushes go out after the answer of the request that caused them.
void pushLater(const QJsonArray &entries)
{
    QPointer<FakeCourseService> service = state().service;
    if (!service)
        return;
    QTimer::singleShot(200, service, [service, entries] {
        if (service)
            service->push(QStringLiteral("Rooms.Push.Message"), entries);
    });
}

QJsonObject presence(int type, const QString &uID, const QString &nick)
{
    return QJsonObject{{QStringLiteral("type"), type},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("uID"), uID}, {QStringLiteral("nick"), nick}}}};
}

QString avatar(const QString &uID)
{
    return state().avatarBase.isEmpty() ? QString() : state().avatarBase + uID + QStringLiteral(".png");
}

FakeCourseService::Answer failure(const QString &err)
{
    FakeCourseService::Answer a;
    a.ret = 1;
    a.err = err;
    return a;
}

// A PNG of a code-like pattern (three corner squares and a fixed scatter of modules) for the
// share sheet; the demo has no real mini-program to point at.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffu;
    for (const char c : body) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc ^ 0xffffffffu, tail.data());
    return chunk + body + tail;
}

QByteArray demoQrcodePng()
{
    constexpr int kModules = 25, kScale = 8, kQuiet = 2;
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    auto dark = [](int x, int y) {
        auto finder = [](int fx, int fy) {
            const int d = qMax(qAbs(fx - 3), qAbs(fy - 3));
            return d != 2 && d <= 3;
        };
        if (x < 7 && y < 7)
            return finder(x, y);
        if (x >= kModules - 7 && y < 7)
            return finder(x - (kModules - 7), y);
        if (x < 7 && y >= kModules - 7)
            return finder(x, y - (kModules - 7));
        if (x < 8 || y < 8 || (x >= kModules - 8 && y < 8) || (x < 8 && y >= kModules - 8))
            return false;
        return ((x * 7 + y * 13 + x * y) % 5) < 2;
    };
    QByteArray raw;
    for (int py = 0; py < kSide; ++py) {
        raw.append('\0'); // no filter
        for (int px = 0; px < kSide; ++px) {
            const int x = px / kScale - kQuiet, y = py / kScale - kQuiet;
            const bool inside = x >= 0 && y >= 0 && x < kModules && y < kModules;
            raw.append(inside && dark(x, y) ? '\0' : '\xff');
        }
    }
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(kSide, header.data());
    qToBigEndian<quint32>(kSide, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 0; // greyscale
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
           + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", QByteArray());
}

std::optional<FakeCourseService::Answer> miniProgramQrcode(const FakeCourseService::Request &)
{
    static const QString code = QString::fromLatin1(demoQrcodePng().toBase64());
    return success(code);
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
    const double now = nowSeconds();
    if (live.startedAt > 0) {
        live.liveSeconds += now - live.startedAt;
        live.startedAt = 0;
    }
    if (command == 3)
        live.liveSeconds = 0;
    if (command == 1) {
        // The room hears of the new stream with the time the course has been live so far.
        live.startedAt = now;
        ++live.streams;
        pushLater({QJsonObject{{QStringLiteral("type"), 10},
                               {QStringLiteral("data"),
                                QJsonObject{{QStringLiteral("roomID"), room},
                                            {QStringLiteral("liveTime"), qint64(live.liveSeconds)},
                                            {QStringLiteral("sequence"), QStringLiteral("demo-%1-%2").arg(room).arg(live.streams)}}}}});
    }
    return success(QJsonObject());
}

// The demo teacher is the creator of every demo course; a co-teacher is listed beside him and
// comes into the room shortly after the demo teacher enters it.
std::optional<FakeCourseService::Answer> teachers(const FakeCourseService::Request &request)
{
    QJsonArray list;
    const qint64 room = roomOf(request);
    if (room > 0 && values(request).value(QStringLiteral("start")).toInt() <= 1) {
        list.append(QJsonObject{{QStringLiteral("uID"), kTeacherID},
                                {QStringLiteral("roomID"), room},
                                {QStringLiteral("role"), 5},
                                {QStringLiteral("nick"), QStringLiteral("演示老师")},
                                {QStringLiteral("userpic"), avatar(kTeacherID)},
                                {QStringLiteral("online"), true},
                                {QStringLiteral("actStatus"), state().rooms.value(room).liveStatus == 1 ? 2 : 0}});
        list.append(QJsonObject{{QStringLiteral("uID"), kAssistantID},
                                {QStringLiteral("roomID"), room},
                                {QStringLiteral("role"), 6},
                                {QStringLiteral("nick"), QStringLiteral("演示助教")},
                                {QStringLiteral("userpic"), avatar(kAssistantID)},
                                {QStringLiteral("online"), false},
                                {QStringLiteral("actStatus"), 0}});
    }
    return success(list);
}

std::optional<FakeCourseService::Answer> enterRoom(const FakeCourseService::Request &)
{
    pushLater({presence(1, kTeacherID, QStringLiteral("演示老师")), presence(1, kAssistantID, QStringLiteral("演示助教"))});
    return success(QJsonObject());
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

void setService(FakeCourseService *service)
{
    state().service = service;
}

bool serveAvatars(HttpFixture &server)
{
    if (!server.listen())
        return false;
    const QByteArray png = QByteArray::fromBase64(QByteArray(kAvatarPng));
    for (const QString &uID : {kTeacherID, kAssistantID})
        server.serve(QStringLiteral("/avatar/%1.png").arg(uID), HttpFixture::Response(200, png, "image/png"));
    state().avatarBase = server.url(QStringLiteral("/avatar/")).toString();
    return true;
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
        {QStringLiteral("Live.Room.Post.Enter"), enterRoom},
        {QStringLiteral("Live.Room.Post.Leave"), done},
        {QStringLiteral("Multiplayer.Course.Teachers"), teachers},
        {QStringLiteral("Live.Room.Get.Stat"), roomStat},
        {QStringLiteral("Course.Get.Wall"), emptyList},
        {QStringLiteral("Course.Get.Qr"), miniProgramQrcode},
    };
}

} // namespace DemoLive
