/*
 * Answers the demo's account, classroom and course commands and gathers the other areas' commands
 * into one table. install sets the fallback answer, connects the areas through callbacks and
 * registers the table's handlers. The handlers share one DemoState for the account, which lasts as
 * long as the process. Courses are not stored here: demoCourses builds them on request from fixed
 * numbers, puts created ones first and lays the edits over them, so a change to a course has to go
 * through DemoAuthoring to be seen in the next listing.
 */
#include "DemoData.h"

#include "DemoAudience.h"
#include "DemoAuthoring.h"
#include "DemoFiles.h"
#include "DemoLive.h"
#include "DemoRecorded.h"
#include "DemoReplays.h"
#include "DemoStorage.h"
#include "DemoStudents.h"
#include "DemoTeachers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QRegularExpression>
#include <QUuid>

namespace DemoData {

namespace {

// The demo account. Its session token is made afresh for every run of the service.
const QString kDemoPhone = QStringLiteral("13800000000");
// Kept in plain text for demoNotes; login compares its MD5.
const QString kDemoPassword = QStringLiteral("orvalis-demo");
const QString kDemoSmsCode = QStringLiteral("123456");
// Text here and in the account answers, but a number in the course objects.
const QString kDemoUserID = QStringLiteral("10001");
const QString kPhoneChangeToken = QStringLiteral("demo-phone-change");

// What the demo user may change while the service runs.
struct DemoState {
    QString nick = QStringLiteral("演示老师");
    QString phone = kDemoPhone;
    // Lower-case hex, compared as exact text. Clients send the digest rather than the password,
    // and registerAccount and changePassword store what they receive without hashing it again.
    QString passwordMd5 = QString::fromLatin1(
        QCryptographicHash::hash(kDemoPassword.toUtf8(), QCryptographicHash::Md5).toHex());
    int gender = 1;
    QString userpic; // none until a picture is uploaded
    // Either "501" or "502"; changeClassroom accepts no other value.
    QString classroom = QStringLiteral("501");
};

// The order matters: subjectOf returns an index into this list, and the same index names the cover
// picture. Reordering changes titles and covers together; a change of length also changes which
// room gets which subject.
const QStringList &subjects()
{
    static const QStringList list{QStringLiteral("数学"), QStringLiteral("物理"), QStringLiteral("化学"),
                                  QStringLiteral("英语"), QStringLiteral("语文"), QStringLiteral("生物")};
    return list;
}

// Built at the first call, which must come after this file's string constants are set up, because
// DemoState copies the phone and hashes the password.
DemoState &state()
{
    static DemoState s;
    return s;
}

// 32 hex digits, made at the first call and then unchanged. Signing in again gives the same token,
// while a token saved from an earlier run fails in session.
const QString &demoToken()
{
    static const QString token = QUuid::createUuid().toString(QUuid::Id128);
    return token;
}

QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// The ret values used by the handlers here are 1 for refused input, 2 for a session that is no
// longer valid and 3 for a course or classroom that does not exist; install adds 404 for unknown
// commands.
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

// Exactly one entry is marked current. The order is fixed, and demoUser relies on it when it takes
// the last entry for 502 and the first otherwise.
QList<QJsonObject> classrooms()
{
    const bool second = state().classroom == QStringLiteral("502");
    return {classroom(QStringLiteral("501"), QStringLiteral("演示课堂"), !second),
            classroom(QStringLiteral("502"), QStringLiteral("第二课堂"), second)};
}

// Built from the state at each call, so a changed nick, phone or classroom shows in the next login
// or session answer.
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
                       {QStringLiteral("gender"), state().gender},
                       {QStringLiteral("userpic"), state().userpic},
                       {QStringLiteral("otherDeviceLogin"),
                        QJsonObject{{QStringLiteral("isLogin"), false}, {QStringLiteral("liveStatus"), false}}}};
}

