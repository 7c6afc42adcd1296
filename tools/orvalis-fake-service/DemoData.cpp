#include "DemoData.h"

#include "DemoAuthoring.h"
#include "DemoLive.h"
#include "DemoRecorded.h"
#include "DemoStudents.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace DemoData {

namespace {

// The demo account. Its session token is made afresh for every run of the service.
const QString kDemoPhone = QStringLiteral("13800000000");
const QString kDemoPassword = QStringLiteral("orvalis-demo");
const QString kDemoSmsCode = QStringLiteral("123456");
const QString kDemoUserID = QStringLiteral("10001");
const QString kPhoneChangeToken = QStringLiteral("demo-phone-change");

// What the demo user may change while the service runs.
struct DemoState {
    QString nick = QStringLiteral("演示老师");
    QString phone = kDemoPhone;
    QUrl replayVideo;
    QString classroom = QStringLiteral("501");
};

DemoState &state()
{
    static DemoState s;
    return s;
}

const QString &demoToken()
{
    static const QString token = QUuid::createUuid().toString(QUuid::Id128);
    return token;
}

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

FakeCourseService::Answer failure(int ret, const QString &err)
{
    FakeCourseService::Answer a;
    a.ret = ret;
    a.err = err;
    return a;
}

FakeCourseService::Answer success(const QJsonValue &data)
{
    FakeCourseService::Answer a;
    a.data = data;
    return a;
}

QJsonObject classroom(const QString &id, const QString &title, bool current)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("current"), current},
                       {QStringLiteral("role"), 1},
                       {QStringLiteral("solvaFlag"), 0},
                       {QStringLiteral("liveEnable"), true},
                       {QStringLiteral("uID"), kDemoUserID}};
}

QList<QJsonObject> classrooms()
{
    const bool second = state().classroom == QStringLiteral("502");
    return {classroom(QStringLiteral("501"), QStringLiteral("演示课堂"), !second),
            classroom(QStringLiteral("502"), QStringLiteral("第二课堂"), second)};
}

QJsonObject demoUser()
{
    return QJsonObject{{QStringLiteral("uID"), kDemoUserID},
                       {QStringLiteral("token"), demoToken()},
                       {QStringLiteral("nick"), state().nick},
                       {QStringLiteral("phone"), state().phone},
                       {QStringLiteral("classroom"), state().classroom},
                       {QStringLiteral("classroominfo"),
                        state().classroom == QStringLiteral("502") ? classrooms().last() : classrooms().first()},
                       {QStringLiteral("role"), 1},
                       {QStringLiteral("teacher"), 1},
                       {QStringLiteral("otherDeviceLogin"),
                        QJsonObject{{QStringLiteral("isLogin"), false}, {QStringLiteral("liveStatus"), false}}}};
}

std::optional<FakeCourseService::Answer> login(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(kDemoPassword.toUtf8(), QCryptographicHash::Md5).toHex());
    const bool phoneOk = v.value(QStringLiteral("phone")).toString() == state().phone;
    const bool secretOk = v.contains(QStringLiteral("pwd")) ? v.value(QStringLiteral("pwd")).toString() == md5
                                                             : v.value(QStringLiteral("scode")).toString() == kDemoSmsCode;
    if (!phoneOk || !secretOk)
        return failure(1, QStringLiteral("手机号或密码错误"));
    return success(demoUser());
}

std::optional<FakeCourseService::Answer> session(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    if (v.value(QStringLiteral("uID")).toString() != kDemoUserID
        || v.value(QStringLiteral("token")).toString() != demoToken())
        return failure(2, QStringLiteral("登录已失效，请重新登录"));
    return success(demoUser());
}

std::optional<FakeCourseService::Answer> classroomItems(const FakeCourseService::Request &)
{
    QJsonArray list;
    for (const QJsonObject &c : classrooms())
        list.append(c);
    return success(list);
}

std::optional<FakeCourseService::Answer> classroomInfo(const FakeCourseService::Request &request)
{
    const QString id = values(request).value(QStringLiteral("classroomID")).toString();
    for (const QJsonObject &c : classrooms()) {
        if (c.value(QStringLiteral("id")).toString() == id || id.isEmpty())
            return success(c);
    }
    return failure(3, QStringLiteral("课堂不存在"));
}

