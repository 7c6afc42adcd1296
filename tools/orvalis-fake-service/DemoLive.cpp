#include "DemoLive.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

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
        {QStringLiteral("Course.Get.Qr"), miniProgramQrcode},
    };
}

} // namespace DemoLive
