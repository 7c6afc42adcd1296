#include "Live/Session/MultiPlayerTeacherRequest.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/Session/ZebLiveCommandObject.h"
#include "Live/Session/ZebLiveInviteObject.h"
#include "Live/Session/ZebLiveReplyObject.h"
#include "Live/Session/ZebLiveStreamInfo.h"
#include "Live/Session/ZebPlayerEmployee.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Builds {"<key>": <value>} from a JSON text of the value.
QJsonObject with(const char *key, const char *valueJson)
{
    const auto doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + valueJson + "}");
    return QJsonObject{{QString::fromLatin1(key), doc.object().value(QStringLiteral("v"))}};
}

void signIn(const QString &uID)
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = uID;
    ZNUserInfoMgr::getInstance().setUserInfo(user);
}

} // namespace

TEST(LiveMessageModels, InviteActReadsWholeNumbersAndIntegerTextsInRangeOnly)
{
    const struct {
        const char *value;
        std::optional<ZebLiveInviteAct> act;
    } cases[] = {
        {"2", ZebLiveInviteAct::refuse}, {"\"2\"", ZebLiveInviteAct::refuse}, {"\"+2\"", ZebLiveInviteAct::refuse},
        {"1", ZebLiveInviteAct::invite}, {"5", ZebLiveInviteAct::agree},      {"2.0", ZebLiveInviteAct::refuse},
        {"0", std::nullopt},             {"6", std::nullopt},                 {"-1", std::nullopt},
        {"\"abc\"", std::nullopt},       {"\"2.0\"", std::nullopt},           {"2.5", std::nullopt},
        {"\" 2\"", std::nullopt},        {"true", std::nullopt},              {"[2]", std::nullopt},
        {"{}", std::nullopt},            {"null", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZebLiveInviteObject::fromJson(with("act", c.value)).act, c.act) << c.value;
        EXPECT_EQ(ZebLiveReplyObject::fromJson(with("act", c.value)).act, c.act) << c.value;
    }
}