std::optional<FakeCourseService::Answer> done(const FakeCourseService::Request &)
{
    return success(QJsonObject());
}

std::optional<FakeCourseService::Answer> changeNick(const FakeCourseService::Request &request)
{
    const QString nick = values(request).value(QStringLiteral("nick")).toString();
    if (nick.isEmpty())
        return failure(1, QStringLiteral("昵称不能为空"));
    state().nick = nick;
    return success(QJsonObject());
}

// Moving the account to another number: type 1 proves the old number and hands out a change
// token, type 2 binds the new number with that token.
std::optional<FakeCourseService::Answer> changePhone(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    if (v.value(QStringLiteral("scode")).toString() != kDemoSmsCode)
        return failure(1, QStringLiteral("验证码错误"));
    if (v.value(QStringLiteral("type")).toInt() == 1) {
        if (v.value(QStringLiteral("phone")).toString() != state().phone)
            return failure(1, QStringLiteral("旧手机号不正确"));
        return success(QJsonObject{{QStringLiteral("token"), kPhoneChangeToken}});
    }
    if (v.value(QStringLiteral("token")).toString() != kPhoneChangeToken)
        return failure(1, QStringLiteral("请先验证旧手机号"));
    state().phone = v.value(QStringLiteral("phone")).toString();
    return success(QJsonObject());
}

// The replays of a course: one demo replay whose video this program serves on loopback.
std::optional<FakeCourseService::Answer> replayVideos(const FakeCourseService::Request &request)
{
    QJsonArray list;
    if (state().replayVideo.isValid()) {
        list.append(QJsonObject{{QStringLiteral("id"), 1},
                                {QStringLiteral("roomID"), values(request).value(QStringLiteral("roomID"))},
                                {QStringLiteral("title"), QStringLiteral("演示回放")},
                                {QStringLiteral("replayUrl"), state().replayVideo.toString()},
                                {QStringLiteral("duration"), 20},
                                {QStringLiteral("addtime"), QDateTime::currentSecsSinceEpoch() - 86400},
                                {QStringLiteral("status"), 1}});
    }
    FakeCourseService::Answer answer = success(list);
    answer.more.insert(QStringLiteral("total"), list.size());
    return answer;
}

// The demo courses of a classroom: a few of each live status (1 upcoming, 2 running, 3 ended).
QList<QJsonObject> demoCourses(const QString &classroom)
{
    const bool first = classroom != QStringLiteral("502");
    const QList<std::pair<int, int>> counts = first ? QList<std::pair<int, int>>{{1, 3}, {2, 6}, {3, 4}}
                                                    : QList<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}};
    const QStringList subjects{QStringLiteral("数学"), QStringLiteral("物理"), QStringLiteral("化学"),
                               QStringLiteral("英语"), QStringLiteral("语文"), QStringLiteral("生物")};
    // Courses made with the application come first.
    QList<QJsonObject> courses = DemoAuthoring::createdCourses(classroom);
    const qint64 base = first ? 5010000 : 5020000;
    for (const auto &[status, count] : counts) {
        for (int i = 0; i < count; ++i) {
            const qint64 roomID = base + status * 100 + i + 1;
            courses.append(QJsonObject{
                {QStringLiteral("roomID"), roomID},
                {QStringLiteral("liveType"), 1},
                {QStringLiteral("status"), status},
                {QStringLiteral("classroomID"), classroom.toLongLong()},
                {QStringLiteral("uID"), kDemoUserID.toLongLong()},
                {QStringLiteral("startTimeEnable"), 1},
                {QStringLiteral("startTime"), 1781596800 + (status * 10 + i) * 86400},
                {QStringLiteral("title"), QStringLiteral("%1 第%2课").arg(subjects.at((status + i) % subjects.size())).arg(i + 1)},
                {QStringLiteral("test"), i == 0 && status == 1},
            });
            DemoLive::decorate(courses.last());
            DemoAuthoring::applyEdits(courses.last());
        }
    }
    return courses;
}

