#include "ZNAPIHelper.h"

#include "ZNCommonTools.h"
#include "ZNWebSocketMgr.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

std::mutex g_clockMutex;
ZNAPIHelper::Clock g_clock;

QDateTime now()
{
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
        if (!value.isNull())
            m_map.insert(QLatin1String(key), value);
        return *this;
    }
    // Callers must pass a value; a missing one is sent as "" rather than dropped.
    Values &required(const char *key, const QString &value) { return textOrEmpty(key, value); }
    Values &ifNotEmpty(const char *key, const QString &value)
    {
        if (!ZNCommonTools::isEmptyString(value))
            m_map.insert(QLatin1String(key), value);
        return *this;
    }
    Values &textOrEmpty(const char *key, const QString &value)
    {
        m_map.insert(QLatin1String(key), ZNCommonTools::formatString(value));
        return *this;
    }
    Values &number(const char *key, qint64 value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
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
    Values &fixed(const char *key, const QVariant &value)
    {
        m_map.insert(QLatin1String(key), value);
        return *this;
    }
    Values &guid() { return asPassed("guid", ZNWebSocketMgr::standard().globalUUID()); }
    Values &merge(const QVariantMap &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_map.insert(it.key(), it.value());
        return *this;
    }

    const QVariantMap &map() const { return m_map; }

private:
    QVariantMap m_map;
};

void send(const QString &command, const std::optional<QVariantMap> &values, ZNAPIHelper::CompleteBlock completeBlock,
          ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    ZNWebSocketMgr::standard().sendRequestItem(
        ZNRequestItem::initWithCommand(command, values, std::move(completeBlock), std::move(timeoutBlock)));
}

void send(const char *command, const Values &values, ZNAPIHelper::CompleteBlock completeBlock,
          ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    send(QLatin1String(command), values.map(), std::move(completeBlock), std::move(timeoutBlock));
}

void sendWithoutValues(const char *command, ZNAPIHelper::CompleteBlock completeBlock,
                       ZNAPIHelper::TimeoutBlock timeoutBlock)
{
    send(QLatin1String(command), std::nullopt, std::move(completeBlock), std::move(timeoutBlock));
}

// "<short version>.<build>" as the application reported it to the connection manager.
QString appVersionText()
{
    const ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    return mgr.appVersion() + QLatin1Char('.') + mgr.appBuildVersion();
}

QVariantMap enrolmentColumn(int coltype, int id, int itype, const QString &name, const QVariant &verify)
{
    return QVariantMap{{QStringLiteral("coltype"), coltype},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("itype"), itype},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("verify"), verify}};
}

Values &billingType(Values &values, ZebBillingType type)
{
    if (type == ZebBillingType::live)
        values.fixed("type", QStringLiteral("live"));
    else if (type == ZebBillingType::vod)
        values.fixed("type", QStringLiteral("vod"));
    return values;
}

} // namespace