TEST(LiveMessageModels, TeacherRoleStageStatusAndCommandRanges)
{
    const struct {
        const char *value;
        std::optional<ZebPlayerTeacherRole> role;
        std::optional<ZebPlayerTeacherActStatus> status; // none: stays at its default (none)
        std::optional<CourseLiveStatusCommand> command;
    } cases[] = {
        {"7", ZebPlayerTeacherRole::host, std::nullopt, CourseLiveStatusCommand(7)},
        {"\"5\"", ZebPlayerTeacherRole::creater, std::nullopt, CourseLiveStatusCommand(5)},
        {"6", ZebPlayerTeacherRole::teacher, std::nullopt, CourseLiveStatusCommand(6)},
        {"4", std::nullopt, std::nullopt, CourseLiveStatusCommand(4)},
        {"8", std::nullopt, std::nullopt, CourseLiveStatusCommand(8)},
        {"0", std::nullopt, ZebPlayerTeacherActStatus::none, CourseLiveStatusCommand::none},
        {"2", std::nullopt, ZebPlayerTeacherActStatus::living, CourseLiveStatusCommand::pause},
        {"\"1\"", std::nullopt, ZebPlayerTeacherActStatus::invite, CourseLiveStatusCommand::start},
        {"3", std::nullopt, std::nullopt, CourseLiveStatusCommand::stop},
        {"\"3\"", std::nullopt, std::nullopt, CourseLiveStatusCommand::stop},
        {"-1", std::nullopt, std::nullopt, std::nullopt},
        {"\"-1\"", std::nullopt, std::nullopt, std::nullopt},
        {"\"x\"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZebPlayerTeacher::fromJson(with("role", c.value)).role, c.role) << c.value;
        // A stage status out of range leaves the default; mark it by a living record first.
        ZebPlayerTeacher t;
        t.actStatus = ZebPlayerTeacherActStatus::living;
        t.mergeJson(with("actStatus", c.value));
        EXPECT_EQ(t.actStatus, c.status.value_or(ZebPlayerTeacherActStatus::living)) << c.value;
        EXPECT_EQ(ZebLiveCommandObject::fromJson(with("command", c.value)).command, c.command) << c.value;
    }
}

TEST(LiveMessageModels, PushedMessagesReadLenientNumbersAndTexts)
{
    const auto invite = ZebLiveInviteObject::fromJson(
        obj(R"({"roomID":"1234","act":"5","to":5678,"nick":42,"from":"0","fromNick":"Wang","sequence":77,
               "reason":"stream disconnect","extra":true})"));
    EXPECT_EQ(invite.roomID, 1234);
    EXPECT_EQ(invite.act, ZebLiveInviteAct::agree);
    EXPECT_EQ(invite.to, QStringLiteral("5678"));
    EXPECT_EQ(invite.nick, std::nullopt); // a name must be text
    EXPECT_EQ(invite.from, QStringLiteral("0"));
    EXPECT_EQ(invite.fromNick, QStringLiteral("Wang"));
    EXPECT_EQ(invite.sequence, QStringLiteral("77"));
    EXPECT_EQ(invite.reason, QStringLiteral("stream disconnect"));

    const auto stream = ZebLiveStreamInfo::fromJson(obj(R"({"roomID":1234,"liveTime":"95","sequence":"s-9"})"));
    EXPECT_FALSE(stream.isStart);
    EXPECT_EQ(stream.roomID, 1234);
    EXPECT_EQ(stream.liveTime, 95);
    EXPECT_EQ(stream.sequence, QStringLiteral("s-9"));
    EXPECT_EQ(stream.toJson(), obj(R"({"roomID":1234,"liveTime":95,"sequence":"s-9"})"));

    const auto command =
        ZebLiveCommandObject::fromJson(obj(R"({"roomID":[1],"command":"2","nick":"N","name":7,"uID":20})"));
    EXPECT_EQ(command.roomID, std::nullopt);
    EXPECT_EQ(command.command, CourseLiveStatusCommand::pause);
    EXPECT_EQ(command.name, QStringLiteral("7"));
    EXPECT_EQ(command.uID, QStringLiteral("20"));

    // Nothing known: every field empty, nothing written.
    const auto empty = ZebLiveInviteObject::fromJson(obj(R"({"type":70,"data":{}})"));
    EXPECT_TRUE(empty.toJson().isEmpty());
    EXPECT_TRUE(ZebLiveCommandObject::fromJson(QJsonObject()).toJson().isEmpty());
}

TEST(LiveMessageModels, ParametersAreWrittenWithExactlyTheirSetKeys)
{
    ZebLiveReplyObject reply;
    reply.roomID = 1234;
    reply.act = ZebLiveInviteAct::agree;
    reply.uID = QStringLiteral("5678");
    EXPECT_EQ(reply.toJson(), obj(R"({"roomID":1234,"act":5,"uID":"5678"})"));
    reply.act = ZebLiveInviteAct::invite;
    reply.roomID.reset();
    EXPECT_EQ(reply.toJson(), obj(R"({"act":1,"uID":"5678"})"));
    // A room sent as text is written back as a number.
    EXPECT_EQ(ZebLiveReplyObject::fromJson(obj(R"({"roomID":"1234"})")).toJson(), obj(R"({"roomID":1234})"));

    MultiPlayerTeacherRequest request;
    request.roomID = 900;
    request.start = 1;
    request.limit = 50;
    EXPECT_EQ(request.toJson(), obj(R"({"roomID":900,"start":1,"limit":50})"));
    // Read back from numbers only.
    const auto read = MultiPlayerTeacherRequest::fromJson(obj(R"({"classroomID":"3","roomID":9,"start":2.5})"));
    EXPECT_EQ(read.classroomID, std::nullopt);
    EXPECT_EQ(read.roomID, 9);
    EXPECT_EQ(read.start, std::nullopt);

    ZebPlayerEmployee employee;
    EXPECT_EQ(employee.toJson(), obj(R"({"avatar":"0"})"));
}

TEST(LiveMessageModels, TeacherRecordKeepsDefaultsForWrongTypesAndWritesBothWays)
{
    const auto t = ZebPlayerTeacher::fromJson(obj(R"({
        "accepttime":"2026-01-01","actStatus":"2","addtime":1700000000.5,"couponID":5,"income":"12.5",
        "name":"Li","nick":"li","online":1,"phone":"13800000000","realIncome":"30","role":7,"roomID":"900",
        "status":1,"uID":"20","userpic":"https://img.example/a.png","prepareActStatus":1})"));
    EXPECT_EQ(t.accepttime, QStringLiteral("2026-01-01"));
    EXPECT_EQ(t.actStatus, ZebPlayerTeacherActStatus::living);
    EXPECT_EQ(t.prepareActStatus, ZebPlayerTeacherActStatus::none);
    EXPECT_EQ(t.addtime, 1700000000.5);
    EXPECT_EQ(t.couponID, std::nullopt);  // not text
    EXPECT_FALSE(t.online);                // not a Boolean
    EXPECT_EQ(t.realIncome, std::nullopt); // not a number
    EXPECT_EQ(t.role, ZebPlayerTeacherRole::host);
    EXPECT_EQ(t.roomID, 900);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.uID, 20);

    const QJsonObject written = t.toJson();
    EXPECT_EQ(written.value("uID"), QJsonValue(20));
    EXPECT_EQ(written.value("role"), QJsonValue(7));
    EXPECT_EQ(written.value("actStatus"), QJsonValue(2));
    EXPECT_EQ(written.value("online"), QJsonValue(false));
    EXPECT_FALSE(written.contains("couponID"));
    EXPECT_FALSE(written.contains("prepareActStatus"));
    EXPECT_EQ(ZebPlayerTeacher::fromJson(written).toJson(), written);

    const ZebPlayerTeacher blank;
    EXPECT_EQ(blank.toJson(), obj(R"({"actStatus":0,"online":false})"));
}

TEST(LiveMessageModels, IdentityChecksCompareTheSignedInUserIdAsText)
{
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    ZebLiveInviteObject noTo;
    EXPECT_TRUE(noTo.isToMe()); // neither side present
    auto toNumber = ZebLiveInviteObject::fromJson(obj(R"({"to":5678,"from":"0123"})"));
    EXPECT_FALSE(toNumber.isToMe());

    signIn(QStringLiteral("5678"));
    EXPECT_TRUE(toNumber.isToMe());
    EXPECT_FALSE(noTo.isToMe());
    EXPECT_FALSE(toNumber.isFromMe());
    signIn(QStringLiteral("123"));
    EXPECT_FALSE(toNumber.isFromMe()); // "0123" is not "123"
    signIn(QStringLiteral("0123"));
    EXPECT_TRUE(toNumber.isFromMe());

    EXPECT_TRUE(ZebLiveCommandObject::fromJson(obj(R"({"uID":"0123"})")).isFromMe());
    EXPECT_FALSE(ZebLiveCommandObject().isFromMe());

    ZebPlayerTeacher teacher;
    EXPECT_FALSE(teacher.isMe());
    teacher.uID = 123;
    EXPECT_FALSE(teacher.isMe());
    signIn(QStringLiteral("123"));
    EXPECT_TRUE(teacher.isMe());
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    EXPECT_FALSE(teacher.isMe());
}