std::optional<FakeCourseService::Answer> login(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const bool phoneOk = v.value(QStringLiteral("phone")).toString() == state().phone;
    // The presence of pwd picks the method: with a wrong pwd a correct scode in the same request
    // does not help. Without pwd the SMS code decides.
    const bool secretOk = v.contains(QStringLiteral("pwd")) ? v.value(QStringLiteral("pwd")).toString() == state().passwordMd5
                                                             : v.value(QStringLiteral("scode")).toString() == kDemoSmsCode;
    if (!phoneOk || !secretOk)
        return failure(1, QStringLiteral("手机号或密码错误"));
    return success(demoUser());
}

// Both values must arrive as text; a uID sent as a JSON number reads as empty and is refused.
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

// An empty or missing id is answered with the first entry, 501, even while 502 is current.
std::optional<FakeCourseService::Answer> classroomInfo(const FakeCourseService::Request &request)
{
    const QString id = values(request).value(QStringLiteral("classroomID")).toString();
    for (const QJsonObject &c : classrooms()) {
        if (c.value(QStringLiteral("id")).toString() == id || id.isEmpty())
            return success(c);
    }
    return failure(3, QStringLiteral("课堂不存在"));
}

// For commands that need just a success: the request is not read and no state changes.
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
    // Both steps need the SMS code, so it is checked before the type is looked at.
    if (v.value(QStringLiteral("scode")).toString() != kDemoSmsCode)
        return failure(1, QStringLiteral("验证码错误"));
    if (v.value(QStringLiteral("type")).toInt() == 1) {
        if (v.value(QStringLiteral("phone")).toString() != state().phone)
            return failure(1, QStringLiteral("旧手机号不正确"));
        return success(QJsonObject{{QStringLiteral("token"), kPhoneChangeToken}});
    }
    if (v.value(QStringLiteral("token")).toString() != kPhoneChangeToken)
        return failure(1, QStringLiteral("请先验证旧手机号"));
    // Takes effect at once: login and the later phone checks compare with the new number.
    state().phone = v.value(QStringLiteral("phone")).toString();
    return success(QJsonObject());
}

// The subject of a demo course, by which its title and cover go: room <classroom base> +
// status * 100 + n, the n-th course of that status (courses made with the application
// take one by their room).
int subjectOf(qint64 roomID)
{
    // Drops the classroom: 5010203 and 5020203 both become 203, which is status 2 and n 2, so
    // equal places in the two classrooms share a subject.
    const qint64 inClassroom = roomID % 10000;
    const qint64 status = inClassroom / 100;
    const qint64 n = inClassroom % 100 - 1;
    // Created rooms end up here: 5090001 leaves 1, so status is 0, and the subject is 5090001 % 6
    // = 3.
    if (status < 1 || status > 3 || n < 0)
        return int(roomID % subjects().size());
    // Adding the status shifts the start of the cycle, so the three groups do not begin with the
    // same subject: 5010101 gives 1, 5010201 gives 2, and 5010304 gives (3 + 3) % 6 = 0.
    return int((status + n) % subjects().size());
}

// The first upcoming course of each classroom is a test course.
bool isDemoTestCourse(qint64 roomID)
{
    // install gives these same two rooms their used-up live time, so the numbers have to change in
    // both places.
    return roomID == 5010101 || roomID == 5020101;
}

std::optional<QJsonObject> findCourse(qint64 roomID);

