/*
 * Checks how the user, classroom and WeChat models are read from service JSON, merged, and stored
 * as a property list. The service may send numbers as text and text as numbers, so the tests feed
 * mixed forms and compare the typed fields. Whole models are compared after a merge or a round
 * trip, which also catches fields not named here.
 */
#include "TestEnv.h"
#include "UserInfo/WXUserInfoModel.h"
#include "UserInfo/ZebClassroomInfo.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Invalid JSON gives an empty object, which would show up as fields left at their defaults.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(UserModels, ClassroomKeyMapsReadAndWriteTheServiceKeys)
{
    // With both keys present the lower-case "id" wins, and "ID" is the fallback. The number 12
    // becomes the text "12", and the text "1" becomes the number 1.
    const auto both = ZebClassroomInfo::fromJson(obj(R"({"id": 12, "ID": "99", "description": "d", "solvaFlag": "1"})"));
    EXPECT_EQ(both.ID, QStringLiteral("12"));
    EXPECT_EQ(both.m_description, QStringLiteral("d"));
    EXPECT_EQ(both.solvaFlag, 1);
    const auto onlyUpper = ZebClassroomInfo::fromJson(obj(R"({"ID": "99"})"));
    EXPECT_EQ(onlyUpper.ID, QStringLiteral("99"));

    const QJsonObject json = both.toJson();
    // Written under the service's keys, not the names of the fields, so that reading the result
    // gives an equal model.
    EXPECT_EQ(json.value(QStringLiteral("id")), QJsonValue(QStringLiteral("12")));
    EXPECT_EQ(json.value(QStringLiteral("description")), QJsonValue(QStringLiteral("d")));
    EXPECT_FALSE(json.contains(QStringLiteral("ID")));
    EXPECT_FALSE(json.contains(QStringLiteral("m_description")));
    EXPECT_FALSE(json.contains(QStringLiteral("title"))) << "a text never received stays out of the JSON form";
    EXPECT_EQ(ZebClassroomInfo::fromJson(json), both);
}

TEST(UserModels, MergeChangesOnlyPresentKeysAndBadShapesKeepDefaults)
{
    auto user = ZebUserInfoModel::fromJson(obj(R"({
        "uID": 1001, "nick": "old", "phone": "13800000000", "gender": "2", "role": 3,
        "classroom": "7",
        "classroominfo": {"id": "7", "title": "Room", "current": 1, "role": "5"},
        "otherDeviceLogin": {"isLogin": false, "liveStatus": true},
        "teacher": [1], "white": {"x": 1}, "corpID": "12a", "unknown": 5})"));
    EXPECT_EQ(user.uID, QStringLiteral("1001"));
    EXPECT_EQ(user.gender, 2u);
    ASSERT_TRUE(user.classroominfo.has_value());
    EXPECT_EQ(user.classroominfo->title, QStringLiteral("Room"));
    EXPECT_TRUE(user.classroominfo->current);
    EXPECT_EQ(user.classroominfo->role, 5);
    ASSERT_TRUE(user.otherDeviceLogin.has_value());
    EXPECT_TRUE(user.otherDeviceLogin->liveStatus);
    // An array, an object and the half-numeric text "12a" have no number to offer, so these fields
    // stay 0 and the rest of the user is still read.
    EXPECT_EQ(user.teacher, 0);
    EXPECT_EQ(user.white, 0);
    EXPECT_EQ(user.corpID, 0);

    const ZebUserInfoModel before = user;
    // The null phone counts as absent and the old number stays; just the nick changes.
    user.mergeJson(obj(R"({"nick": "new", "phone": null})"));
    EXPECT_EQ(user.nick, QStringLiteral("new"));
    // Built from the copy taken before the merge, so any other field touched by it would make the
    // comparison fail.
    ZebUserInfoModel expected = before;
    expected.nick = QStringLiteral("new");
    EXPECT_EQ(user, expected);
    EXPECT_EQ(user.fieldsHash(), expected.fieldsHash());
    EXPECT_NE(user, before);

    // The number 2 is taken as the text "2", while the object in the list is dropped.
    const auto wx = WXUserInfoModel::fromJson(obj(R"({"privilege": ["a", 2, {}], "sex": "1"})"));
    EXPECT_EQ(wx.privilege, QStringList({QStringLiteral("a"), QStringLiteral("2")}));
    EXPECT_EQ(wx.sex, 1);
}

TEST(UserModels, PlistFileRoundTripKeepsEveryFieldAndEmptyTexts)
{
    // 9007199254740993 is 2 to the power of 53 plus 1, which a double cannot hold. It comes back
    // unchanged only if the value stays an integer all the way through JSON and file.
    auto user = ZebUserInfoModel::fromJson(obj(R"({
        "uID": "1001", "nick": "", "corpID": -5, "gender": 1, "tvEnable": 9007199254740993,
        "classroominfo": {"id": "7", "isCorp": true, "licensenum": 3},
        "otherDeviceLogin": {"isLogin": true}})"));
    const QString path = TestEnv::dataDir() + QStringLiteral("/user.plist");
    QString error;
    ASSERT_TRUE(user.writeToFile(path, &error)) << error.toStdString();

    const auto back = ZebUserInfoModel::readFromFile(path, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(*back, user);
    EXPECT_FALSE(back->nick.isNull()) << "an empty nickname is still a nickname";
    EXPECT_EQ(back->tvEnable, 9007199254740993);
    EXPECT_EQ(back->corpID, -5);

    // A readable file with the wrong content must give no value rather than a user with default
    // fields.
    QFile junk(TestEnv::dataDir() + QStringLiteral("/junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a property list");
    junk.close();
    EXPECT_FALSE(ZebUserInfoModel::readFromFile(junk.fileName()).has_value());
}
