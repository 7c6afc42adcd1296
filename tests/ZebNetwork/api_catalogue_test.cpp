#include "WebSocketTestKit.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Common/ZNCommonTools.h"
#include "Log/ZNFileLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

// These tests read the file log, which the library writes to through the message handler.
static testing::Environment *const kLogRouting =
    testing::AddGlobalTestEnvironment(new WebSocketTestKit::FileLogRouting);

using namespace WebSocketTestKit;

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

using CB = ZNAPIHelper::CompleteBlock;
using TB = ZNAPIHelper::TimeoutBlock;

struct Row {
    const char *call;
    const char *command;
    const char *v; // expected `v`; nullptr: no `v` key at all
    std::function<void(CB, TB)> send;
};

#define ROW(command, v, call) Row{#call, command, v, [](CB c, TB t) { ZNAPIHelper::call; }}

const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9, 500));
constexpr quint64 kStart = 1700000000;

const char *kNameColumn = R"({"coltype":2,"id":0,"itype":0,"name":"姓名","verify":0})";

QString placeholders(QString text)
{
    const QString minute = QStringLiteral("yyyy-MM-dd HH:mm");
    text.replace(QStringLiteral("@NOW@"), kNow.toString(minute));
    text.replace(QStringLiteral("@START@"), QDateTime::fromSecsSinceEpoch(kStart).toString(minute));
    text.replace(QStringLiteral("@UPD@"), QString::number(kNow.toMSecsSinceEpoch() / 1000.0, 'f', 1));
    text.replace(QStringLiteral("@NAME@"), QString::fromUtf8(kNameColumn));
    return text;
}

QJsonObject parse(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_TRUE(doc.isObject()) << error.errorString().toStdString() << " in " << text.toStdString();
    return doc.object();
}

const QDateTime kFrom(QDate(2023, 12, 1), QTime(0, 0, 0));
const QDateTime kTo(QDate(2024, 1, 2), QTime(3, 4, 5));