// The demo courses of a classroom: a few of each live status (1 upcoming, 2 running, 3 ended).
QList<QJsonObject> demoCourses(const QString &classroom)
{
    // Any classroom other than 502 gets the first set of courses.
    const bool first = classroom != QStringLiteral("502");
    // Pairs of status and count: 13 courses for the first classroom, 5 for the second. A count has
    // to stay below 100, or its room numbers would run into those of the next status.
    const QList<std::pair<int, int>> counts = first ? QList<std::pair<int, int>>{{1, 3}, {2, 6}, {3, 4}}
                                                    : QList<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}};
    // Courses made with the application come first.
    QList<QJsonObject> courses = DemoAuthoring::createdCourses(classroom);
    // A multiple of 10000, which subjectOf needs in order to strip the classroom from the room
    // number.
    const qint64 base = first ? 5010000 : 5020000;
    for (const auto &[status, count] : counts) {
        for (int i = 0; i < count; ++i) {
            // The second running course of 501 is 5010000 + 200 + 1 + 1 = 5010202. The number
            // depends on position alone, so it is the same at each call and edits stored by room
            // keep finding their course.
            const qint64 roomID = base + status * 100 + i + 1;
            courses.append(QJsonObject{
                {QStringLiteral("roomID"), roomID},
                {QStringLiteral("liveType"), 1},
                {QStringLiteral("status"), status},
                {QStringLiteral("classroomID"), classroom.toLongLong()},
                {QStringLiteral("uID"), kDemoUserID.toLongLong()},
                {QStringLiteral("startTimeEnable"), 1},
                {QStringLiteral("startTime"), 1781596800 + (status * 10 + i) * 86400},
                {QStringLiteral("title"), QStringLiteral("%1 第%2课").arg(subjects().at(subjectOf(roomID))).arg(i + 1)},
                {QStringLiteral("test"), isDemoTestCourse(roomID)},
                {QStringLiteral("coverUrl"), coverUrl(roomID)},
                {QStringLiteral("teacher"), state().nick},
                {QStringLiteral("intro"), QStringLiteral("演示课程：可以开始直播、在白板上书写、添加素材和查看回放。")},
            });
            DemoLive::decorate(courses.last());
            // Has to come last: an edited key, such as the status 3 that finishCourse stores, then
            // wins over the value set above.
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
    // Page 2 with limit 5 starts at index 5. Of the six running demo courses in 501 it returns
    // just the sixth, as long as no course was created or changed status. A start of 0 or less
    // counts as page 1.
    const int start = (std::max(1, v.value(QStringLiteral("start")).toInt(1)) - 1) * limit;
    const QJsonValue room = v.value(QStringLiteral("classroomID"));
    // Accepts the id as a number or as text; when it is missing, the current classroom is listed.
    const QString classroom = room.isDouble() ? QString::number(room.toInteger()) : room.toString(state().classroom);
    QJsonArray list;
    int index = 0;
    for (const QJsonObject &course : demoCourses(classroom)) {
        // Status 0, or none sent, lists all of them. The status compared is the one after edits,
        // so a finished course is found under 3.
        if (status != 0 && course.value(QStringLiteral("status")).toInt() != status)
            continue;
        if (index >= start && index < start + limit)
            list.append(course);
        // Counts only courses that passed the status filter, so pages of one status have no gaps.
        ++index;
    }
    return success(list);
}

// Builds the lists of both classrooms until the room turns up, so a course is found whichever
// classroom is current. The result is a copy: changing it does not change the course.
std::optional<QJsonObject> findCourse(qint64 roomID)
{
    for (const QString &classroom : {QStringLiteral("501"), QStringLiteral("502")}) {
        for (const QJsonObject &course : demoCourses(classroom)) {
            if (course.value(QStringLiteral("roomID")).toInteger() == roomID)
                return course;
        }
    }
    return std::nullopt;
}

// Accepts a number or text. A missing or unreadable id gives 0, which no course has, so callers
// answer that the course does not exist.
qint64 roomOf(const FakeCourseService::Request &request)
{
    const QJsonValue id = values(request).value(QStringLiteral("roomID"));
    return id.isDouble() ? id.toInteger() : id.toString().toLongLong();
}

std::optional<FakeCourseService::Answer> courseInfo(const FakeCourseService::Request &request)
{
    if (const std::optional<QJsonObject> course = findCourse(roomOf(request)))
        return success(*course);
    return failure(3, QStringLiteral("课程不存在"));
}

// Ending a course for good: its live stops and it is listed as ended.
std::optional<FakeCourseService::Answer> finishCourse(const FakeCourseService::Request &request)
{
    const qint64 roomID = roomOf(request);
    // Needed because DemoAuthoring::change would store an edit for any number, even one without a
    // course.
    if (!findCourse(roomID))
        return failure(3, QStringLiteral("课程不存在"));
    DemoLive::stop(roomID);
    // Works for both kinds of course: a created one is changed itself, a demo one gets an edit.
    // The room number stays, so 5010201 keeps its title and cover although it is now listed as
    // ended.
    DemoAuthoring::change(roomID, QJsonObject{{QStringLiteral("status"), 3}});
    return success(QJsonObject());
}

// The columns viewers fill in before they watch, as the course form set them.
std::optional<FakeCourseService::Answer> enrolmentColumns(const FakeCourseService::Request &request)
{
    const std::optional<QJsonObject> course = findCourse(roomOf(request));
    if (!course)
        return failure(3, QStringLiteral("课程不存在"));
    // A course whose form never set columns gives an empty list, not an error.
    return success(course->value(QStringLiteral("enrollcols")).toArray());
}

// A 1 and ten more digits: 13800000000 passes, while a number with a country prefix or spaces does
// not.
bool validPhone(const QString &phone)
{
    static const QRegularExpression pattern(QStringLiteral("^1\\d{10}$"));
    return pattern.match(phone).hasMatch();
}

// Registering makes the demo account the new number's: there is one account in the demo.
std::optional<FakeCourseService::Answer> registerAccount(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const QString phone = v.value(QStringLiteral("phone")).toString();
    const QString nick = v.value(QStringLiteral("nick")).toString().trimmed();
    const QString pass = v.value(QStringLiteral("pass")).toString();
    if (!validPhone(phone))
        return failure(1, QStringLiteral("请输入正确的手机号"));
    if (v.value(QStringLiteral("scode")).toString() != kDemoSmsCode)
        return failure(1, QStringLiteral("验证码错误"));
    if (phone == state().phone)
        return failure(1, QStringLiteral("该手机号已注册"));
    if (nick.isEmpty() || pass.isEmpty())
        return failure(1, QStringLiteral("请填写昵称和密码"));
    // Reached only after all the checks, so a refused registration changes nothing. Gender,
    // picture, classroom and session token carry over, and the former number can no longer sign
    // in.
    state().phone = phone;
    state().nick = nick;
    // pass is stored as received and login compares pwd with it, so it has to be the same MD5 hex
    // text that a sign-in sends.
    state().passwordMd5 = pass;
    return success(demoUser());
}

// Type 0 changes the password with the old one, type 1 resets it with an SMS code.
std::optional<FakeCourseService::Answer> changePassword(const FakeCourseService::Request &request)
{
    const QJsonObject v = values(request);
    const QString next = v.value(QStringLiteral("npwd")).toString();
    if (next.isEmpty())
        return failure(1, QStringLiteral("请填写新密码"));
    // opwd has two meanings: the SMS code for type 1, the MD5 of the old password for any other
    // type.
    if (v.value(QStringLiteral("type")).toInt() == 1) {
        if (v.value(QStringLiteral("phone")).toString() != state().phone)
            return failure(1, QStringLiteral("手机号未注册"));
        if (v.value(QStringLiteral("opwd")).toString() != kDemoSmsCode)
            return failure(1, QStringLiteral("验证码错误"));
    } else if (v.value(QStringLiteral("opwd")).toString() != state().passwordMd5) {
        return failure(1, QStringLiteral("原密码错误"));
    }
    state().passwordMd5 = next;
    return success(QJsonObject());
}

std::optional<FakeCourseService::Answer> changeGender(const FakeCourseService::Request &request)
{
    const QJsonValue gender = values(request).value(QStringLiteral("gender"));
    // Accepts a number or text; anything unreadable becomes 0 and is refused below.
    const int value = gender.isDouble() ? gender.toInt() : gender.toString().toInt();
    if (value != 1 && value != 2)
        return failure(1, QStringLiteral("无效的性别"));
    state().gender = value;
    return success(QJsonObject());
}

// The picture is a file uploaded before, by form or to the object store.
std::optional<FakeCourseService::Answer> changePicture(const FakeCourseService::Request &request)
{
    const QJsonValue id = values(request).value(QStringLiteral("fileID"));
    const qint64 fileID = id.isDouble() ? id.toInteger() : id.toString().toLongLong();
    QUrl url = DemoAuthoring::uploadedUrl(fileID);
    // Form uploads are asked first, so if both stores knew the same id, the form's picture would
    // be used.
    if (url.isEmpty())
        url = DemoStorage::uploadedUrl(fileID);
    if (url.isEmpty())
        return failure(1, QStringLiteral("图片不存在"));
    // Keeps the full address, which demoUser then returns in later account answers.
    state().userpic = url.toString();
    return success(QJsonObject{{QStringLiteral("userpic"), state().userpic}});
}

// The text only has to contain something other than white space; it is not kept.
std::optional<FakeCourseService::Answer> report(const FakeCourseService::Request &request)
{
    if (values(request).value(QStringLiteral("content")).toString().trimmed().isEmpty())
        return failure(1, QStringLiteral("请填写内容"));
    return success(QJsonObject());
}

std::optional<FakeCourseService::Answer> changeClassroom(const FakeCourseService::Request &request)
{
    const QJsonValue id = values(request).value(QStringLiteral("classroomID"));
    const QString classroom = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
    for (const QJsonObject &c : classrooms()) {
        if (c.value(QStringLiteral("id")).toString() == classroom) {
            // This one value decides which classroom is marked current, what a listing without
            // classroomID shows and where newly created courses go.
            state().classroom = classroom;
            return success(QJsonObject());
        }
    }
    return failure(3, QStringLiteral("课堂不存在"));
}

} // namespace

