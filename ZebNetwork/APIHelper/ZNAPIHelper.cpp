/*
 * Turns the client's API calls into named commands with a parameter map and hands them, with the
 * caller's completion and time-out blocks, to the shared WebSocket manager. Simple commands are
 * table rows: a method passes its arguments in the row's key order and the table-driven send()
 * applies one rule per key. Methods whose parameters depend on conditions fill a Values object
 * themselves. Both routes end in the send() that builds the request item. The public methods
 * return nothing, so outcomes reach callers through the blocks. The state kept here is a
 * replaceable clock behind a mutex, read where a request needs the current time.
 */
#include "APIHelper/ZNAPIHelper.h"

#include "Common/ZNCommonTools.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Guards g_clock, which setClock() may replace while another thread is building a request. The
// mutex is not recursive and now() calls the clock while holding it, so a clock function must not
// call setClock() or start a request that reads now() itself.
std::mutex g_clockMutex;
// While this is empty, now() falls back to the system time.
ZNAPIHelper::Clock g_clock;

// Read for the start time of a live course without one and for the "updatetime" of a course
// update, so a clock set through setClock() makes both of them predictable.
QDateTime now()
{
    // The lock covers the call of the clock and not just the test, so setClock() cannot replace
    // the function while it runs. A slow clock therefore holds up other threads that want the
    // time.
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// Fills a command's parameter object, one rule per key.
class Values
{
public:
    // Stored unchanged; a null text is left out.
    Values &asPassed(const char *key, const QString &value)
    {
        // Null and empty differ here: QString() leaves the key out, while QString("") is sent as
        // an empty text. A caller that wants to omit a key must therefore pass a null string.
        if (!value.isNull())
            m_map.insert(QLatin1String(key), value);
        // Returning the object itself lets the rules be chained. All of them write to the same
        // map, so a later rule for the same key replaces the earlier value.
        return *this;
    }
    // Callers must pass a value; a missing one is sent as "" rather than dropped.
    Values &required(const char *key, const QString &value) { return textOrEmpty(key, value); }
    // Leaves the key out for what ZNCommonTools::isEmptyString() counts as empty, but stores the
    // text as it was passed. Used where a blank argument should put nothing in the request; an
    // empty text can therefore not be sent through this rule.
    Values &ifNotEmpty(const char *key, const QString &value)
    {
        if (!ZNCommonTools::isEmptyString(value))
            m_map.insert(QLatin1String(key), value);
        return *this;
    }
    // The key is present whatever the argument is, unlike with asPassed() and ifNotEmpty(). The
    // stored text is what formatString() returns, not necessarily the argument itself.
    Values &textOrEmpty(const char *key, const QString &value)
    {
        m_map.insert(QLatin1String(key), ZNCommonTools::formatString(value));
        return *this;
    }
    // Has no notion of a missing value: 0 and negative numbers are sent like others. Callers for
    // which 0 means "not given" must test for it before they call this.
    Values &number(const char *key, qint64 value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    // Kept apart from number() so that values above 2^63 - 1 stay positive; squeezed into a
    // qint64, 2^63 would become a negative number.
    Values &unsignedNumber(const char *key, quint64 value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    Values &floating(const char *key, double value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    Values &boolean(const char *key, bool value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    // Stores the value with the type the caller gives it, without a null or empty check. The type
    // matters: 1 is stored as an integer and QStringLiteral("1") as a text, and some commands here
    // use one form and some the other.
    Values &fixed(const char *key, const QVariant &value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    // Goes through asPassed(), so a null identifier leaves "guid" out of the request instead of
    // sending an empty one.
    Values &guid() { return asPassed("guid", ZNWebSocketMgr::standard().globalUUID()); }
    // Entries of the given map replace those already stored under the same key, and rules applied
    // after the merge replace entries of the map. The place of this call in a chain thus decides
    // who wins.
    Values &merge(const QVariantMap &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_map.insert(it.key(), it.value());
        return *this;
    }

    // The reference lives as long as this object. The send() overloads copy the map into the
    // request, so a local Values may end right after the call.
    const QVariantMap &map() const { return m_map; }

private:
    // Holds one value per key and sorts by key, so the order in which rules are applied has no
    // effect on the content unless two of them write the same key.
    QVariantMap m_map;
};

// The end of the road for the requests of this helper. An empty optional stands for a request
// without `v`, whereas an optional holding an empty map is still a set value; callers must choose
// between the two on purpose.
void send(const QString &command, const std::optional<QVariantMap> &values, ZNAPIHelper::CompleteBlock completeBlock,
          ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    ZNWebSocketMgr::standard().sendRequestItem(
        ZNRequestItem::initWithCommand(command, values, std::move(completeBlock), std::move(timeoutBlock)));
}

// Takes the command as a plain literal. It passes on a map even if no rule stored anything, so a
// request sent this way is never the kind without `v`.
void send(const char *command, const Values &values, ZNAPIHelper::CompleteBlock completeBlock,
          ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    send(QLatin1String(command), values.map(), std::move(completeBlock), std::move(timeoutBlock));
}

// How an argument of a command becomes a key of its `v` (the rules of Values).
enum class As { passed, textOrEmpty, ifNotEmpty, number, unsignedNumber, floating, boolean };

// A command whose `v` is made of the caller's arguments, key by key in argument order, and of
// values it always sends. Builders whose `v` depends on more than their arguments fill it
// with Values themselves.
struct Command {
    // Points at a string literal in the table below, so nothing has to own or free it. Two rows
    // may carry the same name and differ just in their keys or fixed values.
    const char *name = nullptr;
    // The order is a contract with the method that uses the row: argument i is stored under key i.
    // It does not decide the order in the request, because the map sorts its keys.
    std::vector<std::pair<const char *, As>> keys = {};
    // Applied after the caller's arguments, so a key listed in both places would carry the fixed
    // value.
    std::vector<std::pair<const char *, QVariant>> fixed = {};
    // The device's identifier as "guid".
    bool guid = false;
    // False: the request carries no `v` at all.
    bool values = true;
};

// Walks the keys of the row and the arguments side by side. The caller must pass at least as many
// arguments as the row has keys, in the same order, because nothing compares the two counts: a
// missing one would be read past the end of the list. Neither the compiler nor this loop notices
// two swapped arguments of the same type.
void send(const Command &command, std::initializer_list<QVariant> arguments, ZNAPIHelper::CompleteBlock completeBlock,
          ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    // Arguments, keys and fixed values are all ignored for such a row. A row without keys but with
    // `values` left true takes the other path and sends an empty map.
    if (!command.values) {
        send(QLatin1String(command.name), std::nullopt, std::move(completeBlock), std::move(timeoutBlock));
        return;
    }
    Values v;
    // The array behind the initializer list lives until the caller's full expression ends, which
    // covers the whole of this synchronous walk.
    const QVariant *argument = arguments.begin();
    for (const auto &[key, as] : command.keys) {
        // Moves on once per key, whatever the rule does with the value, so a text that is left out
        // does not shift the arguments after it.
        const QVariant &value = *argument++;
        // There is no default branch: a new member of As needs its own case here, or its argument
        // would be consumed without a key being stored.
        switch (as) {
        case As::passed:
            // A null QString stays null on its way through the QVariant, which is what lets
            // asPassed() still tell "missing" from "empty". Replacing it with "" before this point
            // would add a key that is left out today.
            v.asPassed(key, value.toString());
            break;
        case As::textOrEmpty:
            v.textOrEmpty(key, value.toString());
            break;
        case As::ifNotEmpty:
            v.ifNotEmpty(key, value.toString());
            break;
        case As::number:
            v.number(key, value.toLongLong());
            break;
        case As::unsignedNumber:
            v.unsignedNumber(key, value.toULongLong());
            break;
        case As::floating:
            v.floating(key, value.toDouble());
            break;
        case As::boolean:
            v.boolean(key, value.toBool());
            break;
        }
    }
    // Runs after the arguments, so that no caller can override what the command must always carry.
    for (const auto &[key, value] : command.fixed)
        v.fixed(key, value);
    // The identifier is fetched at the moment of sending and not when the table is set up, so the
    // current value of the connection manager is used.
    if (command.guid)
        v.guid();
    send(command.name, v, std::move(completeBlock), std::move(timeoutBlock));
}

// The commands, in the order of the catalogue.
const Command kLoginWithMobileCode{
    .name = "User.Post.Login",
    .keys = {{"phone", As::passed}, {"scode", As::passed}},
    .fixed = {{"dev", 1}, {"imei", QStringLiteral("ios")}},
    .guid = true};
// The rows are built when the program initializes its static objects, since they hold vectors and
// variants. Static objects of other source files should not send requests from their constructors,
// because these rows may not exist yet.
const Command kLoginWithSession{
    .name = "User.Post.Session",
    .keys = {{"uID", As::passed}, {"token", As::passed}},
    .guid = true};
// Eight texts in a row share one type, so the order of the keys is the sole link to the arguments.
// "from" receives the method's `type` and "headimgurl" its `avatar`.
const Command kThirdLoginWithOpenID{
    .name = "User.Post.Passport",
    .keys = {{"openid", As::passed}, {"unionid", As::passed}, {"token", As::passed}, {"nickname", As::passed},
             {"sex", As::passed}, {"from", As::passed}, {"headimgurl", As::passed}, {"uid", As::passed}},
    .guid = true};
// The same command serves kGetNewPhoneCodeWithPhoneNumber. Here the caller chooses "type" and
// "imei" goes along; there the type is 0 and "imei" is not sent.
const Command kGetVerificationCodeWithType{
    .name = "User.Post.Pauth",
    .keys = {{"type", As::number}, {"phone", As::passed}},
    .fixed = {{"imei", QStringLiteral("ios")}}};
const Command kGetNewPhoneCodeWithPhoneNumber{
    .name = "User.Post.Pauth",
    .keys = {{"phone", As::passed}},
    .fixed = {{"type", 0}}};
// This row and the two after it share one command and are told apart by "type": 1 here, 2 for the
// change of number, and the caller's choice for binding.
const Command kValidateOldPhoneNumber{
    .name = "User.Post.Phone",
    .keys = {{"phone", As::passed}, {"scode", As::passed}},
    .fixed = {{"type", 1}}};
// The token comes before the code here, while changePhoneNumber() declares them the other way
// round and swaps them in its call. Changing either side alone would exchange the two texts.
const Command kChangePhoneNumber{
    .name = "User.Post.Phone",
    .keys = {{"phone", As::passed}, {"token", As::passed}, {"scode", As::passed}},
    .fixed = {{"type", 2}}};
const Command kBindPhone{
    .name = "User.Post.Phone",
    .keys = {{"type", As::number}, {"scode", As::passed}, {"phone", As::passed}, {"token", As::passed}}};
const Command kRegisterWithPhoneNum{
    .name = "User.Post.Register",
    .keys = {{"phone", As::passed}, {"scode", As::passed}, {"nick", As::passed}, {"pass", As::passed}},
    .guid = true};
// Shares its command with kChangePasswordWithOldPasswordHash; "type" 1 marks the reset and 0 the
// change. For a reset, "opwd" carries the verification code and not an old password, as the call
// in resetPasswordWithPhoneNum() shows.
const Command kResetPasswordWithPhoneNum{
    .name = "User.Post.Cpwd",
    .keys = {{"phone", As::passed}, {"opwd", As::passed}, {"npwd", As::passed}},
    .fixed = {{"type", 1}}};
const Command kChangePasswordWithOldPasswordHash{
    .name = "User.Post.Cpwd",
    .keys = {{"opwd", As::passed}, {"npwd", As::passed}},
    .fixed = {{"type", 0}}};
// No keys and no fixed values, but `values` stays true, so the request carries an empty map. This
// differs from the rows that switch `values` off.
const Command kLogoutOtherDevice{.name = "User.Post.Logoutother"};
const Command kLogout{.name = "User.Post.Logout"};
const Command kChangeNickName{.name = "User.Post.Cnick", .keys = {{"nick", As::passed}}};
const Command kChangeGender{.name = "User.Post.Gender", .keys = {{"gender", As::number}}};
// "oss" is the integer 1 here and accompanies a file id in several other commands too;
// coursePostWall() sends it as text instead.
const Command kUploadFinishWithFileID{
    .name = "User.Post.Headpic",
    .keys = {{"fileID", As::passed}},
    .fixed = {{"oss", 1}}};
const Command kReportWithType{.name = "User.Post.Report", .keys = {{"type", As::passed}, {"content", As::passed}}};
const Command kGetUploadAuth{.name = "User.Get.Upload"};
// The size is unsigned to match the quint64 of getAliyunSTSType(), so it is not narrowed on its
// way into the request.
const Command kGetAliyunSTSType{
    .name = "User.Aliyunsts.Upload",
    .keys = {{"type", As::passed}, {"name", As::passed}, {"size", As::unsignedNumber}}};
// One of two rows that send no `v`; the other is kClassroomInfoGetItems. The arguments of such a
// row are not looked at, which is why its method passes an empty list.
const Command kLoginGetWechatWebLoginInfo{.name = "User.Get.Wxpclogin", .values = false};
// The parent is sent as the text "0", not as a number, and the caller cannot choose another one.
const Command kGetCategory{.name = "Setting.Voicelibrary.Category", .fixed = {{"parent", QStringLiteral("0")}}};
const Command kClassroomInfoGetItems{.name = "Classroom.Get.Items", .values = false};
const Command kClassroomPostChange{.name = "Classroom.Post.Change", .keys = {{"classroomID", As::passed}}};
const Command kCorporationCreate{.name = "Classroom.Post.Create", .keys = {{"title", As::passed}}};
const Command kGetRewardList{
    .name = "Classroom.Reward.Get",
    .keys = {{"roomID", As::passed}, {"start", As::number}, {"limit", As::number}}};
const Command kCorporationBind{
    .name = "Corporation.User.Link",
    .keys = {{"corpTempToken", As::passed}, {"uID", As::passed}}};
// The title is left out when it is null, while the other three keys are present in any case, so
// optional details reach the server as empty texts and not as missing keys.
const Command kCreateCourseRoomWithTitle{
    .name = "Course.Room.Create",
    .keys = {{"title", As::passed}, {"description", As::textOrEmpty}, {"phone", As::textOrEmpty},
             {"code", As::textOrEmpty}}};
const Command kGetCourseRoomInfoWithClassroomID{.name = "Course.Room.Info", .keys = {{"classroomID", As::passed}}};
const Command kCreateRoom{.name = "Live.Room.Post.Create", .fixed = {{"appType", QStringLiteral("2")}}};
const Command kStartLiveWithRoomID{
    .name = "Live.Room.Post.Start",
    .keys = {{"roomID", As::passed}, {"title", As::passed}}};
const Command kStopLiveWithRoomID{.name = "Live.Room.Post.Close", .keys = {{"roomID", As::passed}}};
const Command kSetRoomTitle{.name = "Live.Room.Put.Title", .keys = {{"roomID", As::passed}, {"title", As::passed}}};
const Command kGetLiveStreamInfo{.name = "Live.Room.Get.Streaminfo", .keys = {{"roomID", As::passed}}};
const Command kGetLiveStatWithRoomID{.name = "Live.Room.Get.Stat", .keys = {{"roomID", As::passed}}};
const Command kGetLiveStatus{.name = "Live.Room.Get.Live"};
const Command kGetLive{.name = "Channel.Get.Live"};
const Command kGetVendorItems{.name = "Live.Room.Vendor.Items"};
// The keys run in the opposite order to the parameters of publishLiveWithRoomID(), which are all
// texts; the method reverses them in its call.
const Command kPublishLiveWithRoomID{
    .name = "Live.Room.Vendor.Publish",
    .keys = {{"status", As::passed}, {"vendorID", As::passed}, {"roomID", As::passed}}};
const Command kVendorUnbind{.name = "Live.Room.Vendor.Unbind", .keys = {{"vendorID", As::passed}}};
const Command kEnterRoomWithRoomID{.name = "Live.Room.Post.Enter", .keys = {{"roomID", As::passed}}};
// Unlike kEnterRoomWithRoomID, this row keeps the "roomID" key even for a null id.
const Command kLeaveLiveRoom{.name = "Live.Room.Post.Leave", .keys = {{"roomID", As::textOrEmpty}}};
const Command kLiveRoomForbid{.name = "Live.Room.Post.Forbid", .keys = {{"roomID", As::passed}, {"uID", As::passed}}};
const Command kGetCourseList{.name = "Course.Get.Coming"};
const Command kGetReplayCourseList{
    .name = "Live.Room.Get.Replay",
    .keys = {{"roomID", As::passed}, {"start", As::number}, {"limit", As::number}}};
// "start" stands before "liveType" here, but after it in the parameters of courseGetItems(). Both
// are whole numbers, so a mix-up would compile and ask for the wrong page and type.
const Command kCourseGetItems{
    .name = "Course.Get.Items",
    .keys = {{"classroomID", As::textOrEmpty}, {"start", As::number}, {"liveType", As::number}, {"limit", As::number},
             {"draft", As::boolean}}};
const Command kMyCourseWithStart{
    .name = "Course.User.Mycourse",
    .keys = {{"start", As::number}, {"limit", As::number}}};
const Command kGetMyfollow{
    .name = "Course.User.Myfollow",
    .keys = {{"roomID", As::textOrEmpty}, {"start", As::number}, {"limit", As::number}}};
const Command kCourseFollow{.name = "Course.User.Follow", .keys = {{"roomID", As::textOrEmpty}, {"type", As::number}}};
const Command kCourseEnroll{.name = "Course.User.Enroll", .keys = {{"roomID", As::textOrEmpty}}};
const Command kGetCourseInfo{.name = "Course.Get.Info", .keys = {{"roomID", As::textOrEmpty}}};
const Command kGetCourseSharecard{.name = "Course.Get.Sharecard", .keys = {{"roomID", As::textOrEmpty}}};
const Command kGetCourseIncome{.name = "Course.Get.Income", .keys = {{"start", As::number}, {"limit", As::number}}};
const Command kGetRoomCountRoomID{.name = "Course.Get.Row", .keys = {{"roomID", As::passed}}};
// Asks for one fixed window, start 0 with limit 300; a caller has no way to request a later page
// through this row.
const Command kGetWallMessageListRoomID{
    .name = "Course.Get.Wall",
    .keys = {{"roomID", As::passed}},
    .fixed = {{"start", 0}, {"limit", 300}}};
const Command kGetDiscussMessageListRoomID{
    .name = "Course.Get.Comment",
    .keys = {{"roomID", As::passed}, {"start", As::number}, {"limit", As::number}}};
// Uses the same command as coursePostWall(), but with its own fixed keys "fileType", "issue" and
// "duration", which that method does not send.
const Command kLivePostBarrage{
    .name = "Course.Post.wall",
    .keys = {{"content", As::passed}, {"roomID", As::passed}},
    .fixed = {{"fileType", 1}, {"issue", 0}, {"duration", 1}}};
const Command kCourseWallLike{.name = "Course.Wall.like", .keys = {{"wallID", As::textOrEmpty}}};
const Command kCourseCommentDelete{
    .name = "Course.Comment.Delete",
    .keys = {{"roomID", As::passed}, {"commentID", As::passed}}};
const Command kGetCourseEnrollList{
    .name = "Course.Get.Enrolist",
    .keys = {{"roomID", As::passed}, {"start", As::number}, {"limit", As::number}}};
// The room id is a number here, while the enrolment list just above takes it as text. The types
// follow what each command is sent, so they should not be unified for the sake of looks.
const Command kGetCourseEnrolmentColumn{.name = "Course.Enrolment.Column", .keys = {{"roomID", As::number}}};
const Command kCoursePlayLive{.name = "Course.Play.Live", .keys = {{"roomID", As::passed}, {"command", As::number}}};
const Command kCoursePlayProgress{
    .name = "Course.Play.Progress",
    .keys = {{"roomID", As::passed}, {"value", As::number}, {"type", As::number}}};
const Command kCoursePlayPpt{.name = "Course.Play.Ppt", .keys = {{"roomID", As::passed}, {"page", As::number}}};
const Command kCourseFinish{.name = "Course.Post.Finish", .keys = {{"roomID", As::textOrEmpty}}};
const Command kGetCourseTeacherInvite{.name = "Course.Teacher.Invite", .keys = {{"roomID", As::textOrEmpty}}};
const Command kChangeCourseTeacherRole{
    .name = "Course.Teacher.Changerole",
    .keys = {{"roomID", As::passed}, {"role", As::number}, {"teacherID", As::number}}};
const Command kCourseTeacherDelete{
    .name = "Course.Teacher.Delete",
    .keys = {{"roomID", As::passed}, {"teacherID", As::number}}};
// Covers the overload without enrolment columns. The other overloads of createCourseWithTitle()
// use the same command but fill their values by hand, since they send more than their arguments.
const Command kCreateCourseWithTitle{
    .name = "Course.Post.Create",
    .keys = {{"title", As::textOrEmpty}, {"courseType", As::number}, {"coursePrice", As::floating},
             {"startTime", As::textOrEmpty}}};
// The sound id comes before the data id, as in coursePostUpdateSubmit(). Both are texts, so the
// order has to stay the same on both sides.
const Command kCoursePostUpdateSubmit{
    .name = "Course.Post.Update",
    .keys = {{"roomID", As::passed}, {"whiteboardMp3ID", As::passed}, {"whiteboardDataID", As::passed},
             {"duration", As::floating}}};
const Command kCoursePostDelete{.name = "Course.Post.Delete", .keys = {{"roomID", As::textOrEmpty}}};
const Command kGetCourseMaterialItems{.name = "Course.Material.Items", .keys = {{"roomID", As::textOrEmpty}}};
// A fixed window like that of the wall messages, with start 0 and limit 50. It belongs to the
// overload of getCourseMaterialItems() that also takes a course id.
const Command kGetWhiteboardMaterialItems{
    .name = "Course.Whiteboard.Material.Items",
    .keys = {{"roomID", As::passed}, {"courseID", As::passed}},
    .fixed = {{"start", 0}, {"limit", 50}}};
const Command kUploadCourseMeterialItems{
    .name = "Course.Whiteboard.Material.Add",
    .keys = {{"roomID", As::passed}, {"fileID", As::passed}, {"title", As::passed}}};
// Same command as the row before, plus "images". As a null text is left out, passing null images
// produces the same request as the shorter row.
const Command kUploadCourseMeterialItemsWithImages{
    .name = "Course.Whiteboard.Material.Add",
    .keys = {{"roomID", As::passed}, {"fileID", As::passed}, {"title", As::passed}, {"images", As::passed}}};
// The id keeps its full unsigned range, matching the quint64 that the method takes.
const Command kDeleteCourseMeterialItemsWithID{
    .name = "Course.Whiteboard.Material.Delete",
    .keys = {{"id", As::unsignedNumber}}};
const Command kGetAllReplayCourseList{
    .name = "Course.Replay.Courselist",
    .keys = {{"start", As::number}, {"limit", As::number}}};
const Command kGetReplayVideoList{
    .name = "Course.Replay.Videolist",
    .keys = {{"roomID", As::passed}, {"start", As::number}, {"limit", As::number}}};
const Command kDeleteCourseReplayWithReplayID{.name = "Course.Replay.Delete", .keys = {{"id", As::passed}}};
const Command kUpdateCourseTitleWithReplayID{
    .name = "Course.Replay.Title",
    .keys = {{"id", As::passed}, {"title", As::passed}}};
const Command kUpdateCourseCoverWithReplayID{
    .name = "Course.Replay.Cover",
    .keys = {{"id", As::passed}, {"fileID", As::passed}},
    .fixed = {{"oss", 1}}};
const Command kGetMusicianReplayList{
    .name = "Musician.Replay.Get.Itemlist",
    .keys = {{"uID", As::passed}, {"start", As::number}, {"limit", As::number}}};
const Command kDeleteReplayWithReplayID{.name = "Musician.Replay.Post.Delete", .keys = {{"id", As::passed}}};
const Command kViewReplayWithReplayID{.name = "Musician.Replay.Post.View", .keys = {{"id", As::passed}}};

// "<short version>.<build>" as the application reported it to the connection manager.
QString appVersionText()
{
    // With version "2.1" and build "35" the result is "2.1.35". Both parts are read anew on each
    // call, so the application must have reported them before a request uses this text; nothing is
    // checked here.
    const ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    return mgr.appVersion() + QLatin1Char('.') + mgr.appBuildVersion();
}

// Builds one entry of "enrollcols". `verify` is a QVariant because its callers pass an integer for
// one column and a boolean for the other, and each is to keep its type in the request.
QVariantMap enrolmentColumn(int coltype, int id, int itype, const QString &name, const QVariant &verify)
{
    return QVariantMap{{QStringLiteral("coltype"), coltype},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("itype"), itype},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("verify"), verify}};
}

// Adds the "type" text for the two kinds it knows and returns the object it was given, so a call
// can stand directly inside send().
Values &billingType(Values &values, ZebBillingType type)
{
    // For a type other than live and vod no key is added, and the request goes out with its other
    // values alone.
    if (type == ZebBillingType::live)
        values.fixed("type", QStringLiteral("live"));
    else if (type == ZebBillingType::vod)
        values.fixed("type", QStringLiteral("vod"));
    return values;
}

} // namespace

// Replaces the time source for later requests; an empty function brings the system time back.
// Requests already built keep the time they were given.
void ZNAPIHelper::setClock(Clock clock)
{
    std::lock_guard lock(g_clockMutex);
    // Replacing the function under the lock means that now() sees either the old clock or the new
    // one, never one that is half assigned.
    g_clock = std::move(clock);
}

// The open door for commands without a method of their own. The map is sent as given: none of the
// rules of Values apply, so null texts stay in it and no "guid" is added.
void ZNAPIHelper::requestWithCommand(const QString &command, const QVariantMap &values, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    // The map becomes a set optional even when it is empty, so a request without `v` cannot be
    // made through this method.
    send(command, values, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Account and session ----

void ZNAPIHelper::loginWithMobilePassword(const QString &phone, const QString &password, CompleteBlock completeBlock,
                                          TimeoutBlock timeoutBlock)
{
    Values v;
    // This method expects the password itself and puts its MD5 hex digest into "pwd". The methods
    // that register, reset or change a password forward their argument unchanged, so their callers
    // have to supply the hash. Mixing up the two conventions would send a digest of a digest or
    // the bare password.
    v.asPassed("phone", phone)
        .fixed("dev", 1)
        .fixed("imei", QStringLiteral("ios"))
        .fixed("pwd", ZNCommonTools::md5HexDigest(password))
        .guid();
    send("User.Post.Login", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::loginWithMobileCode(const QString &phone, const QString &code, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    // Same command name as the login by password; the request holds "scode" in place of "pwd",
    // with the same "dev", "imei" and "guid".
    send(kLoginWithMobileCode, {phone, code}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::loginWithSession(const QString &uID, const QString &token, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    send(kLoginWithSession, {uID, token}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::thirdLoginWithOpenID(const QString &openID, const QString &unionID, const QString &token,
                                       const QString &nickName, const QString &sex, const QString &type,
                                       const QString &avatar, const QString &uid, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    send(kThirdLoginWithOpenID, {openID, unionID, token, nickName, sex, type, avatar, uid},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getVerificationCodeWithType(qint64 type, const QString &phoneNumber, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    send(kGetVerificationCodeWithType, {type, phoneNumber}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getNewPhoneCodeWithPhoneNumber(const QString &phoneNumber, CompleteBlock completeBlock,
                                                 TimeoutBlock timeoutBlock)
{
    send(kGetNewPhoneCodeWithPhoneNumber, {phoneNumber}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::validateOldPhoneNumber(const QString &phone, const QString &scode, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    send(kValidateOldPhoneNumber, {phone, scode}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changePhoneNumber(const QString &phone, const QString &scode, const QString &token,
                                    CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // The last two arguments are swapped against the parameter list to fit the key order phone,
    // token, scode.
    send(kChangePhoneNumber, {phone, token, scode}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::bindPhone(const QString &phone, const QString &scode, qint64 type, const QString &token,
                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Arranged for the keys type, scode, phone, token, which is not the order of the parameters. A
    // new parameter must be placed by the row, not by the signature.
    send(kBindPhone, {type, scode, phone, token}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::registerWithPhoneNum(const QString &phone, const QString &scode, const QString &nickName,
                                       const QString &passwordHash, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    // The hash goes into "pass" as it was passed; no digest is made here.
    send(kRegisterWithPhoneNum, {phone, scode, nickName, passwordHash},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::resetPasswordWithPhoneNum(const QString &phone, const QString &passwordHash, const QString &scode,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // The code takes the second place, which is the key "opwd", and the new hash the third,
    // "npwd". The command thus reuses the fields of an ordinary password change.
    send(kResetPasswordWithPhoneNum, {phone, scode, passwordHash}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changePasswordWithOldPasswordHash(const QString &oldPasswordHash, const QString &newPasswordHash,
                                                    CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kChangePasswordWithOldPasswordHash, {oldPasswordHash, newPasswordHash},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::logoutOtherDeviceWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kLogoutOtherDevice, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::logoutWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kLogout, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeNickName(const QString &nick, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kChangeNickName, {nick}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeGender(qint64 gender, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kChangeGender, {gender}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadFinishWithFileID(const QString &fileID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kUploadFinishWithFileID, {fileID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::reportWithType(const QString &type, const QString &content, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    send(kReportWithType, {type, content}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getUploadAuthWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetUploadAuth, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getUploadAuthWithParameters(const QVariantMap &parameters, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    // The same command as getUploadAuthWithCompleteBlock(), but with the caller's map in place of
    // an empty one.
    send(QStringLiteral("User.Get.Upload"), parameters, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getAliyunSTSType(const QString &type, const QString &name, quint64 size,
                                   CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetAliyunSTSType, {type, name, size}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::loginGetWechatWebLoginInfoComplete(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kLoginGetWechatWebLoginInfo, {}, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Settings ----

void ZNAPIHelper::enableWeiXinLoginCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    // The version is joined at the time of the call, which is why this command cannot be a table
    // row: the fixed values of a row are set once at start-up.
    v.fixed("version", appVersionText()).fixed("app", QStringLiteral("zebcourse"));
    send("Setting.Weixin.Close", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCategoryWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCategory, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getParameters(const QString &cateID, bool isEnglish, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("cateID", cateID);
    // "lang" is added for English alone; in the other case the key is absent and not set to some
    // other language.
    if (isEnglish)
        v.fixed("lang", QStringLiteral("en"));
    // Like the request above, this one needs the version text of the moment, so the values are
    // filled by hand.
    v.fixed("version", appVersionText());
    send("Setting.Voicelibrary.Params", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Organisation and classroom ----

void ZNAPIHelper::classroomInfoGetItemsCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kClassroomInfoGetItems, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::classroomPostChange(const QString &classroomID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kClassroomPostChange, {classroomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::corporationCreate(const QString &title, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCorporationCreate, {title}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getRewardList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    send(kGetRewardList, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::corporationBind(const QString &corpTempToken, const QString &uID, CompleteBlock completeBlock,
                                  TimeoutBlock timeoutBlock)
{
    send(kCorporationBind, {corpTempToken, uID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseRoomWithTitle(const QString &title, const QString &description, const QString &phone,
                                            const QString &code, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    send(kCreateCourseRoomWithTitle, {title, description, phone, code},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseRoomInfoWithClassroomID(const QString &classroomID, CompleteBlock completeBlock,
                                                   TimeoutBlock timeoutBlock)
{
    send(kGetCourseRoomInfoWithClassroomID, {classroomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseRoomWithTitle(const QString &title, const QString &headMediaId,
                                            const QString &bgMediaId, const QString &description,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Sends just the fields that were given, so a blank argument adds nothing to the request. With
    // all four blank, an empty map goes out.
    Values v;
    v.ifNotEmpty("title", title);
    // "oss" accompanies a media id and would be meaningless without one, so the two are added
    // together.
    if (!ZNCommonTools::isEmptyString(headMediaId))
        v.fixed("headMediaId", headMediaId).fixed("oss", 1);
    // With both pictures given, "oss" is written twice with the same value and appears once in the
    // map. With neither, it is left out.
    if (!ZNCommonTools::isEmptyString(bgMediaId))
        v.fixed("bgMediaId", bgMediaId).fixed("oss", 1);
    v.ifNotEmpty("description", description);
    send("Course.Room.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Live room ----

void ZNAPIHelper::createRoomWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCreateRoom, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::startLiveWithRoomID(const QString &roomID, const QString &title, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kStartLiveWithRoomID, {roomID, title}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::stopLiveWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kStopLiveWithRoomID, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::setRoomTitle(const QString &title, const QString &roomID, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock)
{
    // The room comes first in the row but second in this method; both are texts, so the swap is
    // easy to miss.
    send(kSetRoomTitle, {roomID, title}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStreamInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetLiveStreamInfo, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStatWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetLiveStatWithRoomID, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStatusWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetLiveStatus, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetLive, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getVendorItemsWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetVendorItems, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::publishLiveWithRoomID(const QString &roomID, const QString &vendorID, const QString &status,
                                        CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Passed in reverse of the parameter order to match the keys status, vendorID, roomID.
    send(kPublishLiveWithRoomID, {status, vendorID, roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::vendorUnbind(const QString &vendorID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kVendorUnbind, {vendorID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::enterRoomWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kEnterRoomWithRoomID, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::leaveLiveRoom(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kLeaveLiveRoom, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::liveRoomForbid(const QString &roomID, const QString &uID, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    send(kLiveRoomForbid, {roomID, uID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getReplayCourseList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kGetReplayCourseList, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course lists and course information ----

void ZNAPIHelper::getCourseList(const QString &, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseList, {}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    // Stands for status 1, so the request carries both "status" 1 and the ascending order that
    // belongs to it.
    getMyCourseWithStart(start, limit, 1, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, qint64 courseStatus, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    // A status outside 1 to 3 is left out instead of being rejected. With 2 the request holds
    // status 2 and no "order"; with 0 or 4 it holds neither key.
    if (courseStatus >= 1 && courseStatus <= 3)
        v.number("status", courseStatus);
    // The ascending order is tied to status 1; other states go out without a wish for an order.
    if (courseStatus == 1)
        v.fixed("order", QStringLiteral("asc"));
    send("Course.Get.Coming", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, qint64 classroomID, qint64 uID, bool containTest,
                                       qint64 courseStatus, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    // 0 stands for "no classroom filter" and leaves the key out. A negative id would still be
    // sent.
    if (classroomID != 0)
        v.number("classroomID", classroomID);
    // The same convention as for the classroom. It differs from filterCourseWithClassroomID(),
    // which also drops negative user ids.
    if (uID != 0)
        v.number("uID", uID);
    // The same rule for the status as in the shorter overload; the two copies have to be changed
    // together.
    if (courseStatus >= 1 && courseStatus <= 3)
        v.number("status", courseStatus);
    if (courseStatus == 1)
        v.fixed("order", QStringLiteral("asc"));
    // Sent in either case, as 3 when test courses are to be included and as 0 when not, never as a
    // boolean.
    v.number("test", containTest ? 3 : 0);
    send("Course.Get.Coming", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseGetItems(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit, bool draft,
                                 CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // `start` and `liveType` change places against the parameters to fit the row. The compiler
    // would accept either order, since both are qint64.
    send(kCourseGetItems, {classroomID, start, liveType, limit, draft},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::filterCourseWithClassroomID(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit,
                                              bool draft, qint64 uID, const QString &keyword,
                                              const QDateTime &toTime, const QDateTime &fromTime,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Sends the command of courseGetItems() with the same five basic keys and adds filters. The
    // filters that may be missing rule out a table row.
    Values v;
    v.required("classroomID", classroomID)
        .number("start", start)
        .number("liveType", liveType)
        .number("limit", limit)
        .boolean("draft", draft);
    // Ids below 1, negative ones included, mean that the courses are not narrowed to one user.
    if (uID >= 1)
        v.number("uID", uID);
    v.ifNotEmpty("keyword", keyword);
    // The period is sent as a pair or not at all: if just one of the two times is valid, both are
    // dropped and the list is not limited in time. Note that the end comes before the start in the
    // parameter list.
    if (toTime.isValid() && fromTime.isValid()) {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // Both times are turned into local time first, since the text carries no offset. A time of
        // 16:00:00 UTC is sent as "00:00:00" of the next day on a machine at UTC+8, so the result
        // depends on the time zone of the machine.
        v.fixed("toTime", toTime.toLocalTime().toString(format))
            .fixed("fromTime", fromTime.toLocalTime().toString(format));
    }
    send("Course.Get.Items", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::myCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kMyCourseWithStart, {start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyfollow(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                              TimeoutBlock timeoutBlock)
{
    send(kGetMyfollow, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseFollow(const QString &roomID, qint64 type, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock)
{
    send(kCourseFollow, {roomID, type}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseEnroll(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCourseEnroll, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseInfo, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseSharecard(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseSharecard, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseIncome(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseIncome, {start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getRoomCountRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetRoomCountRoomID, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getWallMessageListRoomID(const QString &roomID, CompleteBlock completeBlock,
                                           TimeoutBlock timeoutBlock)
{
    send(kGetWallMessageListRoomID, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getDiscussMessageListRoomID(const QString &roomID, qint64 start, qint64 limit,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetDiscussMessageListRoomID, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::livePostBarrage(const QString &content, const QString &roomID, CompleteBlock completeBlock,
                                  TimeoutBlock timeoutBlock)
{
    // Passes the content first and the room second, as both the row and this method order them;
    // this is the reverse of coursePostWall(), which takes the room first.
    send(kLivePostBarrage, {content, roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostWall(const QString &roomID, const QString &commentID, const QString &content,
                                 const QString &mediaId, const QString &photoID, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    Values v;
    // The room key is present even for a blank id, while the comment id and the text appear when
    // they are not empty. A post may thus consist of a file or photo alone.
    v.textOrEmpty("roomID", roomID).ifNotEmpty("commentID", commentID).ifNotEmpty("content", content);
    // The media id is sent under the name "fileID", and "oss" goes along with it just in this
    // case.
    if (!ZNCommonTools::isEmptyString(mediaId))
        v.fixed("fileID", mediaId).fixed("oss", QStringLiteral("1")); // the one command that takes it as text
    // The photo id brings no "oss" of its own; with a photo and no media id the key is absent.
    v.ifNotEmpty("photoID", photoID);
    send("Course.Post.wall", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseWallLike(const QString &wallID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCourseWallLike, {wallID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseCommentDelete(const QString &roomID, const QString &commentID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kCourseCommentDelete, {roomID, commentID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseEnrollList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kGetCourseEnrollList, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseEnrolmentColumn(qint64 roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseEnrolmentColumn, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseGetMiniPragmQrcodeWithRoomID(quint64 roomID, double width, CompleteBlock completeBlock,
                                                     TimeoutBlock timeoutBlock)
{
    // A room id of 0 sends nothing, and the completion block is not called for it.
    if (roomID == 0) {
        // Ends like any request that cannot be answered: through its time-out, on a later turn
        // of the connection's thread, never inside the caller's own call.
        if (timeoutBlock) {
            // The block is moved into the queued function because this method has returned by the
            // time it runs. It receives a default-made item, so a handler must not expect the
            // command or values of a real request in it. The manager is the context object, which
            // decides the thread.
            QMetaObject::invokeMethod(
                &ZNWebSocketMgr::standard(), [timeoutBlock = std::move(timeoutBlock)] { timeoutBlock(ZNRequestItem()); },
                Qt::QueuedConnection);
        }
        return;
    }
    Values v;
    // For room 42 and width 280 the request holds the path "page/intro/index?roomID=42" and the
    // width 280.0. The page path is built here, so a renamed page has to be changed in this line.
    v.fixed("path", QStringLiteral("page/intro/index?roomID=%1").arg(roomID)).floating("width", width);
    send("Course.Get.Qr", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course control and co-teachers ----

void ZNAPIHelper::coursePlayLive(const QString &roomID, qint64 command, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    send(kCoursePlayLive, {roomID, command}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePlayProgress(const QString &roomID, qint64 value, qint64 type, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    send(kCoursePlayProgress, {roomID, value, type}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePlayPpt(const QString &roomID, qint64 page, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    send(kCoursePlayPpt, {roomID, page}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseFinish(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCourseFinish, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseTeacherInvite(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseTeacherInvite, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeCourseTeacherRole(const QString &roomID, qint64 role, qint64 teacherID,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kChangeCourseTeacherRole, {roomID, role, teacherID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseTeacherDelete(const QString &roomID, qint64 teacherID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    send(kCourseTeacherDelete, {roomID, teacherID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getTeacherListOfClassroom(const QString &classroomID, const QString &roomID,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    // Each id is left out when it is null, so a caller may ask by classroom, by room or by both.
    v.asPassed("classroomID", classroomID).asPassed("roomID", roomID);
    // Goes through the public entry point, which leads to the same send() as the other methods.
    requestWithCommand(QStringLiteral("Multiplayer.Classroom.Teachers"), v.map(), std::move(completeBlock),
                       std::move(timeoutBlock));
}

void ZNAPIHelper::multiPlayerTeacherControl(const QVariantMap &values, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    // The caller is responsible for the whole content of the map; neither keys nor types are
    // looked at here.
    send(QStringLiteral("Multiplayer.Course.Teachercontrol"), values, std::move(completeBlock),
         std::move(timeoutBlock));
}

// ---- Creating, changing and deleting courses ----

void ZNAPIHelper::createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                        const QString &startTime, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock)
{
    send(kCreateCourseWithTitle, {title, courseType, coursePrice, startTime},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                        const QString &startTime, const QVariantList &enrollcols,
                                        CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Differs from the overload before it by switching the enrolment table on and adding its
    // columns. An empty list still goes out as an empty list, with the table switched on.
    Values v;
    v.textOrEmpty("title", title)
        .number("courseType", courseType)
        .floating("coursePrice", coursePrice)
        .required("startTime", startTime)
        .fixed("enrollTableEnable", 1)
        .fixed("enrollcols", enrollcols);
    send("Course.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseWithTitle(const QString &title, double coursePrice, const QString &startTime,
                                        const std::optional<QVariantList> &enrollcols, const QString &imgIntro,
                                        const QString &intro, qint64 videoID, qint64 classroomID,
                                        qint64 whiteboardDataID, qint64 whiteboardMp3ID, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock)
{
    // Makes a draft: the course type, live type, series and sale keys have set values, and the
    // caller supplies the texts, price and media ids. Since those set values are spread among
    // optional keys, the request is filled step by step.
    Values v;
    v.textOrEmpty("title", title)
        .fixed("courseType", 1)
        .boolean("draft", true)
        .floating("coursePrice", coursePrice)
        .required("startTime", startTime)
        .fixed("enrollTableEnable", 1);
    // An absent list leaves "enrollcols" out, while an empty list is sent as such.
    // "enrollTableEnable" is 1 in both cases.
    if (enrollcols)
        v.fixed("enrollcols", *enrollcols);
    v.fixed("liveType", 2)
        .fixed("startTimeEnable", 0)
        .fixed("seriesType", 0)
        .fixed("seriesID", 0)
        .fixed("saleEnable", 0)
        .fixed("salePercent", 0);
    // The test is for null and not for empty: "" counts as an introduction picture and yields
    // "cover" true with an empty "imgIntro". "cover" is a boolean in this request, whereas
    // _updateLiveCourseWithRoomID() stores a picture address under the same key.
    if (!imgIntro.isNull())
        v.boolean("cover", true).fixed("imgIntro", imgIntro);
    else
        v.boolean("cover", false);
    // The ids are sent even when they are 0, unlike the filters of getMyCourseWithStart(), so a 0
    // does reach the server here.
    v.asPassed("intro", intro)
        .number("videoID", videoID)
        .number("classroomID", classroomID)
        .number("whiteboardDataID", whiteboardDataID)
        .number("whiteboardMp3ID", whiteboardMp3ID);
    send("Course.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseWithInfo(const QVariantMap &info, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    // The caller's map goes in first so that the set values after it win. If `info` holds
    // "liveType" 1, the request still says 2; a key that is not set below, such as "title", passes
    // through untouched.
    v.merge(info)
        .fixed("courseType", 1)
        .fixed("liveType", 2)
        .fixed("enrollTableEnable", 0)
        .fixed("startTimeEnable", 0)
        .fixed("seriesType", 0)
        .fixed("seriesID", 0)
        .fixed("saleEnable", 0)
        .fixed("salePercent", 0)
        .fixed("publishStatus", 2)
        .fixed("videoConvert", 0);
    send("Course.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createLiveCourseWithTitle(const QString &title, quint64 startTime, quint64 chargeType,
                                            double price, quint64 registeInfo, const QString &coverURL,
                                            const QString &teacher, const QString &teacher2,
                                            const QString &teacherIntro, const QString &courseIntro, bool isTest,
                                            bool solvaOpen, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Room 0 together with the flag `true` means a new course: the shared method then leaves out
    // "roomID" and picks the creating command.
    _updateLiveCourseWithRoomID(0, title, startTime, chargeType, price, registeInfo, coverURL, teacher, teacher2,
                                teacherIntro, courseIntro, true, isTest, solvaOpen, std::move(completeBlock),
                                std::move(timeoutBlock));
}

void ZNAPIHelper::updateLiveCourseWithRoomID(qint64 roomID, const QString &title, quint64 startTime,
                                             quint64 chargeType, double price, quint64 registeInfo,
                                             const QString &coverURL, const QString &teacher,
                                             const QString &teacher2, const QString &teacherIntro,
                                             const QString &courseIntro, bool isTest, bool solvaOpen,
                                             CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // The id should not be 0 here. The shared method treats 0 as "no room" and would send an
    // update that does not say which course it is for.
    _updateLiveCourseWithRoomID(roomID, title, startTime, chargeType, price, registeInfo, coverURL, teacher, teacher2,
                                teacherIntro, courseIntro, false, isTest, solvaOpen, std::move(completeBlock),
                                std::move(timeoutBlock));
}

// Builds the one set of values that creating and updating a live course share, so both requests
// stay alike. The two calls differ in the room id and in the command name chosen at the end; the
// rest depends on the arguments alone.
void ZNAPIHelper::_updateLiveCourseWithRoomID(qint64 roomID, const QString &title, quint64 startTime,
                                              quint64 chargeType, double price, quint64 registeInfo,
                                              const QString &coverURL, const QString &teacher,
                                              const QString &teacher2, const QString &teacherIntro,
                                              const QString &courseIntro, bool isCreateCourse, bool isTest,
                                              bool solvaOpen, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    // The number is sent as text, 42 as "42". updateLiveCourse() sends the same key to the update
    // command as a number.
    if (roomID != 0)
        v.fixed("roomID", QString::number(roomID));
    v.fixed("liveType", 1).asPassed("title", title);

    // A start time of 0 means that none was chosen. The current time then fills the field, and
    // "startTimeEnable" below is false to mark it as a stand-by value. The argument counts seconds
    // since the epoch, not milliseconds.
    const QDateTime start = startTime != 0 ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(startTime)) : now();
    // The text ends at the minutes, so seconds are cut and not rounded: 10:15:59 is sent as
    // "10:15". It is local time without an offset, as in the course filter.
    v.fixed("startTime", start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .boolean("startTimeEnable", startTime != 0)
        .unsignedNumber("courseType", chargeType);
    // The price counts for charge type 2 alone. For other types an explicit 0 is sent, so a price
    // left over in the caller's form does not reach the request.
    if (chargeType == 2)
        v.floating("coursePrice", price);
    else
        v.fixed("coursePrice", 0);

    // 1 and 2 both ask for enrolment data and differ just in whether the phone number is verified.
    // Other values, such as 0, switch the table off.
    const bool enroll = registeInfo == 1 || registeInfo == 2;
    // Stays empty without enrolment and is sent all the same, so the request states an empty
    // column list instead of leaving the key out.
    QVariantList columns;
    if (enroll) {
        // The label is Chinese for "name" and is part of the data sent, so it should not be
        // translated along with the user interface. This column is never verified.
        columns.append(enrolmentColumn(2, 0, 0, QStringLiteral("姓名"), 0));
        // The label means "mobile number". With registeInfo 1 "verify" is true, with 2 it is
        // false; both cases send the same two columns otherwise.
        columns.append(enrolmentColumn(1, 1, 1, QStringLiteral("手机号"), registeInfo == 1));
    }
    v.boolean("enrollTableEnable", enroll).fixed("enrollcols", columns);

    // An empty cover is left out, but the texts after it follow the null rule: an empty teacher
    // name is sent as empty, and just a null one is dropped. The flags are sent in both states.
    v.ifNotEmpty("cover", coverURL)
        .asPassed("teacher", teacher)
        .asPassed("teacher2", teacher2)
        .asPassed("teacherIntro", teacherIntro)
        .asPassed("intro", courseIntro)
        .boolean("test", isTest)
        .boolean("solva_open", solvaOpen);

    // The flag and not the room id decides the command, so the two wrappers must keep them
    // consistent.
    const QString command = isCreateCourse ? QStringLiteral("Course.Post.Create") : QStringLiteral("Course.Post.Update");
    send(command, v.map(), std::move(completeBlock), std::move(timeoutBlock));
}

namespace {

// The keys both detailed course updates share.
Values courseUpdateValues(const QString &roomID, const QString &title, qint64 courseType, double coursePrice,
                          const QString &startTime, const QString &teacher, const QString &teacherIntro,
                          const QString &intro, const QString &coverMediaId)
{
    // Collects what is common to the two long coursePostUpdate() overloads, which then add their
    // own keys to the returned object. Blank texts are left out, so a field cannot be emptied
    // through these updates.
    Values v;
    v.textOrEmpty("roomID", roomID).ifNotEmpty("title", title);
    // -1 means that type and price are not part of the update. They go together: a price passed
    // with type -1 is dropped, while a type of 0 is sent with its price.
    if (courseType != -1)
        v.number("courseType", courseType).floating("coursePrice", coursePrice);
    v.ifNotEmpty("startTime", startTime)
        .ifNotEmpty("teacher", teacher)
        .ifNotEmpty("teacherIntro", teacherIntro)
        .ifNotEmpty("intro", intro);
    // The cover is given as a media id, so it takes "oss" with it; without a cover neither key is
    // sent.
    if (!ZNCommonTools::isEmptyString(coverMediaId))
        v.fixed("coverMediaId", coverMediaId).fixed("oss", 1);
    return v;
}

} // namespace

void ZNAPIHelper::coursePostUpdate(const QString &roomID, const QString &title, qint64 courseType,
                                   double coursePrice, const QString &startTime, const QString &teacher,
                                   const QString &teacherIntro, const QString &intro, const QString &coverMediaId,
                                   CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // Extends the shared keys with the time of the change. The overload with enrolment columns
    // does not send that time.
    Values v = courseUpdateValues(roomID, title, courseType, coursePrice, startTime, teacher, teacherIntro, intro,
                                  coverMediaId);
    // Divided as a double to keep the milliseconds: 1700000000123 ms becomes 1700000000.123
    // seconds. A whole-number division would lose the fraction.
    v.floating("updatetime", static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostUpdate(const QString &roomID, const QString &title, qint64 courseType,
                                   double coursePrice, const QString &startTime, const QString &teacher,
                                   const QString &teacherIntro, const QString &intro, const QString &coverMediaId,
                                   qint64 enrollTableEnable, const QVariantList &enrollcols,
                                   CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v = courseUpdateValues(roomID, title, courseType, coursePrice, startTime, teacher, teacherIntro, intro,
                                  coverMediaId);
    // Both keys are sent whatever they hold, so an empty column list goes out as an empty list.
    // Callers that do not want to touch the enrolment should use the overload without these
    // arguments.
    v.fixed("enrollcols", enrollcols).number("enrollTableEnable", enrollTableEnable);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostUpdate(const QString &roomID, const QString &coverMdiaId, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    Values v;
    // An update of the cover alone: with a blank media id the request names the room and nothing
    // else.
    v.textOrEmpty("roomID", roomID);
    if (!ZNCommonTools::isEmptyString(coverMdiaId))
        v.fixed("coverMediaId", coverMdiaId).fixed("oss", 1);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostUpdateSubmit(const QString &roomID, const QString &whiteboardMp3ID,
                                         const QString &whiteboardDataID, double duration,
                                         CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // The two ids are neighbouring texts in the order sound, then data, as the row expects them.
    send(kCoursePostUpdateSubmit, {roomID, whiteboardMp3ID, whiteboardDataID, duration},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateLiveCourse(qint64 roomID, qint64 coverMediaId, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    Values v;
    // Takes both ids as numbers and sends them without a test for 0, unlike the coursePostUpdate()
    // overload for covers, which takes texts and skips a blank one.
    v.number("coverMediaId", coverMediaId).number("roomID", roomID).fixed("oss", 1);
    const QString command = QStringLiteral("Course.Post.Update");
    send(command, v.map(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostDelete(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kCoursePostDelete, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course materials ----

void ZNAPIHelper::getCourseMaterialItems(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kGetCourseMaterialItems, {roomID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseMaterialItems(const QString &roomID, const QString &courseID, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    // Despite the shared method name, this overload sends a different command from the one without
    // a course id, with a fixed window of 50 entries.
    send(kGetWhiteboardMaterialItems, {roomID, courseID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kUploadCourseMeterialItems, {roomID, fileID, title}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                            const QString &images, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    // Passing null for `images` leaves the key out, which gives the request of the shorter
    // overload; an empty text would still be sent.
    send(kUploadCourseMeterialItemsWithImages, {roomID, fileID, title, images},
         std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteCourseMeterialItemsWithID(quint64 materialID, CompleteBlock completeBlock,
                                                  TimeoutBlock timeoutBlock)
{
    send(kDeleteCourseMeterialItemsWithID, {materialID}, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Replays and billing ----

void ZNAPIHelper::getAllReplayCourseList(qint64 start, qint64 limit, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    send(kGetAllReplayCourseList, {start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getReplayVideoList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    send(kGetReplayVideoList, {roomID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteCourseReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                                 TimeoutBlock timeoutBlock)
{
    send(kDeleteCourseReplayWithReplayID, {replayID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseTitleWithReplayID(const QString &replayID, const QString &title,
                                                CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send(kUpdateCourseTitleWithReplayID, {replayID, title}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseCoverWithReplayID(const QString &replayID, const QString &fileID,
                                                CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    // The file id is followed by the row's fixed "oss", so a caller need not supply it. It is sent
    // even when the file id is null and its own key is left out.
    send(kUpdateCourseCoverWithReplayID, {replayID, fileID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMusicianReplayList(const QString &uID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock)
{
    send(kGetMusicianReplayList, {uID, start, limit}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                           TimeoutBlock timeoutBlock)
{
    send(kDeleteReplayWithReplayID, {replayID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::viewReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    send(kViewReplayWithReplayID, {replayID}, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseBillingStartWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                               TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("roomID", roomID);
    // billingType() completes `v` in place and returns a reference to it. The object is a local
    // that outlives the call, and its map is copied into the request.
    send("Course.Billing.Start", billingType(v, type), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseBillingStopWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    Values v;
    // Must stay in step with the start request: the same room id and the same type rule, with just
    // the command name differing, so that a stop describes the same billing as its start.
    v.number("roomID", roomID);
    send("Course.Billing.Stop", billingType(v, type), std::move(completeBlock), std::move(timeoutBlock));
}