// Every builder of the catalogue with representative arguments, and the exact `v` it sends.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // Account and session
        ROW("User.Post.Login",
            R"({"phone":"13800000000","dev":1,"imei":"ios","pwd":"5ebe2294ecd0e0f08eab7690d2a6ee69","guid":"device-1"})",
            loginWithMobilePassword(S("13800000000"), S("secret"), c, t)),
        ROW("User.Post.Login", R"({"phone":"13800000000","dev":1,"imei":"ios","scode":"1234","guid":"device-1"})",
            loginWithMobileCode(S("13800000000"), S("1234"), c, t)),
        ROW("User.Post.Session", R"({"uID":"1001","token":"tok-1","guid":"device-1"})",
            loginWithSession(S("1001"), S("tok-1"), c, t)),
        ROW("User.Post.Passport",
            R"({"openid":"o","unionid":"u","token":"tk","nickname":"n","sex":"1","from":"wx","headimgurl":"http://a/p.png","uid":"9","guid":"device-1"})",
            thirdLoginWithOpenID(S("o"), S("u"), S("tk"), S("n"), S("1"), S("wx"), S("http://a/p.png"), S("9"), c, t)),
        ROW("User.Post.Pauth", R"({"type":3,"phone":"138","imei":"ios"})",
            getVerificationCodeWithType(3, S("138"), c, t)),
        ROW("User.Post.Pauth", R"({"type":0,"phone":"139"})", getNewPhoneCodeWithPhoneNumber(S("139"), c, t)),
        ROW("User.Post.Phone", R"({"phone":"138","scode":"11","type":1})",
            validateOldPhoneNumber(S("138"), S("11"), c, t)),
        ROW("User.Post.Phone", R"({"phone":"139","token":"tk","scode":"22","type":2})",
            changePhoneNumber(S("139"), S("22"), S("tk"), c, t)),
        ROW("User.Post.Phone", R"({"type":4,"scode":"22","phone":"139","token":"tk"})",
            bindPhone(S("139"), S("22"), 4, S("tk"), c, t)),
        ROW("User.Post.Register", R"({"phone":"138","scode":"11","nick":"nick","pass":"hash","guid":"device-1"})",
            registerWithPhoneNum(S("138"), S("11"), S("nick"), S("hash"), c, t)),
        ROW("User.Post.Cpwd", R"({"phone":"138","type":1,"opwd":"11","npwd":"nh"})",
            resetPasswordWithPhoneNum(S("138"), S("nh"), S("11"), c, t)),
        ROW("User.Post.Cpwd", R"({"type":0,"opwd":"oh","npwd":"nh"})",
            changePasswordWithOldPasswordHash(S("oh"), S("nh"), c, t)),
        ROW("User.Post.Logoutother", "{}", logoutOtherDeviceWithCompleteBlock(c, t)),
        ROW("User.Post.Logout", "{}", logoutWithCompleteBlock(c, t)),
        ROW("User.Post.Cnick", R"({"nick":"新名"})", changeNickName(S("新名"), c, t)),
        ROW("User.Post.Gender", R"({"gender":2})", changeGender(2, c, t)),
        ROW("User.Post.Headpic", R"({"fileID":"77","oss":1})", uploadFinishWithFileID(S("77"), c, t)),
        ROW("User.Post.Report", R"({"type":"1","content":"bad"})", reportWithType(S("1"), S("bad"), c, t)),
        ROW("User.Get.Upload", "{}", getUploadAuthWithCompleteBlock(c, t)),
        ROW("User.Get.Upload", R"({"type":"jpg"})",
            getUploadAuthWithParameters({{QStringLiteral("type"), QStringLiteral("jpg")}}, c, t)),
        ROW("User.Aliyunsts.Upload", R"({"type":"zip","name":"log.zip","size":1234})",
            getAliyunSTSType(S("zip"), S("log.zip"), 1234, c, t)),
        ROW("User.Get.Wxpclogin", nullptr, loginGetWechatWebLoginInfoComplete(c, t)),
        // Settings
        ROW("Setting.Weixin.Close", R"({"version":"2.3.1.45","app":"zebcourse"})",
            enableWeiXinLoginCompleteBlock(c, t)),
        ROW("Setting.Voicelibrary.Category", R"({"parent":"0"})", getCategoryWithCompleteBlock(c, t)),
        ROW("Setting.Voicelibrary.Params", R"({"cateID":"5","version":"2.3.1.45"})",
            getParameters(S("5"), false, c, t)),
        ROW("Setting.Voicelibrary.Params", R"({"cateID":"5","lang":"en","version":"2.3.1.45"})",
            getParameters(S("5"), true, c, t)),
        // Organisation and classroom
        ROW("Classroom.Get.Items", nullptr, classroomInfoGetItemsCompleteBlock(c, t)),
        ROW("Classroom.Post.Change", R"({"classroomID":"42"})", classroomPostChange(S("42"), c, t)),
        ROW("Classroom.Post.Create", R"({"title":"Org"})", corporationCreate(S("Org"), c, t)),
        ROW("Classroom.Reward.Get", R"({"roomID":"9","start":0,"limit":20})", getRewardList(S("9"), 0, 20, c, t)),
        ROW("Corporation.User.Link", R"({"corpTempToken":"ct"})", corporationBind(S("ct"), QString(), c, t)),
        ROW("Corporation.User.Link", R"({"corpTempToken":"ct","uID":"5"})", corporationBind(S("ct"), S("5"), c, t)),
        ROW("Course.Room.Create", R"({"title":"T","description":"D","phone":"138","code":"11"})",
            createCourseRoomWithTitle(S("T"), S("D"), S("138"), S("11"), c, t)),
        ROW("Course.Room.Info", R"({"classroomID":"42"})", getCourseRoomInfoWithClassroomID(S("42"), c, t)),
        ROW("Course.Room.Update", R"({"bgMediaId":"bg","oss":1})",
            updateCourseRoomWithTitle(QString(), QString(), S("bg"), S(""), c, t)),
        ROW("Course.Room.Update", R"({"title":"T","headMediaId":"h","oss":1,"description":"d"})",
            updateCourseRoomWithTitle(S("T"), S("h"), QString(), S("d"), c, t)),
        // Live room
        ROW("Live.Room.Post.Create", R"({"appType":"2"})", createRoomWithCompleteBlock(c, t)),
        ROW("Live.Room.Post.Start", R"({"roomID":"9","title":"T"})", startLiveWithRoomID(S("9"), S("T"), c, t)),
        ROW("Live.Room.Post.Close", R"({"roomID":"9"})", stopLiveWithRoomID(S("9"), c, t)),
        ROW("Live.Room.Put.Title", R"({"roomID":"9","title":"T"})", setRoomTitle(S("T"), S("9"), c, t)),
        ROW("Live.Room.Get.Streaminfo", R"({"roomID":"9"})", getLiveStreamInfo(S("9"), c, t)),
        ROW("Live.Room.Get.Stat", R"({"roomID":"9"})", getLiveStatWithRoomID(S("9"), c, t)),
        ROW("Live.Room.Get.Live", "{}", getLiveStatusWithCompleteBlock(c, t)),
        ROW("Channel.Get.Live", "{}", getLiveWithCompleteBlock(c, t)),
        ROW("Live.Room.Vendor.Items", "{}", getVendorItemsWithCompleteBlock(c, t)),
        ROW("Live.Room.Vendor.Publish", R"({"status":"1","vendorID":"v1","roomID":"9"})",
            publishLiveWithRoomID(S("9"), S("v1"), S("1"), c, t)),
        ROW("Live.Room.Vendor.Unbind", R"({"vendorID":"v1"})", vendorUnbind(S("v1"), c, t)),
        ROW("Live.Room.Post.Enter", R"({"roomID":"9"})", enterRoomWithRoomID(S("9"), c, t)),
        ROW("Live.Room.Post.Leave", R"({"roomID":""})", leaveLiveRoom(QString(), c, t)),
        ROW("Live.Room.Post.Forbid", R"({"roomID":"9","uID":"5"})", liveRoomForbid(S("9"), S("5"), c, t)),
        ROW("Live.Room.Get.Replay", R"({"roomID":"9","start":10,"limit":20})",
            getReplayCourseList(S("9"), 10, 20, c, t)),
        // Course lists and course information
        ROW("Course.Get.Coming", "{}", getCourseList(S("ignored"), c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20,"status":1,"order":"asc"})",
            getMyCourseWithStart(0, 20, c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20})", getMyCourseWithStart(0, 20, 0, c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20})", getMyCourseWithStart(0, 20, 4, c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20,"status":2})", getMyCourseWithStart(0, 20, 2, c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20,"status":3})", getMyCourseWithStart(0, 20, 3, c, t)),
        ROW("Course.Get.Coming", R"({"start":40,"limit":20,"status":1,"order":"asc"})",
            getMyCourseWithStart(40, 20, 1, c, t)),
        ROW("Course.Get.Coming",
            R"({"start":0,"limit":20,"classroomID":42,"uID":5,"status":1,"order":"asc","test":3})",
            getMyCourseWithStart(0, 20, 42, 5, true, 1, c, t)),
        ROW("Course.Get.Coming", R"({"start":0,"limit":20,"status":2,"test":0})",
            getMyCourseWithStart(0, 20, 0, 0, false, 2, c, t)),
        ROW("Course.Get.Items", R"({"classroomID":"42","start":0,"liveType":2,"limit":20,"draft":true})",
            courseGetItems(S("42"), 2, 0, 20, true, c, t)),
        ROW("Course.Get.Items", R"({"classroomID":"42","start":0,"liveType":2,"limit":20,"draft":false})",
            filterCourseWithClassroomID(S("42"), 2, 0, 20, false, 0, S(""), QDateTime(), kFrom, c, t)),
        ROW("Course.Get.Items",
            R"({"classroomID":"42","start":20,"liveType":2,"limit":20,"draft":false,"uID":5,"keyword":"math","toTime":"2024-01-02 03:04:05","fromTime":"2023-12-01 00:00:00"})",
            filterCourseWithClassroomID(S("42"), 2, 20, 20, false, 5, S("math"), kTo, kFrom, c, t)),
        ROW("Course.User.Mycourse", R"({"start":0,"limit":20})", myCourseWithStart(0, 20, c, t)),
        ROW("Course.User.Myfollow", R"({"roomID":"9","start":0,"limit":20})", getMyfollow(S("9"), 0, 20, c, t)),
        ROW("Course.User.Follow", R"({"roomID":"9","type":1})", courseFollow(S("9"), 1, c, t)),
        ROW("Course.User.Enroll", R"({"roomID":"9"})", courseEnroll(S("9"), c, t)),
        ROW("Course.Get.Info", R"({"roomID":""})", getCourseInfo(QString(), c, t)),
        ROW("Course.Get.Sharecard", R"({"roomID":"9"})", getCourseSharecard(S("9"), c, t)),
        ROW("Course.Get.Income", R"({"start":0,"limit":20})", getCourseIncome(0, 20, c, t)),
        ROW("Course.Get.Row", R"({"roomID":"9"})", getRoomCountRoomID(S("9"), c, t)),
        ROW("Course.Get.Wall", R"({"roomID":"9","start":0,"limit":300})", getWallMessageListRoomID(S("9"), c, t)),
        ROW("Course.Get.Comment", R"({"roomID":"9","start":0,"limit":20})",
            getDiscussMessageListRoomID(S("9"), 0, 20, c, t)),
        ROW("Course.Post.wall", R"({"content":"hi","roomID":"9","fileType":1,"issue":0,"duration":1})",
            livePostBarrage(S("hi"), S("9"), c, t)),
        ROW("Course.Post.wall", R"({"roomID":"9","content":"hi","fileID":"m1","oss":"1"})",
            coursePostWall(S("9"), S(""), S("hi"), S("m1"), QString(), c, t)),
        ROW("Course.Post.wall", R"({"roomID":"","commentID":"c1","photoID":"p"})",
            coursePostWall(QString(), S("c1"), QString(), S(""), S("p"), c, t)),
        ROW("Course.Wall.like", R"({"wallID":"w"})", courseWallLike(S("w"), c, t)),
        ROW("Course.Comment.Delete", R"({"roomID":"9","commentID":"c"})", courseCommentDelete(S("9"), S("c"), c, t)),
        ROW("Course.Get.Enrolist", R"({"roomID":"9","start":0,"limit":20})",
            getCourseEnrollList(S("9"), 0, 20, c, t)),
        ROW("Course.Enrolment.Column", R"({"roomID":9})", getCourseEnrolmentColumn(9, c, t)),
        ROW("Course.Get.Qr", R"({"path":"page/intro/index?roomID=9","width":280.5})",
            courseGetMiniPragmQrcodeWithRoomID(9, 280.5, c, t)),
        // Course control and co-teachers
        ROW("Course.Play.Live", R"({"roomID":"9","command":2})", coursePlayLive(S("9"), 2, c, t)),
        ROW("Course.Play.Progress", R"({"roomID":"9","value":30,"type":1})", coursePlayProgress(S("9"), 30, 1, c, t)),
        ROW("Course.Play.Ppt", R"({"roomID":"9","page":3})", coursePlayPpt(S("9"), 3, c, t)),
        ROW("Course.Post.Finish", R"({"roomID":""})", courseFinish(QString(), c, t)),
        ROW("Course.Teacher.Invite", R"({"roomID":"9"})", getCourseTeacherInvite(S("9"), c, t)),
        ROW("Course.Teacher.Changerole", R"({"roomID":"9","role":2,"teacherID":7})",
            changeCourseTeacherRole(S("9"), 2, 7, c, t)),
        ROW("Course.Teacher.Delete", R"({"roomID":"9","teacherID":7})", courseTeacherDelete(S("9"), 7, c, t)),
        ROW("Multiplayer.Classroom.Teachers", R"({"classroomID":"42","roomID":"9"})",
            getTeacherListOfClassroom(S("42"), S("9"), c, t)),
        ROW("Multiplayer.Course.Teachercontrol", R"({"roomID":"9","cmd":1})",
            multiPlayerTeacherControl({{QStringLiteral("roomID"), QStringLiteral("9")}, {QStringLiteral("cmd"), 1}},
                                      c, t)),
        ROW("Corporation.Employee.Add", R"({"phone":"138"})",
            requestWithCommand(S("Corporation.Employee.Add"), {{QStringLiteral("phone"), QStringLiteral("138")}}, c,
                               t)),
        // Creating, changing and deleting courses
        ROW("Course.Post.Create", R"({"title":"","courseType":2,"coursePrice":9.9,"startTime":"2024-01-02 03:04"})",
            createCourseWithTitle(QString(), 2, 9.9, S("2024-01-02 03:04"), c, t)),
        ROW("Course.Post.Create",
            R"({"title":"T","courseType":1,"coursePrice":0,"startTime":"s","enrollTableEnable":1,"enrollcols":[1]})",
            createCourseWithTitle(S("T"), 1, 0, S("s"), QVariantList{1}, c, t)),
        ROW("Course.Post.Create",
            R"({"title":"T","courseType":1,"draft":true,"coursePrice":5.5,"startTime":"s","enrollTableEnable":1,"liveType":2,"startTimeEnable":0,"seriesType":0,"seriesID":0,"saleEnable":0,"salePercent":0,"cover":true,"imgIntro":"img","videoID":1,"classroomID":42,"whiteboardDataID":3,"whiteboardMp3ID":4})",
            createCourseWithTitle(S("T"), 5.5, S("s"), std::nullopt, S("img"), QString(), 1, 42, 3, 4, c, t)),
        ROW("Course.Post.Create",
            R"({"title":"T","courseType":1,"draft":true,"coursePrice":0,"startTime":"s","enrollTableEnable":1,"enrollcols":[],"liveType":2,"startTimeEnable":0,"seriesType":0,"seriesID":0,"saleEnable":0,"salePercent":0,"cover":false,"intro":"i","videoID":0,"classroomID":42,"whiteboardDataID":0,"whiteboardMp3ID":0})",
            createCourseWithTitle(S("T"), 0, S("s"), QVariantList(), QString(), S("i"), 0, 42, 0, 0, c, t)),
        ROW("Course.Post.Create",
            R"({"title":"T","courseType":1,"liveType":2,"enrollTableEnable":0,"startTimeEnable":0,"seriesType":0,"seriesID":0,"saleEnable":0,"salePercent":0,"publishStatus":2,"videoConvert":0})",
            createCourseWithInfo({{QStringLiteral("title"), QStringLiteral("T")},
                                  {QStringLiteral("liveType"), 1},
                                  {QStringLiteral("publishStatus"), 1}},
                                 c, t)),
        ROW("Course.Post.Create",
            R"({"liveType":1,"title":"T","startTime":"@NOW@","startTimeEnable":false,"courseType":1,"coursePrice":0,"enrollTableEnable":false,"enrollcols":[],"test":false,"solva_open":false})",
            createLiveCourseWithTitle(S("T"), 0, 1, 9.9, 0, QString(), QString(), QString(), QString(), QString(), false,
                                      false, c, t)),
        ROW("Course.Post.Create",
            R"({"liveType":1,"title":"T","startTime":"@START@","startTimeEnable":true,"courseType":2,"coursePrice":9.9,"enrollTableEnable":true,"enrollcols":[@NAME@,{"coltype":1,"id":1,"itype":1,"name":"手机号","verify":true}],"cover":"http://c","teacher":"A","teacher2":"B","teacherIntro":"AI","intro":"CI","test":true,"solva_open":true})",
            createLiveCourseWithTitle(S("T"), kStart, 2, 9.9, 1, S("http://c"), S("A"), S("B"), S("AI"), S("CI"), true,
                                      true, c, t)),
        ROW("Course.Post.Update",
            R"({"roomID":"77","liveType":1,"title":"T","startTime":"@NOW@","startTimeEnable":false,"courseType":2,"coursePrice":9.9,"enrollTableEnable":true,"enrollcols":[@NAME@,{"coltype":1,"id":1,"itype":1,"name":"手机号","verify":false}],"test":false,"solva_open":true})",
            updateLiveCourseWithRoomID(77, S("T"), 0, 2, 9.9, 2, S(""), QString(), QString(), QString(), QString(),
                                       false, true, c, t)),
        ROW("Course.Post.Update", R"({"roomID":"9","title":"T","updatetime":@UPD@})",
            coursePostUpdate(S("9"), S("T"), -1, 3.5, S(""), S(""), S(""), S(""), S(""), c, t)),
        ROW("Course.Post.Update",
            R"({"roomID":"9","courseType":2,"coursePrice":9.9,"startTime":"s","teacher":"A","teacherIntro":"AI","intro":"I","coverMediaId":"cv","oss":1,"updatetime":@UPD@})",
            coursePostUpdate(S("9"), S(""), 2, 9.9, S("s"), S("A"), S("AI"), S("I"), S("cv"), c, t)),
        ROW("Course.Post.Update",
            R"({"roomID":"9","title":"T","courseType":1,"coursePrice":0,"enrollcols":[],"enrollTableEnable":1})",
            coursePostUpdate(S("9"), S("T"), 1, 0, QString(), QString(), QString(), QString(), S(""), 1,
                             QVariantList(), c, t)),
        ROW("Course.Post.Update", R"({"roomID":"9","coverMediaId":"cv","oss":1})",
            coursePostUpdate(S("9"), S("cv"), c, t)),
        ROW("Course.Post.Update", R"({"roomID":"9","whiteboardMp3ID":"mp3","whiteboardDataID":"wb","duration":12.5})",
            coursePostUpdateSubmit(S("9"), S("mp3"), S("wb"), 12.5, c, t)),
        ROW("Course.Post.Update", R"({"coverMediaId":55,"roomID":9,"oss":1})", updateLiveCourse(9, 55, c, t)),
        ROW("Course.Post.Delete", R"({"roomID":"9"})", coursePostDelete(S("9"), c, t)),
        // Course materials
        ROW("Course.Material.Items", R"({"roomID":"9"})", getCourseMaterialItems(S("9"), c, t)),
        ROW("Course.Whiteboard.Material.Items", R"({"roomID":"9","courseID":"c1","start":0,"limit":50})",
            getCourseMaterialItems(S("9"), S("c1"), c, t)),
        ROW("Course.Whiteboard.Material.Add", R"({"roomID":"9","fileID":"f","title":"T"})",
            uploadCourseMeterialItems(S("9"), S("f"), S("T"), c, t)),
        ROW("Course.Whiteboard.Material.Add", R"({"roomID":"9","fileID":"f","title":"T","images":"[\"a\"]"})",
            uploadCourseMeterialItems(S("9"), S("f"), S("T"), S("[\"a\"]"), c, t)),
        ROW("Course.Whiteboard.Material.Delete", R"({"id":12})", deleteCourseMeterialItemsWithID(12, c, t)),
        // Replays and billing
        ROW("Course.Replay.Courselist", R"({"start":0,"limit":20})", getAllReplayCourseList(0, 20, c, t)),
        ROW("Course.Replay.Videolist", R"({"roomID":"9","start":0,"limit":20})",
            getReplayVideoList(S("9"), 0, 20, c, t)),
        ROW("Course.Replay.Delete", R"({"id":"r1"})", deleteCourseReplayWithReplayID(S("r1"), c, t)),
        ROW("Course.Replay.Title", R"({"id":"r1","title":"T"})", updateCourseTitleWithReplayID(S("r1"), S("T"), c, t)),
        ROW("Course.Replay.Cover", R"({"id":"r1","fileID":"f","oss":1})",
            updateCourseCoverWithReplayID(S("r1"), S("f"), c, t)),
        ROW("Musician.Replay.Get.Itemlist", R"({"uID":"5","start":0,"limit":20})",
            getMusicianReplayList(S("5"), 0, 20, c, t)),
        ROW("Musician.Replay.Post.Delete", R"({"id":"r1"})", deleteReplayWithReplayID(S("r1"), c, t)),
        ROW("Musician.Replay.Post.View", R"({"id":"r1"})", viewReplayWithReplayID(S("r1"), c, t)),
        ROW("Course.Billing.Start", R"({"roomID":9,"type":"live"})",
            courseBillingStartWithRoomID(9, ZebBillingType::live, c, t)),
        ROW("Course.Billing.Start", R"({"roomID":9})",
            courseBillingStartWithRoomID(9, static_cast<ZebBillingType>(3), c, t)),
        ROW("Course.Billing.Stop", R"({"roomID":9,"type":"vod"})",
            courseBillingStopWithRoomID(9, ZebBillingType::vod, c, t)),
    };
    return table;
}

class ApiCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        mgr.setGlobalUUID(QStringLiteral("device-1"));
        mgr.setAppVersion(QStringLiteral("2.3.1"));
        mgr.setAppBuildVersion(QStringLiteral("45"));
        mgr.close(); // a connection left by an earlier test must not count as open
        ASSERT_TRUE(connectTo(mgr, service));
        ZNAPIHelper::setClock([] { return kNow; });
    }
    void TearDown() override
    {
        ZNAPIHelper::setClock({});
        ZNWebSocketMgr::standard().close();
    }

    FakeCourseService service;
};

} // namespace

TEST_F(ApiCatalogue, EveryBuilderSendsItsCommandWithTheExactValues)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.call);
        service.clearRecords();
        bool completed = false;
        row.send([&](const ZNRequestItem &, bool success, const QVariantMap &) { completed = success; },
                 [](const ZNRequestItem &) {});
        ASSERT_TRUE(TestEnv::waitFor([&] { return completed; })) << "no answer reached the completion";
        const QList<FakeCourseService::Request> sent = service.requests();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().command, QString::fromLatin1(row.command));
        if (!row.v) {
            EXPECT_FALSE(sent.first().envelope.contains(QStringLiteral("v"))) << sent.first().text.toStdString();
            continue;
        }
        const QJsonValue v = sent.first().envelope.value(QStringLiteral("v"));
        ASSERT_TRUE(v.isObject()) << sent.first().text.toStdString();
        const QJsonObject expected = parse(placeholders(QString::fromUtf8(row.v)));
        EXPECT_TRUE(v.toObject() == expected)
            << "sent:     " << QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString()
            << "\nexpected: " << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString();
    }

    // Neither the password, its digest nor a token ever reaches the log.
    ZNFileLog::standard().synchronizeFile();
    const QDir logs(ZNFileLog::standard().logDirPath());
    for (const QString &name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        for (const char *secret : {"secret", "5ebe2294ecd0e0f08eab7690d2a6ee69", "tok-1"})
            EXPECT_FALSE(content.contains(secret)) << name.toStdString() << " holds " << secret;
    }
}

