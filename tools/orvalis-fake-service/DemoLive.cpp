/*
 * Keeps the live state of each demo room and tells the room about changes through pushed entries.
 * The teacher's start, pause and stop commands arrive in playLive(), which moves the room's clock
 * and status. Stream start and stop entries come from rtmpNotification() when an RTMP server is
 * set, and from playLive() itself when none is. A test course also gets a timer that ends it
 * through stop() at the limit. The state is one static object, so setService(), setTestCheck() and
 * setRtmpServer() belong before the first command. A drawn picture for the share sheet is served
 * as well.
 */
#include "DemoLive.h"

#include "DemoReply.h"
#include "DemoSecondTeacher.h"
#include "DemoTeachers.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QtEndian>

namespace DemoLive {

namespace {

using namespace DemoReply;

// The live time is split in two: liveSeconds holds finished stretches, and startedAt marks the
// running one. Code that ends a stretch must add it to liveSeconds before clearing startedAt, or
// that time is lost.
struct RoomState {
    quint64 liveStatus = 0;  // 1 while the teacher publishes
    quint64 liveCommand = 0; // the last live status command
    double liveSeconds = 0;  // live time before the current stretch
    double startedAt = 0;    // when the current stretch started (0: not live)
    int streams = 0;         // streams started so far
    QString sequence;        // the stream being published ("" when none)
    QPointer<QTimer> limit;  // ends a test course
};

// An empty rtmpServer means that commands stand in for stream reports. isTest may be unset, so it
// is tested before each call; calling an empty std::function throws.
struct LiveState {
    QString rtmpServer;
    QHash<qint64, RoomState> rooms;
    QPointer<FakeCourseService> service;
    std::function<bool(qint64)> isTest;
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

qint64 roomOf(const FakeCourseService::Request &request)
{
    return integer(values(request).value(QStringLiteral("roomID")));
}

// Total live time in seconds, running stretch included: 40 s stored and a stretch begun 30 s ago
// give 70.
double liveTime(const RoomState &live)
{
    return live.liveSeconds + (live.startedAt > 0 ? nowSeconds() - live.startedAt : 0);
}

// A PNG of a code-like pattern (three corner squares and a fixed scatter of modules) for the
// share sheet; the demo has no real mini-program to point at.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    // A PNG chunk is a big-endian length, a four-letter type, the data and a CRC-32. The length
    // counts the data alone, while the CRC covers type and data, so body is built separately from
    // the length.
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

// Draws 25 modules plus a margin of 2 on each side at 8 pixels each, so the picture is 232 pixels
// square. Each row is one filter byte followed by one grey byte per pixel.
QByteArray demoQrcodePng()
{
    constexpr int kModules = 25, kScale = 8, kQuiet = 2;
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    auto dark = [](int x, int y) {
        auto finder = [](int fx, int fy) {
            const int d = qMax(qAbs(fx - 3), qAbs(fy - 3));
            // The distance from the centre (3, 3) makes the rings: up to 1 is the dark core, 2 the
            // light ring and 3 the dark border. Module (1, 3) has distance 2 and stays light.
            return d != 2 && d <= 3;
        };
        if (x < 7 && y < 7)
            return finder(x, y);
        if (x >= kModules - 7 && y < 7)
            return finder(x - (kModules - 7), y);
        if (x < 7 && y >= kModules - 7)
            return finder(x, y - (kModules - 7));
        // Keeps a light strip one module wide between each corner square and the scatter.
        if (x < 8 || y < 8 || (x >= kModules - 8 && y < 8) || (x < 8 && y >= kModules - 8))
            return false;
        return ((x * 7 + y * 13 + x * y) % 5) < 2;
    };
    QByteArray raw;
    for (int py = 0; py < kSide; ++py) {
        raw.append('\0'); // no filter
        for (int px = 0; px < kSide; ++px) {
            // Pixel to module: px 0 gives -2, in the margin; px 16 gives 0, the first module; px
            // 216 gives 25, just outside again.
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
    // qCompress() puts a four-byte length before the zlib stream; IDAT must hold the stream alone,
    // so those bytes are dropped. The signature's length is given explicitly to match its 8 bytes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
           + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", QByteArray());
}

std::optional<FakeCourseService::Answer> miniProgramQrcode(const FakeCourseService::Request &)
{
    // The picture never varies, so it is drawn and encoded once, on the first request.
    static const QString code = QString::fromLatin1(demoQrcodePng().toBase64());
    return success(code);
}


// A stream of the room starts: the room hears of it with the time the course has been live.
void streamStarted(qint64 room)
{
    RoomState &live = state().rooms[room];
    // The counter makes each stream's name new within its room: demo-7-1, then demo-7-2. It also
    // tells setEarlierLiveTime() that a stream has already run.
    live.sequence = QStringLiteral("demo-%1-%2").arg(room).arg(++live.streams);
    pushLater(state().service, {entry(10, QJsonObject{{QStringLiteral("roomID"), room},
                                                      {QStringLiteral("liveTime"), qint64(liveTime(live))},
                                                      {QStringLiteral("sequence"), live.sequence}})});
}

void streamStopped(qint64 room)
{
    RoomState &live = state().rooms[room];
    // No stream is being published, so there is nothing to announce; a repeated stop therefore
    // sends no second entry.
    if (live.sequence.isEmpty())
        return;
    pushLater(state().service, {entry(11, QJsonObject{{QStringLiteral("roomID"), room},
                                                      {QStringLiteral("liveTime"), qint64(liveTime(live))},
                                                      {QStringLiteral("sequence"), live.sequence}})});
    live.sequence.clear();
}

// The service ends a test course whose live time reaches the limit.
void watchTestCourse(qint64 room, bool test)
{
    RoomState &live = state().rooms[room];
    // Drops the previous timer first, so a restarted course has one timer at most. The QPointer
    // also turns null if the service, the timer's parent, deletes it.
    delete live.limit;
    if (!test || live.liveStatus != 1 || !state().service)
        return;
    live.limit = new QTimer(state().service);
    live.limit->setSingleShot(true);
    // The time left counts earlier stretches: with a limit of 900 s and 600 s used, the timer runs
    // 300000 ms. The lower bound of 0 avoids a negative interval.
    live.limit->setInterval(int(std::max(0.0, kTestCourseLimit - liveTime(live)) * 1000));
    QObject::connect(live.limit, &QTimer::timeout, state().service, [room] {
        stop(room);
        pushLater(state().service, {entry(35, QJsonObject{{QStringLiteral("roomID"), room}})}, 0);
    });
    live.limit->start();
}

// Command 1 starts, 2 pauses and 3 stops. Both numbers are checked before the room's entry is
// touched, so a refused room or command changes nothing.
std::optional<FakeCourseService::Answer> playLive(const FakeCourseService::Request &request)
{
    const qint64 room = roomOf(request);
    if (room < 1)
        return failure(QStringLiteral("课程不存在"));
    const qint64 command = integer(values(request).value(QStringLiteral("command")));
    if (command < 1 || command > 3)
        return failure(QStringLiteral("无效的直播命令"));
    RoomState &live = state().rooms[room];
    const bool test = state().isTest && state().isTest(room);
    if (command == 1 && test && live.liveSeconds >= kTestCourseLimit)
        return failure(QStringLiteral("测试直播已达到限长15分钟"));
    live.liveCommand = quint64(command);
    live.liveStatus = command == 1 ? 1 : 0;
    const QString teacher = DemoSecondTeacher::teacherOf(request);
    DemoTeachers::setLiving(room, command == 1, teacher);
    // The room hears the command and who gave it (the giver's own client knows it is theirs); a
    // pause names the stream it pauses.
    QJsonObject heard{{QStringLiteral("roomID"), room}, {QStringLiteral("command"), command}, {QStringLiteral("uID"), teacher}};
    if (teacher == DemoTeachers::kCoTeacherID)
        heard.insert(QStringLiteral("nick"), DemoTeachers::kCoTeacherNick);
    // Must come before streamStopped() below, which clears the sequence.
    if (command == 2 && !live.sequence.isEmpty())
        heard.insert(QStringLiteral("sequence"), live.sequence);
    pushLater(state().service, {entry(30, heard)});
    // One reading of the clock both closes the old stretch and opens the next, so a start sent
    // while already live loses no time: 40 s stored, started at 100, now 130 gives 70 s stored and
    // a new start at 130.
    const double now = nowSeconds();
    if (live.startedAt > 0) {
        live.liveSeconds += now - live.startedAt;
        live.startedAt = 0;
    }
    // A stop resets the total, so the next start counts from zero; a pause keeps it.
    if (command == 3)
        live.liveSeconds = 0;
    delete live.limit;
    if (command == 1) {
        live.startedAt = now;
        // Needs liveStatus, liveSeconds and startedAt already updated, since the timer's length is
        // worked out from them.
        watchTestCourse(room, test);
        // Without an RTMP server to report the stream, the command stands for it.
        if (state().rtmpServer.isEmpty())
            streamStarted(room);
    } else if (state().rtmpServer.isEmpty()) {
        streamStopped(room);
    }
    return success();
}

std::optional<FakeCourseService::Answer> roomStat(const FakeCourseService::Request &)
{
    return success(QJsonObject{{QStringLiteral("viewCnt"), 12},
                               {QStringLiteral("enrolmentCnt"), 8},
                               {QStringLiteral("rewardCnt"), 1250},
                               {QStringLiteral("likeCnt"), 30},
                               {QStringLiteral("flowerCnt"), 4}});
}

} // namespace

void setRtmpServer(const QString &serverUrl)
{
    QString url = serverUrl;
    // publishUrl() adds its own slash, so trailing ones are removed here. A text of slashes alone
    // becomes empty, which means no RTMP server.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    state().rtmpServer = url;
}

void setService(FakeCourseService *service)
{
    state().service = service;
}

void setTestCheck(std::function<bool(qint64 roomID)> isTest)
{
    state().isTest = std::move(isTest);
}

// The stream name is "demo" plus the room number, the form that rtmpNotification() reads back;
// change both together.
QString publishUrl(qint64 roomID)
{
    return state().rtmpServer.isEmpty() ? QString()
                                        : state().rtmpServer + QStringLiteral("/live/demo%1").arg(roomID);
}

void decorate(QJsonObject &course)
{
    const qint64 room = integer(course.value(QStringLiteral("roomID")));
    // A room not seen before gets a fresh entry here, so its course reads as not live, with no
    // command and no duration.
    const RoomState &live = state().rooms[room];
    course.insert(QStringLiteral("liveStatus"), qint64(live.liveStatus));
    course.insert(QStringLiteral("liveCommand"), qint64(live.liveCommand));
    course.insert(QStringLiteral("liveDuration"), qint64(liveTime(live)));
    if (!state().rtmpServer.isEmpty())
        course.insert(QStringLiteral("publishUrl"), publishUrl(room));
}

bool isLive(qint64 roomID)
{
    return state().rooms.value(roomID).liveStatus == 1;
}

// Sets the total rather than adding to it, and is ignored once a stream has started or the room is
// live, so real live time is not overwritten.
void setEarlierLiveTime(qint64 roomID, qint64 seconds)
{
    RoomState &live = state().rooms[roomID];
    if (live.streams == 0 && live.liveStatus == 0)
        live.liveSeconds = double(seconds);
}

void entered(qint64 roomID)
{
    const RoomState &live = state().rooms[roomID];
    if (state().isTest && state().isTest(roomID) && liveTime(live) >= kTestCourseLimit)
        pushLater(state().service, {entry(35, QJsonObject{{QStringLiteral("roomID"), roomID}})}, 1000);
}

// Unlike command 3 in playLive(), this keeps the accumulated time, so a test course ended at its
// limit is refused when started again. It pushes nothing to the room itself; the timer's handler
// does that.
void stop(qint64 roomID)
{
    RoomState &live = state().rooms[roomID];
    if (live.startedAt > 0)
        live.liveSeconds += nowSeconds() - live.startedAt;
    live.startedAt = 0;
    live.liveStatus = 0;
    live.liveCommand = 3;
    delete live.limit;
    DemoTeachers::setLiving(roomID, false);
}

HttpFixture::Response rtmpNotification(const HttpFixture::Request &request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString name = form.queryItemValue(QStringLiteral("name"));
    const QString call = form.queryItemValue(QStringLiteral("call"));
    bool ok = false;
    // "demo12" gives room 12. Names such as "demo", "demo1x" or "demo-5" fail the checks below and
    // change nothing, though the report still gets its 200.
    const qint64 room = name.startsWith(QLatin1String("demo")) ? name.mid(4).toLongLong(&ok) : 0;
    if (ok && room > 0) {
        if (call == QLatin1String("publish"))
            streamStarted(room);
        else if (call == QLatin1String("publish_done"))
            streamStopped(room);
    }
    // The RTMP server reads its answer to the end of the connection.
    HttpFixture::Response answer(200, QByteArray(), QByteArray());
    answer.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    return answer;
}

QList<QPair<QString, FakeCourseService::Handler>> commands()
{
    return {
        {QStringLiteral("Course.Play.Live"), playLive},
        {QStringLiteral("Live.Room.Get.Stat"), roomStat},
        {QStringLiteral("Course.Get.Qr"), miniProgramQrcode},
    };
}

} // namespace DemoLive