void ZNAPIHelper::setClock(Clock clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

void ZNAPIHelper::requestWithCommand(const QString &command, const QVariantMap &values, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    send(command, values, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Account and session ----

void ZNAPIHelper::loginWithMobilePassword(const QString &phone, const QString &password, CompleteBlock completeBlock,
                                          TimeoutBlock timeoutBlock)
{
    Values v;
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
    Values v;
    v.asPassed("phone", phone).fixed("dev", 1).fixed("imei", QStringLiteral("ios")).asPassed("scode", code).guid();
    send("User.Post.Login", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::loginWithSession(const QString &uID, const QString &token, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("uID", uID).asPassed("token", token).guid();
    send("User.Post.Session", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::thirdLoginWithOpenID(const QString &openID, const QString &unionID, const QString &token,
                                       const QString &nickName, const QString &sex, const QString &type,
                                       const QString &avatar, const QString &uid, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("openid", openID)
        .asPassed("unionid", unionID)
        .asPassed("token", token)
        .asPassed("nickname", nickName)
        .asPassed("sex", sex)
        .asPassed("from", type)
        .asPassed("headimgurl", avatar)
        .asPassed("uid", uid)
        .guid();
    send("User.Post.Passport", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getVerificationCodeWithType(qint64 type, const QString &phoneNumber, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("type", type).asPassed("phone", phoneNumber).fixed("imei", QStringLiteral("ios"));
    send("User.Post.Pauth", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getNewPhoneCodeWithPhoneNumber(const QString &phoneNumber, CompleteBlock completeBlock,
                                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.fixed("type", 0).asPassed("phone", phoneNumber);
    send("User.Post.Pauth", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::validateOldPhoneNumber(const QString &phone, const QString &scode, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("phone", phone).asPassed("scode", scode).fixed("type", 1);
    send("User.Post.Phone", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changePhoneNumber(const QString &phone, const QString &scode, const QString &token,
                                    CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("phone", phone).asPassed("token", token).asPassed("scode", scode).fixed("type", 2);
    send("User.Post.Phone", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::bindPhone(const QString &phone, const QString &scode, qint64 type, const QString &token,
                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("type", type).asPassed("scode", scode).asPassed("phone", phone).asPassed("token", token);
    send("User.Post.Phone", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::registerWithPhoneNum(const QString &phone, const QString &scode, const QString &nickName,
                                       const QString &passwordHash, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("phone", phone).asPassed("scode", scode).asPassed("nick", nickName).asPassed("pass", passwordHash).guid();
    send("User.Post.Register", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::resetPasswordWithPhoneNum(const QString &phone, const QString &passwordHash, const QString &scode,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("phone", phone).fixed("type", 1).asPassed("opwd", scode).asPassed("npwd", passwordHash);
    send("User.Post.Cpwd", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changePasswordWithOldPasswordHash(const QString &oldPasswordHash, const QString &newPasswordHash,
                                                    CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.fixed("type", 0).asPassed("opwd", oldPasswordHash).asPassed("npwd", newPasswordHash);
    send("User.Post.Cpwd", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::logoutOtherDeviceWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("User.Post.Logoutother", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::logoutWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("User.Post.Logout", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeNickName(const QString &nick, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("nick", nick);
    send("User.Post.Cnick", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeGender(qint64 gender, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("gender", gender);
    send("User.Post.Gender", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadFinishWithFileID(const QString &fileID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("fileID", fileID).fixed("oss", 1);
    send("User.Post.Headpic", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::reportWithType(const QString &type, const QString &content, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("type", type).asPassed("content", content);
    send("User.Post.Report", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getUploadAuthWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("User.Get.Upload", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getUploadAuthWithParameters(const QVariantMap &parameters, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    send(QStringLiteral("User.Get.Upload"), parameters, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getAliyunSTSType(const QString &type, const QString &name, quint64 size,
                                   CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("type", type).asPassed("name", name).unsignedNumber("size", size);
    send("User.Aliyunsts.Upload", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::loginGetWechatWebLoginInfoComplete(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    sendWithoutValues("User.Get.Wxpclogin", std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Settings ----

void ZNAPIHelper::enableWeiXinLoginCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.fixed("version", appVersionText()).fixed("app", QStringLiteral("zebcourse"));
    send("Setting.Weixin.Close", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCategoryWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.fixed("parent", QStringLiteral("0"));
    send("Setting.Voicelibrary.Category", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getParameters(const QString &cateID, bool isEnglish, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("cateID", cateID);
    if (isEnglish)
        v.fixed("lang", QStringLiteral("en"));
    v.fixed("version", appVersionText());
    send("Setting.Voicelibrary.Params", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Organisation and classroom ----

void ZNAPIHelper::classroomInfoGetItemsCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    sendWithoutValues("Classroom.Get.Items", std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::classroomPostChange(const QString &classroomID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("classroomID", classroomID);
    send("Classroom.Post.Change", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::corporationCreate(const QString &title, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("title", title);
    send("Classroom.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getRewardList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("start", start).number("limit", limit);
    send("Classroom.Reward.Get", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::corporationBind(const QString &corpTempToken, const QString &uID, CompleteBlock completeBlock,
                                  TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("corpTempToken", corpTempToken).asPassed("uID", uID);
    send("Corporation.User.Link", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseRoomWithTitle(const QString &title, const QString &description, const QString &phone,
                                            const QString &code, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("title", title).required("description", description).required("phone", phone).required("code", code);
    send("Course.Room.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseRoomInfoWithClassroomID(const QString &classroomID, CompleteBlock completeBlock,
                                                   TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("classroomID", classroomID);
    send("Course.Room.Info", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseRoomWithTitle(const QString &title, const QString &headMediaId,
                                            const QString &bgMediaId, const QString &description,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.ifNotEmpty("title", title);
    if (!ZNCommonTools::isEmptyString(headMediaId))
        v.fixed("headMediaId", headMediaId).fixed("oss", 1);
    if (!ZNCommonTools::isEmptyString(bgMediaId))
        v.fixed("bgMediaId", bgMediaId).fixed("oss", 1);
    v.ifNotEmpty("description", description);
    send("Course.Room.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Live room ----

void ZNAPIHelper::createRoomWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.fixed("appType", QStringLiteral("2"));
    send("Live.Room.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::startLiveWithRoomID(const QString &roomID, const QString &title, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("title", title);
    send("Live.Room.Post.Start", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::stopLiveWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID);
    send("Live.Room.Post.Close", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::setRoomTitle(const QString &title, const QString &roomID, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("title", title);
    send("Live.Room.Put.Title", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStreamInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID);
    send("Live.Room.Get.Streaminfo", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStatWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID);
    send("Live.Room.Get.Stat", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveStatusWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("Live.Room.Get.Live", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getLiveWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("Channel.Get.Live", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getVendorItemsWithCompleteBlock(CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("Live.Room.Vendor.Items", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::publishLiveWithRoomID(const QString &roomID, const QString &vendorID, const QString &status,
                                        CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("status", status).asPassed("vendorID", vendorID).asPassed("roomID", roomID);
    send("Live.Room.Vendor.Publish", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::vendorUnbind(const QString &vendorID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("vendorID", vendorID);
    send("Live.Room.Vendor.Unbind", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::enterRoomWithRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID);
    send("Live.Room.Post.Enter", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::leaveLiveRoom(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    send("Live.Room.Post.Leave", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::liveRoomForbid(const QString &roomID, const QString &uID, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("uID", uID);
    send("Live.Room.Post.Forbid", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getReplayCourseList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("start", start).number("limit", limit);
    send("Live.Room.Get.Replay", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course lists and course information ----

void ZNAPIHelper::getCourseList(const QString &, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    send("Course.Get.Coming", Values(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    getMyCourseWithStart(start, limit, 1, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, qint64 courseStatus, CompleteBlock completeBlock,
                                       TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    if (courseStatus >= 1 && courseStatus <= 3)
        v.number("status", courseStatus);
    if (courseStatus == 1)
        v.fixed("order", QStringLiteral("asc"));
    send("Course.Get.Coming", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyCourseWithStart(qint64 start, qint64 limit, qint64 classroomID, qint64 uID, bool containTest,
                                       qint64 courseStatus, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    if (classroomID != 0)
        v.number("classroomID", classroomID);
    if (uID != 0)
        v.number("uID", uID);
    if (courseStatus >= 1 && courseStatus <= 3)
        v.number("status", courseStatus);
    if (courseStatus == 1)
        v.fixed("order", QStringLiteral("asc"));
    v.number("test", containTest ? 3 : 0);
    send("Course.Get.Coming", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseGetItems(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit, bool draft,
                                 CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("classroomID", classroomID)
        .number("start", start)
        .number("liveType", liveType)
        .number("limit", limit)
        .boolean("draft", draft);
    send("Course.Get.Items", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::filterCourseWithClassroomID(const QString &classroomID, qint64 liveType, qint64 start, qint64 limit,
                                              bool draft, qint64 uID, const QString &keyword,
                                              const QDateTime &toTime, const QDateTime &fromTime,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("classroomID", classroomID)
        .number("start", start)
        .number("liveType", liveType)
        .number("limit", limit)
        .boolean("draft", draft);
    if (uID >= 1)
        v.number("uID", uID);
    v.ifNotEmpty("keyword", keyword);
    if (toTime.isValid() && fromTime.isValid()) {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        v.fixed("toTime", toTime.toLocalTime().toString(format))
            .fixed("fromTime", fromTime.toLocalTime().toString(format));
    }
    send("Course.Get.Items", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::myCourseWithStart(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    send("Course.User.Mycourse", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMyfollow(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                              TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("roomID", roomID).number("start", start).number("limit", limit);
    send("Course.User.Myfollow", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseFollow(const QString &roomID, qint64 type, CompleteBlock completeBlock,
                               TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("roomID", roomID).number("type", type);
    send("Course.User.Follow", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseEnroll(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    send("Course.User.Enroll", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseInfo(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    send("Course.Get.Info", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseSharecard(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("roomID", roomID);
    send("Course.Get.Sharecard", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseIncome(qint64 start, qint64 limit, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    send("Course.Get.Income", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getRoomCountRoomID(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID);
    send("Course.Get.Row", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getWallMessageListRoomID(const QString &roomID, CompleteBlock completeBlock,
                                           TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).fixed("start", 0).fixed("limit", 300);
    send("Course.Get.Wall", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getDiscussMessageListRoomID(const QString &roomID, qint64 start, qint64 limit,
                                              CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("start", start).number("limit", limit);
    send("Course.Get.Comment", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::livePostBarrage(const QString &content, const QString &roomID, CompleteBlock completeBlock,
                                  TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("content", content)
        .asPassed("roomID", roomID)
        .fixed("fileType", 1)
        .fixed("issue", 0)
        .fixed("duration", 1);
    send("Course.Post.wall", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostWall(const QString &roomID, const QString &commentID, const QString &content,
                                 const QString &mediaId, const QString &photoID, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID).ifNotEmpty("commentID", commentID).ifNotEmpty("content", content);
    if (!ZNCommonTools::isEmptyString(mediaId))
        v.fixed("fileID", mediaId).fixed("oss", QStringLiteral("1")); // the one command that takes it as text
    v.ifNotEmpty("photoID", photoID);
    send("Course.Post.wall", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseWallLike(const QString &wallID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("wallID", wallID);
    send("Course.Wall.like", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseCommentDelete(const QString &roomID, const QString &commentID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("commentID", commentID);
    send("Course.Comment.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseEnrollList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("start", start).number("limit", limit);
    send("Course.Get.Enrolist", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseEnrolmentColumn(qint64 roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("roomID", roomID);
    send("Course.Enrolment.Column", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseGetMiniPragmQrcodeWithRoomID(quint64 roomID, double width, CompleteBlock completeBlock,
                                                     TimeoutBlock timeoutBlock)
{
    if (roomID == 0) {
        // Ends like any request that cannot be answered: through its time-out, on a later turn
        // of the connection's thread, never inside the caller's own call.
        if (timeoutBlock) {
            QMetaObject::invokeMethod(
                &ZNWebSocketMgr::standard(), [timeoutBlock = std::move(timeoutBlock)] { timeoutBlock(ZNRequestItem()); },
                Qt::QueuedConnection);
        }
        return;
    }
    Values v;
    v.fixed("path", QStringLiteral("page/intro/index?roomID=%1").arg(roomID)).floating("width", width);
    send("Course.Get.Qr", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course control and co-teachers ----

void ZNAPIHelper::coursePlayLive(const QString &roomID, qint64 command, CompleteBlock completeBlock,
                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("command", command);
    send("Course.Play.Live", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePlayProgress(const QString &roomID, qint64 value, qint64 type, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("value", value).number("type", type);
    send("Course.Play.Progress", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePlayPpt(const QString &roomID, qint64 page, CompleteBlock completeBlock,
                                TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("page", page);
    send("Course.Play.Ppt", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseFinish(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    send("Course.Post.Finish", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseTeacherInvite(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("roomID", roomID);
    send("Course.Teacher.Invite", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::changeCourseTeacherRole(const QString &roomID, qint64 role, qint64 teacherID,
                                          CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("role", role).number("teacherID", teacherID);
    send("Course.Teacher.Changerole", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseTeacherDelete(const QString &roomID, qint64 teacherID, CompleteBlock completeBlock,
                                      TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("teacherID", teacherID);
    send("Course.Teacher.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getTeacherListOfClassroom(const QString &classroomID, const QString &roomID,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("classroomID", classroomID).asPassed("roomID", roomID);
    requestWithCommand(QStringLiteral("Multiplayer.Classroom.Teachers"), v.map(), std::move(completeBlock),
                       std::move(timeoutBlock));
}

void ZNAPIHelper::multiPlayerTeacherControl(const QVariantMap &values, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    send(QStringLiteral("Multiplayer.Course.Teachercontrol"), values, std::move(completeBlock),
         std::move(timeoutBlock));
}

// ---- Creating, changing and deleting courses ----

void ZNAPIHelper::createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                        const QString &startTime, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("title", title)
        .number("courseType", courseType)
        .floating("coursePrice", coursePrice)
        .required("startTime", startTime);
    send("Course.Post.Create", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::createCourseWithTitle(const QString &title, qint64 courseType, double coursePrice,
                                        const QString &startTime, const QVariantList &enrollcols,
                                        CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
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
    Values v;
    v.textOrEmpty("title", title)
        .fixed("courseType", 1)
        .boolean("draft", true)
        .floating("coursePrice", coursePrice)
        .required("startTime", startTime)
        .fixed("enrollTableEnable", 1);
    if (enrollcols)
        v.fixed("enrollcols", *enrollcols);
    v.fixed("liveType", 2)
        .fixed("startTimeEnable", 0)
        .fixed("seriesType", 0)
        .fixed("seriesID", 0)
        .fixed("saleEnable", 0)
        .fixed("salePercent", 0);
    if (!imgIntro.isNull())
        v.boolean("cover", true).fixed("imgIntro", imgIntro);
    else
        v.boolean("cover", false);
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
    _updateLiveCourseWithRoomID(roomID, title, startTime, chargeType, price, registeInfo, coverURL, teacher, teacher2,
                                teacherIntro, courseIntro, false, isTest, solvaOpen, std::move(completeBlock),
                                std::move(timeoutBlock));
}

void ZNAPIHelper::_updateLiveCourseWithRoomID(qint64 roomID, const QString &title, quint64 startTime,
                                              quint64 chargeType, double price, quint64 registeInfo,
                                              const QString &coverURL, const QString &teacher,
                                              const QString &teacher2, const QString &teacherIntro,
                                              const QString &courseIntro, bool isCreateCourse, bool isTest,
                                              bool solvaOpen, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    if (roomID != 0)
        v.fixed("roomID", QString::number(roomID));
    v.fixed("liveType", 1).asPassed("title", title);

    const QDateTime start = startTime != 0 ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(startTime)) : now();
    v.fixed("startTime", start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .boolean("startTimeEnable", startTime != 0)
        .unsignedNumber("courseType", chargeType);
    if (chargeType == 2)
        v.floating("coursePrice", price);
    else
        v.fixed("coursePrice", 0);

    const bool enroll = registeInfo == 1 || registeInfo == 2;
    QVariantList columns;
    if (enroll) {
        columns.append(enrolmentColumn(2, 0, 0, QStringLiteral("姓名"), 0));
        columns.append(enrolmentColumn(1, 1, 1, QStringLiteral("手机号"), registeInfo == 1));
    }
    v.boolean("enrollTableEnable", enroll).fixed("enrollcols", columns);

    v.ifNotEmpty("cover", coverURL)
        .asPassed("teacher", teacher)
        .asPassed("teacher2", teacher2)
        .asPassed("teacherIntro", teacherIntro)
        .asPassed("intro", courseIntro)
        .boolean("test", isTest)
        .boolean("solva_open", solvaOpen);

    const QString command = isCreateCourse ? QStringLiteral("Course.Post.Create") : QStringLiteral("Course.Post.Update");
    send(command, v.map(), std::move(completeBlock), std::move(timeoutBlock));
}

namespace {

// The keys both detailed course updates share.
Values courseUpdateValues(const QString &roomID, const QString &title, qint64 courseType, double coursePrice,
                          const QString &startTime, const QString &teacher, const QString &teacherIntro,
                          const QString &intro, const QString &coverMediaId)
{
    Values v;
    v.textOrEmpty("roomID", roomID).ifNotEmpty("title", title);
    if (courseType != -1)
        v.number("courseType", courseType).floating("coursePrice", coursePrice);
    v.ifNotEmpty("startTime", startTime)
        .ifNotEmpty("teacher", teacher)
        .ifNotEmpty("teacherIntro", teacherIntro)
        .ifNotEmpty("intro", intro);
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
    Values v = courseUpdateValues(roomID, title, courseType, coursePrice, startTime, teacher, teacherIntro, intro,
                                  coverMediaId);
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
    v.fixed("enrollcols", enrollcols).number("enrollTableEnable", enrollTableEnable);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostUpdate(const QString &roomID, const QString &coverMdiaId, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    if (!ZNCommonTools::isEmptyString(coverMdiaId))
        v.fixed("coverMediaId", coverMdiaId).fixed("oss", 1);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostUpdateSubmit(const QString &roomID, const QString &whiteboardMp3ID,
                                         const QString &whiteboardDataID, double duration,
                                         CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID)
        .asPassed("whiteboardMp3ID", whiteboardMp3ID)
        .asPassed("whiteboardDataID", whiteboardDataID)
        .floating("duration", duration);
    send("Course.Post.Update", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateLiveCourse(qint64 roomID, qint64 coverMediaId, CompleteBlock completeBlock,
                                   TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("coverMediaId", coverMediaId).number("roomID", roomID).fixed("oss", 1);
    const QString command = QStringLiteral("Course.Post.Update");
    send(command, v.map(), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::coursePostDelete(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.textOrEmpty("roomID", roomID);
    send("Course.Post.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Course materials ----

void ZNAPIHelper::getCourseMaterialItems(const QString &roomID, CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.required("roomID", roomID);
    send("Course.Material.Items", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getCourseMaterialItems(const QString &roomID, const QString &courseID, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("courseID", courseID).fixed("start", 0).fixed("limit", 50);
    send("Course.Whiteboard.Material.Items", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                            CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("fileID", fileID).asPassed("title", title);
    send("Course.Whiteboard.Material.Add", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::uploadCourseMeterialItems(const QString &roomID, const QString &fileID, const QString &title,
                                            const QString &images, CompleteBlock completeBlock,
                                            TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).asPassed("fileID", fileID).asPassed("title", title).asPassed("images", images);
    send("Course.Whiteboard.Material.Add", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteCourseMeterialItemsWithID(quint64 materialID, CompleteBlock completeBlock,
                                                  TimeoutBlock timeoutBlock)
{
    Values v;
    v.unsignedNumber("id", materialID);
    send("Course.Whiteboard.Material.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

// ---- Replays and billing ----

void ZNAPIHelper::getAllReplayCourseList(qint64 start, qint64 limit, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("start", start).number("limit", limit);
    send("Course.Replay.Courselist", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getReplayVideoList(const QString &roomID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                     TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("roomID", roomID).number("start", start).number("limit", limit);
    send("Course.Replay.Videolist", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteCourseReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                                 TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("id", replayID);
    send("Course.Replay.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseTitleWithReplayID(const QString &replayID, const QString &title,
                                                CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("id", replayID).asPassed("title", title);
    send("Course.Replay.Title", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::updateCourseCoverWithReplayID(const QString &replayID, const QString &fileID,
                                                CompleteBlock completeBlock, TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("id", replayID).asPassed("fileID", fileID).fixed("oss", 1);
    send("Course.Replay.Cover", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::getMusicianReplayList(const QString &uID, qint64 start, qint64 limit, CompleteBlock completeBlock,
                                        TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("uID", uID).number("start", start).number("limit", limit);
    send("Musician.Replay.Get.Itemlist", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::deleteReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                           TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("id", replayID);
    send("Musician.Replay.Post.Delete", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::viewReplayWithReplayID(const QString &replayID, CompleteBlock completeBlock,
                                         TimeoutBlock timeoutBlock)
{
    Values v;
    v.asPassed("id", replayID);
    send("Musician.Replay.Post.View", v, std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseBillingStartWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                               TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("roomID", roomID);
    send("Course.Billing.Start", billingType(v, type), std::move(completeBlock), std::move(timeoutBlock));
}

void ZNAPIHelper::courseBillingStopWithRoomID(qint64 roomID, ZebBillingType type, CompleteBlock completeBlock,
                                              TimeoutBlock timeoutBlock)
{
    Values v;
    v.number("roomID", roomID);
    send("Course.Billing.Stop", billingType(v, type), std::move(completeBlock), std::move(timeoutBlock));
}