TEST_F(ApiCatalogue, QrCodeOfRoomZeroEndsThroughItsTimeOutOnALaterTurn)
{
    service.clearRecords();
    int timeouts = 0;
    bool completed = false;
    ZNAPIHelper::courseGetMiniPragmQrcodeWithRoomID(
        0, 100, [&](const ZNRequestItem &, bool, const QVariantMap &) { completed = true; },
        [&](const ZNRequestItem &item) {
            ++timeouts;
            EXPECT_TRUE(item.command().isEmpty());
        });
    EXPECT_EQ(timeouts, 0) << "the caller's own call must not end in its time-out";
    ASSERT_TRUE(TestEnv::waitFor([&] { return timeouts == 1; }));

    // A request sent afterwards is answered, and the room-0 call never reached the service.
    bool nextDone = false;
    ZNAPIHelper::getLiveStatusWithCompleteBlock([&](const ZNRequestItem &, bool, const QVariantMap &) { nextDone = true; },
                                                [](const ZNRequestItem &) {});
    ASSERT_TRUE(TestEnv::waitFor([&] { return nextDone; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Qr")), 0);
    EXPECT_FALSE(completed);
    EXPECT_EQ(timeouts, 1);
}

TEST(CommonTools, TextAndTimeHelpers)
{
    EXPECT_EQ(ZNCommonTools::md5HexDigest(QStringLiteral("secret")), QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69"));
    EXPECT_EQ(ZNCommonTools::md5HexDigest(QStringLiteral("密码")), QStringLiteral("a8105204604a0b11e916f3879aae3b0b"));
    EXPECT_EQ(ZNCommonTools::getMMSSFromSS(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(ZNCommonTools::getMMSSFromSS(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ZNCommonTools::getMMSSFromSS(360000), QStringLiteral("100:00:00"));

    EXPECT_EQ(ZNCommonTools::formatString(QString()), QStringLiteral(""));
    EXPECT_FALSE(ZNCommonTools::formatString(QString()).isNull());
    EXPECT_EQ(ZNCommonTools::formatString(QVariant::fromValue(nullptr)), QStringLiteral(""));
    EXPECT_TRUE(ZNCommonTools::isEmptyString(QVariant()));
    EXPECT_TRUE(ZNCommonTools::isEmptyString(QString(QStringLiteral(""))));
    EXPECT_FALSE(ZNCommonTools::isEmptyString(QStringLiteral(" ")));

    EXPECT_TRUE(ZNCommonTools::isString(QStringLiteral("v01.2"), QStringLiteral("v1.02")));
    EXPECT_FALSE(ZNCommonTools::isString(QStringLiteral("v1.2"), QStringLiteral("v1.20")));
    EXPECT_FALSE(ZNCommonTools::isString(QStringLiteral("a1"), QStringLiteral("a1b")));

    const QDateTime now(QDate(2024, 3, 10), QTime(0, 30));
    const qint64 today = QDateTime(QDate(2024, 3, 10), QTime(0, 5)).toSecsSinceEpoch();
    const qint64 yesterday = QDateTime(QDate(2024, 3, 9), QTime(23, 59)).toSecsSinceEpoch();
    const qint64 older = QDateTime(QDate(2024, 3, 8), QTime(12, 1)).toSecsSinceEpoch();
    EXPECT_EQ(ZNCommonTools::getMessageTime(today, now), QStringLiteral("00:05"));
    EXPECT_EQ(ZNCommonTools::getMessageTime(yesterday, now), QStringLiteral("昨天 23:59"));
    EXPECT_EQ(ZNCommonTools::getMessageTime(older, now), QStringLiteral("2024-03-08 12:01"));
    EXPECT_EQ(ZNCommonTools::getTimeString(QDateTime(QDate(2024, 12, 30), QTime(8, 0)).toSecsSinceEpoch()),
              QStringLiteral("2024-12-30 08:00:00"))
        << "calendar year, also in the week that already belongs to the next year";

    const auto json = ZNCommonTools::DataTOjsonString(QVariantMap{{QStringLiteral("a"), 1}});
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(json->toUtf8()).object().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_FALSE(ZNCommonTools::DataTOjsonString(QVariant(42)).has_value());
}