std::optional<FakeCourseService::Answer> comingCourses(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const int status = v.value(QStringLiteral("status")).toInt();
    // "start" counts pages from 1.
    const int limit = std::max(1, v.value(QStringLiteral("limit")).toInt(30));
    const int start = (std::max(1, v.value(QStringLiteral("start")).toInt(1)) - 1) * limit;
    const QJsonValue room = v.value(QStringLiteral("classroomID"));
    const QString classroom = room.isDouble() ? QString::number(room.toInteger()) : room.toString(state().classroom);
    QJsonArray list;
    int index = 0;
    for (const QJsonObject &course : demoCourses(classroom)) {
        if (status != 0 && course.value(QStringLiteral("status")).toInt() != status)
            continue;
        if (index >= start && index < start + limit)
            list.append(course);
        ++index;
    }
    return success(list);
}

std::optional<FakeCourseService::Answer> courseInfo(const FakeCourseService::Request &request)
{
    const QJsonValue id = values(request).value(QStringLiteral("roomID"));
    const qint64 roomID = id.isDouble() ? id.toInteger() : id.toString().toLongLong();
    for (const QString &classroom : {QStringLiteral("501"), QStringLiteral("502")}) {
        for (const QJsonObject &course : demoCourses(classroom)) {
            if (course.value(QStringLiteral("roomID")).toInteger() == roomID)
                return success(course);
        }
    }
    return failure(3, QStringLiteral("课程不存在"));
}

std::optional<FakeCourseService::Answer> changeClassroom(const FakeCourseService::Request &request)
{
    const QJsonValue id = values(request).value(QStringLiteral("classroomID"));
    const QString classroom = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
    for (const QJsonObject &c : classrooms()) {
        if (c.value(QStringLiteral("id")).toString() == classroom) {
            state().classroom = classroom;
            return success(QJsonObject());
        }
    }
    return failure(3, QStringLiteral("课堂不存在"));
}

} // namespace

void setReplayVideo(const QUrl &url)
{
    state().replayVideo = url;
}

QUrl replayVideo()
{
    return state().replayVideo;
}

QList<Command> demoCommands()
{
    QList<Command> list{
        {QStringLiteral("User.Post.Login"), login},
        {QStringLiteral("User.Post.Session"), session},
        {QStringLiteral("Classroom.Get.Items"), classroomItems},
        {QStringLiteral("Course.Room.Info"), classroomInfo},
        {QStringLiteral("Course.Get.Coming"), comingCourses},
        {QStringLiteral("Course.Get.Info"), courseInfo},
        {QStringLiteral("Classroom.Post.Change"), changeClassroom},
        {QStringLiteral("User.Post.Pauth"), done},
        {QStringLiteral("User.Post.Logout"), done},
        {QStringLiteral("User.Post.Logoutother"), done},
        {QStringLiteral("User.Post.Cnick"), changeNick},
        {QStringLiteral("User.Post.Phone"), changePhone},
        {QStringLiteral("Course.Replay.Videolist"), replayVideos},
        {QStringLiteral("Course.Billing.Start"), done},
        {QStringLiteral("Course.Billing.Stop"), done},
    };
    for (const auto &live : DemoLive::commands())
        list.append({live.first, live.second});
    for (const auto &students : DemoStudents::commands())
        list.append({students.first, students.second});
    for (const auto &recorded : DemoRecorded::commands())
        list.append({recorded.first, recorded.second});
    for (const auto &authoring : DemoAuthoring::commands())
        list.append({authoring.first, authoring.second});
    return list;
}

QStringList demoNotes()
{
    QStringList names;
    for (const Command &c : demoCommands())
        names << c.command;
    if (names.isEmpty())
        return {QStringLiteral("The demo answers the heartbeat only; every command gets an error answer.")};
    return {QStringLiteral("The demo answers: %1").arg(names.join(QStringLiteral(", "))),
            QStringLiteral("Demo sign-in: phone %1, password %2 (or SMS code %3)")
                .arg(kDemoPhone, kDemoPassword, kDemoSmsCode)};
}

void install(FakeCourseService &service)
{
    FakeCourseService::Answer unknown;
    unknown.ret = 404;
    unknown.err = QStringLiteral("演示服务暂不支持此命令");
    service.setDefaultAnswer(unknown);
    DemoAuthoring::setClassroomSource([] { return state().classroom; });
    for (const Command &c : demoCommands())
        service.setHandler(c.command, c.handler);
}

} // namespace DemoData