void setReplayVideo(const QUrl &url, int seconds)
{
    DemoReplays::setVideo(url, seconds);
}

QUrl replayVideo()
{
    return DemoReplays::video();
}

QString teacherNick()
{
    return state().nick;
}

// One picture serves all rooms of a subject: 5010101 has subject 1 and so gets /cover/1.jpg.
QString coverUrl(qint64 roomID)
{
    return DemoFiles::url(QStringLiteral("/cover/%1.jpg").arg(subjectOf(roomID))).toString();
}

// Adds a picture for each subject under the path coverUrl builds; the two path patterns must stay
// the same. draw is called right here, once per subject, and is not kept.
void addCovers(const std::function<QByteArray(const QString &subject, int colour)> &draw)
{
    for (int i = 0; i < subjects().size(); ++i)
        DemoFiles::add(QStringLiteral("/cover/%1.jpg").arg(i), {draw(subjects().at(i), i), "image/jpeg"});
}

// A new command of this file has to be entered here to be registered by install and named by
// demoNotes. The table is put together anew at each call.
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
        {QStringLiteral("Course.Billing.Start"), done},
        {QStringLiteral("Course.Billing.Stop"), done},
        {QStringLiteral("Course.Post.Finish"), finishCourse},
        {QStringLiteral("Course.Get.Row"), courseInfo},
        {QStringLiteral("Course.Enrolment.Column"), enrolmentColumns},
        {QStringLiteral("User.Post.Register"), registerAccount},
        {QStringLiteral("User.Post.Cpwd"), changePassword},
        {QStringLiteral("User.Post.Gender"), changeGender},
        {QStringLiteral("User.Post.Headpic"), changePicture},
        {QStringLiteral("User.Post.Report"), report},
    };
    for (const auto &area : {DemoLive::commands(), DemoAudience::commands(), DemoTeachers::commands(),
                             DemoStorage::commands(), DemoReplays::commands()}) {
        for (const auto &command : area)
            list.append({command.first, command.second});
    }
    for (const auto &students : DemoStudents::commands())
        list.append({students.first, students.second});
    for (const auto &recorded : DemoRecorded::commands())
        list.append({recorded.first, recorded.second});
    for (const auto &authoring : DemoAuthoring::commands())
        list.append({authoring.first, authoring.second});
    return list;
}

// A plain list of names: install does not read it, so adding or removing one here changes no
// answer.
QStringList unansweredCommands()
{
    return {QStringLiteral("User.Post.Passport"),          QStringLiteral("User.Get.Wxpclogin"),
            QStringLiteral("Setting.Weixin.Close"),        QStringLiteral("Setting.Voicelibrary.Category"),
            QStringLiteral("Setting.Voicelibrary.Params"), QStringLiteral("Classroom.Post.Create"),
            QStringLiteral("Classroom.Reward.Get"),        QStringLiteral("Corporation.User.Link"),
            QStringLiteral("Course.Room.Create"),          QStringLiteral("Course.Room.Update"),
            QStringLiteral("Live.Room.Post.Create"),       QStringLiteral("Live.Room.Post.Start"),
            QStringLiteral("Live.Room.Post.Close"),        QStringLiteral("Live.Room.Put.Title"),
            QStringLiteral("Live.Room.Get.Streaminfo"),    QStringLiteral("Live.Room.Get.Live"),
            QStringLiteral("Channel.Get.Live"),            QStringLiteral("Live.Room.Vendor.Items"),
            QStringLiteral("Live.Room.Vendor.Publish"),    QStringLiteral("Live.Room.Vendor.Unbind"),
            QStringLiteral("Live.Room.Post.Forbid"),       QStringLiteral("Live.Room.Get.Replay"),
            QStringLiteral("Course.User.Mycourse"),        QStringLiteral("Course.User.Myfollow"),
            QStringLiteral("Course.User.Follow"),          QStringLiteral("Course.User.Enroll"),
            QStringLiteral("Course.Get.Sharecard"),        QStringLiteral("Course.Get.Income"),
            QStringLiteral("Course.Get.Comment"),          QStringLiteral("Course.Wall.like"),
            QStringLiteral("Course.Comment.Delete"),       QStringLiteral("Course.Play.Progress"),
            QStringLiteral("Course.Play.Ppt"),             QStringLiteral("Course.Post.Delete"),
            QStringLiteral("Course.Material.Items"),       QStringLiteral("Course.Replay.Courselist"),
            QStringLiteral("Course.Replay.Cover"),         QStringLiteral("Musician.Replay.Get.Itemlist"),
            QStringLiteral("Musician.Replay.Post.Delete"), QStringLiteral("Musician.Replay.Post.View")};
}

// Shows the sign-in values the service starts with, not the current state: after a registration or
// a password change they no longer match.
QStringList demoNotes()
{
    QStringList names;
    for (const Command &c : demoCommands())
        names << c.command;
    return {QStringLiteral("The demo answers: %1").arg(names.join(QStringLiteral(", "))),
            QStringLiteral("Demo sign-in: phone %1, password %2 (or SMS code %3)")
                .arg(kDemoPhone, kDemoPassword, kDemoSmsCode)};
}

// Connects the areas before it registers the handlers, so no command can reach an area that still
// lacks its service or its checks.
void install(FakeCourseService &service)
{
    // Goes out for commands without a handler, so a client gets a readable error for them.
    FakeCourseService::Answer unknown;
    unknown.ret = 404;
    unknown.err = QStringLiteral("演示服务暂不支持此命令");
    service.setDefaultAnswer(unknown);
    // Passes a function rather than the value, so that a course created after a change of
    // classroom goes to the new one.
    DemoAuthoring::setClassroomSource([] { return state().classroom; });
    DemoLive::setService(&service);
    // An unknown room counts as not a test course. The lookup runs DemoLive::decorate on the
    // courses it builds, so decorate must not call this check, or the two could call each other
    // without end.
    DemoLive::setTestCheck([](qint64 roomID) {
        const std::optional<QJsonObject> course = findCourse(roomID);
        return course && course->value(QStringLiteral("test")).toBool();
    });
    // The first classroom's test course has 45 seconds of its fifteen minutes left; the
    // second's has used them up and is ended when its live window opens.
    DemoLive::setEarlierLiveTime(5010101, DemoLive::kTestCourseLimit - 45);
    DemoLive::setEarlierLiveTime(5020101, DemoLive::kTestCourseLimit);
    DemoAudience::setService(&service);
    // The audience asks DemoLive itself whether a room is live, so there is no second copy of that
    // state to keep in step.
    DemoAudience::setLiveCheck(DemoLive::isLive);
    DemoTeachers::setService(&service);
    for (const Command &c : demoCommands())
        service.setHandler(c.command, c.handler);
}

} // namespace DemoData
