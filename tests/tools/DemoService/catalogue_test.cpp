// Every command of the catalogue that the application sends (and the account, co-teacher and
// replay commands its screens are meant to send), built by the application's own builders,
// sent over its own connection to the stand-in service program, and each answer read with
// the model the application reads it with: the stand-in answers all of them with data of
// the shape the application expects.

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "DemoServiceProgram.h"
#include "TestEnv.h"

#include "Live/LiveStatInfo.h"
#include "Replays/ReplayInfoArray.h"
#include "Main/Students/StudentResult.h"
#include "APIHelper/ZNAPIHelper.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Live/Barrage/ZebBarrageModels.h"
#include "UserInfo/ZebClassroomInfo.h"
#include "Course/ZebCourseModel.h"
#include "Live/ZebMiniProgramQrcode.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Shell/Upload/ZebUploadFileInfo.h"
#include "Shell/Upload/ZebUploadLogFileInfo.h"
#include "UserInfo/ZebUserInfoModel.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Send = std::function<void(ZNAPIHelper::CompleteBlock, ZNAPIHelper::TimeoutBlock)>;

// A room of each kind in the demo's first classroom.
const QString kUpcomingTestRoom = QStringLiteral("5010101");
// Rooms are kept as text, the way enterRoomWithRoomID() takes them, and turned into numbers where
// a model's roomID is compared, as 5010201 for this one. The live-room rows work on this room, the
// replay and billing rows on kEndedRoom.
const QString kRunningRoom = QStringLiteral("5010201");
const QString kEndedRoom = QStringLiteral("5010301");

// What came back for one request. v is the "v" object of the message, with its payload under
// "data" and, beside it, values such as "ret", "err" and "total". list() and map() give an empty
// container when data is missing. answered stays false when no answer came, which is different
// from an answer with success false.
struct Answer {
    bool answered = false;
    bool success = false;
    QVariantMap v;
    QVariant data() const { return v.value(QStringLiteral("data")); }
    QVariantList list() const { return data().toList(); }
    QVariantMap map() const { return data().toMap(); }
};

// Sends one request and waits for its end, turning the two callbacks into a plain return value.
// The wait is over as soon as the answer or the time-out callback has run; after a time-out the
// returned Answer still has answered false.
Answer ask(const Send &send)
{
    // Both results are shared with the callbacks, so one that runs after ask() has returned still
    // writes into live memory, which a reference to a local would not give.
    auto answer = std::make_shared<Answer>();
    auto timedOut = std::make_shared<bool>(false);
    send(
        [answer](const ZNRequestItem &, bool success, const QVariantMap &message) {
            answer->answered = true;
            answer->success = success;
            answer->v = message.value(QStringLiteral("v")).toMap();
        },
        [timedOut](const ZNRequestItem &) { *timedOut = true; });
    TestEnv::waitFor([&] { return answer->answered || *timedOut; });
    return *answer;
}

// Makes a Send for a command given by name. The command and the values are copied into the lambda,
// so the Send can run after the caller's arguments are gone.
Send generic(const QString &command, const QVariantMap &values)
{
    return [command, values](ZNAPIHelper::CompleteBlock done, ZNAPIHelper::TimeoutBlock late) {
        ZNAPIHelper::requestWithCommand(command, values, std::move(done), std::move(late));
    };
}

// Reads each entry of a list with T::fromJson(), keeping the order. An entry that is no object
// becomes an empty one and is still read, so the result has as many items as the list: a size
// check counts entries, and the fields need checks of their own.
template <class T>
QList<T> models(const QVariantList &list)
{
    QList<T> out;
    for (const QVariant &item : list)
        out.append(T::fromJson(QJsonObject::fromVariantMap(item.toMap())));
    return out;
}

QJsonObject json(const QVariantMap &map)
{
    return QJsonObject::fromVariantMap(map);
}

// Gives each test a service program of its own and joins the application's connection manager to
// it. GoogleTest makes a new fixture object for every test, so a test that renames, deletes or
// finishes things leaves the next one with a newly started program.
class DemoCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so no command is sent to a
        // service that is not there; TearDown() still runs. program.printed() puts the program's
        // own output into the failure.
        ASSERT_TRUE(program.start()) << qPrintable(program.printed());
        // The replays are listed once the demo video is made.
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral("Demo replay video served at")), nullptr,
                                        nullptr, 120000))
            << qPrintable(program.printed());
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        // The manager comes from standard() and is not part of the fixture, so it may still hold a
        // connection from an earlier test; that one is closed before the manager turns to this
        // program's address.
        mgr.close();
        ASSERT_TRUE(WebSocketTestKit::connectToUrl(mgr, program.url()));
    }
    void TearDown() override { ZNWebSocketMgr::standard().close(); }

    DemoServiceProgram program;
};

// Runs a table of commands one after another, as one long session. Row::send builds the request,
// ask() waits for the answer and Row::check reads it with the application's model. Rows are not
// independent: some use ids or a token that earlier checks stored, others look for the effect of
// an earlier row, so moving or removing one can break those below it. A row with an empty check
// asks only for a successful answer.
TEST_F(DemoCatalogue, EveryCommandIsAnsweredInTheShapeTheApplicationReads)
{
    const QString phone = program.phone();
    const QString password = program.password();
    // Filled by checks and read by later rows through reference captures: token by the first
    // login, createdRoom by Course.Post.Create, demoMaterial by the material list and replay by
    // the video list. While the table is being built they are still empty or 0, so a row must read
    // them when it is sent.
    QString token;
    QString employeeID;
    quint64 demoMaterial = 0;
    qint64 createdRoom = 0;
    qint64 replay = 0;

    // One step of the session. send is called once, just before the request goes out; check gets
    // the answer only when it was a success.
    struct Row {
        QString name; // the command, and which use of it
        std::function<Send()> send; // made when the row runs, from what earlier rows learned
        std::function<void(const Answer &)> check;
    };
    // The lambdas hold references to the locals above, so the table must not outlive this test
    // body. The password change stands near the end, after the row that logs in with
    // program.password().
    const QList<Row> rows{
        // ---- Account ----
        {"User.Post.Login with the password",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::loginWithMobilePassword(phone, password, d, t); }); },
         [&](const Answer &a) {
             const auto user = ZebUserInfoModel::fromJson(json(a.map()));
             EXPECT_EQ(user.uID, QStringLiteral("10001"));
             EXPECT_EQ(user.phone, phone);
             EXPECT_FALSE(user.token.isEmpty());
             EXPECT_FALSE(user.nick.isEmpty());
             EXPECT_EQ(user.classroom, QStringLiteral("501"));
             token = user.token;
         }},
        {"User.Post.Login with an SMS code",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::loginWithMobileCode(phone, QStringLiteral("123456"), d, t); }); },
         [&](const Answer &a) { EXPECT_EQ(ZebUserInfoModel::fromJson(json(a.map())).uID, QStringLiteral("10001")); }},
        {"User.Post.Session",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::loginWithSession(QStringLiteral("10001"), token, d, t); }); },
         [&](const Answer &a) { EXPECT_EQ(ZebUserInfoModel::fromJson(json(a.map())).token, token); }},
        {"User.Post.Pauth for sign-in",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::getVerificationCodeWithType(1, phone, d, t); }); },
         [](const Answer &) {}},
        {"User.Post.Pauth for a new number",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::getNewPhoneCodeWithPhoneNumber(QStringLiteral("13900000009"), d, t); }); },
         [](const Answer &) {}},
        {"User.Post.Phone proving the old number",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::validateOldPhoneNumber(phone, QStringLiteral("123456"), d, t); }); },
         [](const Answer &a) { EXPECT_FALSE(a.map().value(QStringLiteral("token")).toString().isEmpty()); }},
        {"User.Post.Cnick",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::changeNickName(QStringLiteral("王老师"), d, t); }); },
         [](const Answer &) {}},
        {"User.Post.Gender",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::changeGender(2, d, t); }); },
         [](const Answer &) {}},
        {"User.Post.Session shows the changes",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::loginWithSession(QStringLiteral("10001"), token, d, t); }); },
         [](const Answer &a) {
             // Signing in again fetches the user afresh, so this sees whether the service kept
             // what the Cnick and Gender rows sent and did not merely answer them. The gender sent
             // as 2 must come back as 2.
             const auto user = ZebUserInfoModel::fromJson(json(a.map()));
             EXPECT_EQ(user.nick, QStringLiteral("王老师"));
             EXPECT_EQ(user.gender, 2u);
         }},
        {"User.Post.Report",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::reportWithType(QStringLiteral("1"), QStringLiteral("试用意见"), d, t); }); },
         [](const Answer &) {}},
        // ---- Classrooms and courses ----
        {"Classroom.Get.Items",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::classroomInfoGetItemsCompleteBlock(d, t); }); },
         [](const Answer &a) {
             const auto rooms = models<ZebClassroomInfo>(a.list());
             // An ASSERT in a check returns from that lambda only: it guards first() below, and
             // the loop then goes on to the next row.
             ASSERT_EQ(rooms.size(), 2);
             EXPECT_EQ(rooms.first().title, QStringLiteral("演示课堂"));
         }},
        {"Classroom.Post.Change",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::classroomPostChange(QStringLiteral("501"), d, t); }); },
         [](const Answer &) {}},
        {"Course.Room.Info",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseRoomInfoWithClassroomID(QStringLiteral("501"), d, t); }); },
         [](const Answer &a) { EXPECT_EQ(ZebClassroomInfo::fromJson(json(a.map())).title, QStringLiteral("演示课堂")); }},
        {"Course.Get.Coming, running courses",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getMyCourseWithStart(1, 30, 501, 10001, true, 2, d, t); }); },
         [](const Answer &a) {
             const auto courses = models<ZebCourseModel>(a.list());
             // The number is that of the demo's own data, so this fails when a running course is
             // added to it or taken away. Status 2 is what this row calls running; a course reads
             // 3 after Course.Post.Finish.
             ASSERT_EQ(courses.size(), 6);
             for (const ZebCourseModel &c : courses) {
                 EXPECT_EQ(c.status, 2u);
                 EXPECT_FALSE(c.title.isEmpty());
                 EXPECT_TRUE(c.coverUrl.startsWith(QLatin1String("http://127.0.0.1:"))) << qPrintable(c.coverUrl);
             }
         }},
        {"Course.Get.Items, recorded courses",
         [&] {
             return Send([](auto d, auto t) {
                 ZNAPIHelper::filterCourseWithClassroomID(QStringLiteral("501"), 2, 1, 30, false, 0, QString(), {}, {}, d, t);
             });
         },
         [](const Answer &a) { EXPECT_FALSE(models<ZebCourseModel>(a.list()).isEmpty()); }},
        {"Course.Get.Info",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseInfo(kUpcomingTestRoom, d, t); }); },
         [](const Answer &a) {
             const auto course = ZebCourseModel::fromJson(json(a.map()));
             // The room is sent as the text 5010101 and read as a number, hence the conversion.
             // The same room is finished further down, so a row that needs it unfinished has to
             // stand before that one.
             EXPECT_EQ(course.roomID, kUpcomingTestRoom.toLongLong());
             EXPECT_TRUE(course.test);
             EXPECT_GT(course.liveDuration, 0); // a test course with part of its time used
         }},
        {"Course.Get.Row",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getRoomCountRoomID(kRunningRoom, d, t); }); },
         [](const Answer &a) { EXPECT_EQ(ZebCourseModel::fromJson(json(a.map())).roomID, kRunningRoom.toLongLong()); }},
        {"Course.Enrolment.Column",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseEnrolmentColumn(kRunningRoom.toLongLong(), d, t); }); },
         [](const Answer &a) { EXPECT_EQ(a.data().typeId(), QMetaType::QVariantList); }},
        {"User.Get.Upload, a cover form",
         [&] { return generic(QStringLiteral("User.Get.Upload"), {{QStringLiteral("type"), QStringLiteral("jpg")}}); },
         [](const Answer &a) {
             // These lines ask only whether the fields are there, not what they hold; one absent
             // field out of the six is enough to fail the first.
             const auto form = ZebUploadFileInfo::fromJson(json(a.map()));
             EXPECT_TRUE(form.accessid && form.dir && form.host && form.name && form.policy && form.signature);
             EXPECT_TRUE(form.fileID);
         }},
        {"Course.Post.Create, a live course",
         [&] {
             return Send([](auto d, auto t) {
                 ZNAPIHelper::createLiveCourseWithTitle(QStringLiteral("新课"), 0, 1, 0, 1, QString(), QStringLiteral("王老师"),
                                                        QString(), QString(), QStringLiteral("简介"), false, false, d, t);
             });
         },
         [&](const Answer &a) {
             const auto course = ZebCourseModel::fromJson(json(a.map()));
             EXPECT_GT(course.roomID, 0);
             EXPECT_EQ(course.title, QStringLiteral("新课"));
             // The service picks this id, so the rows that edit the course and read it again can
             // only take it from here. When the creation gets an error answer, they run with 0.
             createdRoom = course.roomID;
         }},
        {"Course.Post.Update, an edit",
         [&] {
             // The check of this row is empty; whether the edit took effect shows in the next row,
             // which fetches the course and expects the new title.
             return Send([&](auto d, auto t) {
                 ZNAPIHelper::updateLiveCourseWithRoomID(createdRoom, QStringLiteral("新课（改）"), 0, 1, 0, 2, QString(),
                                                         QString(), QString(), QString(), QString(), false, false, d, t);
             });
         },
         [](const Answer &) {}},
        {"Course.Get.Info of the edited course",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::getCourseInfo(QString::number(createdRoom), d, t); }); },
         [](const Answer &a) { EXPECT_EQ(ZebCourseModel::fromJson(json(a.map())).title, QStringLiteral("新课（改）")); }},
        // ---- Live room ----
        {"Live.Room.Post.Enter",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::enterRoomWithRoomID(kRunningRoom, d, t); }); },
         [](const Answer &) {}},
        {"Course.Play.Live, start",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::coursePlayLive(kRunningRoom, 1, d, t); }); },
         [](const Answer &) {}},
        {"Course.Play.Live, pause",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::coursePlayLive(kRunningRoom, 2, d, t); }); },
         [](const Answer &) {}},
        {"Live.Room.Get.Stat",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getLiveStatWithRoomID(kRunningRoom, d, t); }); },
         [](const Answer &a) {
             const LiveStatInfo stat = LiveStatInfo::fromMap(a.map());
             EXPECT_GT(stat.viewCnt, 0);
             EXPECT_GT(stat.enrolmentCnt, 0);
         }},
        {"Course.Get.Qr",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::courseGetMiniPragmQrcodeWithRoomID(kRunningRoom.toULongLong(), 280, d, t); }); },
         [](const Answer &a) { EXPECT_TRUE(decodeQrcodeData(a.data().toString()).has_value()); }},
        {"Course.Get.Wall",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getWallMessageListRoomID(kRunningRoom, d, t); }); },
         [](const Answer &a) {
             // The whole v object is passed and not a.map(), because BarrageArray has a data list
             // of its own to fill. StudentResult and ReplayInfoArray below are fed the same way.
             const BarrageArray wall = BarrageArray::fromJson(json(a.v));
             ASSERT_FALSE(wall.data.isEmpty());
             EXPECT_EQ(wall.data.first().roomID, kRunningRoom.toLongLong());
             EXPECT_FALSE(wall.data.first().nick.isEmpty());
             EXPECT_TRUE(wall.data.first().content.has_value());
         }},
        {"Course.Post.wall",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::livePostBarrage(QStringLiteral("大家好"), kRunningRoom, d, t); }); },
         [](const Answer &) {}},
        {"Course.Get.Enrolist",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseEnrollList(kRunningRoom, 0, 10, d, t); }); },
         [](const Answer &a) {
             const StudentResult students = StudentResult::fromJson(json(a.v));
             EXPECT_FALSE(students.data.list.isEmpty());
             // The answer may carry only a part of the students, so the total can be larger than
             // the list but not smaller.
             EXPECT_GE(students.total, students.data.list.size());
         }},
        {"Multiplayer.Course.Teachers",
         [&] {
             return generic(QStringLiteral("Multiplayer.Course.Teachers"),
                            {{QStringLiteral("roomID"), kRunningRoom.toLongLong()}, {QStringLiteral("start"), 1},
                             {QStringLiteral("limit"), 50}});
         },
         [](const Answer &a) {
             const auto teachers = models<ZebPlayerTeacher>(a.list());
             // The order is checked too: the creator 10001 comes first and 10002 second. uID is
             // optional, and a missing one compares unequal to a number, so it fails the line
             // without being dereferenced.
             ASSERT_EQ(teachers.size(), 2);
             EXPECT_EQ(teachers.at(0).uID, 10001);
             EXPECT_EQ(teachers.at(0).role, ZebPlayerTeacherRole::creater);
             EXPECT_EQ(teachers.at(1).uID, 10002);
             EXPECT_TRUE(teachers.at(1).userpic.has_value());
         }},
        {"Multiplayer.Classroom.Teachers",
         [&] {
             return generic(QStringLiteral("Multiplayer.Classroom.Teachers"),
                            {{QStringLiteral("classroomID"), 501}, {QStringLiteral("start"), 1}, {QStringLiteral("limit"), 50}});
         },
         [](const Answer &a) { EXPECT_GE(models<ZebPlayerTeacher>(a.list()).size(), 3); }},
        {"Corporation.Employee.Add",
         [&] {
             return generic(QStringLiteral("Corporation.Employee.Add"),
                            {{QStringLiteral("classroomID"), QStringLiteral("501")},
                             {QStringLiteral("mobile"), QStringLiteral("13700000001")},
                             {QStringLiteral("name"), QStringLiteral("赵老师")}});
         },
         [&](const Answer &a) {
             const auto teacher = ZebPlayerTeacher::fromJson(json(a.map()));
             // uID is dereferenced below, and doing so on an empty optional is undefined, so the
             // check has to stop here without one.
             ASSERT_TRUE(teacher.uID.has_value());
             EXPECT_EQ(teacher.nick, QStringLiteral("赵老师"));
             employeeID = QString::number(*teacher.uID);
         }},
        {"Multiplayer.Course.Teachercontrol, an invitation",
         [&] {
             return Send([](auto d, auto t) {
                 ZNAPIHelper::multiPlayerTeacherControl({{QStringLiteral("roomID"), kRunningRoom.toLongLong()},
                                                         {QStringLiteral("act"), 1},
                                                         {QStringLiteral("uID"), QStringLiteral("10002")}},
                                                        d, t);
             });
         },
         [](const Answer &) {}},
        {"Course.Teacher.Invite",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseTeacherInvite(kRunningRoom, d, t); }); },
         [](const Answer &) {}},
        {"Course.Teacher.Changerole, the co-teacher hosts",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::changeCourseTeacherRole(kRunningRoom, 7, 10002, d, t); }); },
         [](const Answer &) {}},
        {"Course.Teacher.Delete",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::courseTeacherDelete(kEndedRoom, 10002, d, t); }); },
         [](const Answer &) {}},
        {"Multiplayer.Course.Teachers after the changes",
         [&] {
             return generic(QStringLiteral("Multiplayer.Course.Teachers"),
                            {{QStringLiteral("roomID"), kRunningRoom.toLongLong()}, {QStringLiteral("start"), 1},
                             {QStringLiteral("limit"), 50}});
         },
         [](const Answer &a) {
             const auto teachers = models<ZebPlayerTeacher>(a.list());
             // Still two: the delete row took 10002 out of kEndedRoom, not out of this room. The
             // role row sent 7 for that teacher here, and the model must now read the role as
             // host.
             ASSERT_EQ(teachers.size(), 2);
             EXPECT_EQ(teachers.at(1).role, ZebPlayerTeacherRole::host);
         }},
        {"Live.Room.Post.Leave",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::leaveLiveRoom(kRunningRoom, d, t); }); },
         [](const Answer &) {}},
        // ---- Materials and uploads ----
        {"Course.Whiteboard.Material.Items",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getCourseMaterialItems(QStringLiteral("0"), QStringLiteral("0"), d, t); }); },
         [&](const Answer &a) {
             // first() needs a list that is not empty. The entry is handed over without json(),
             // because fromDictionary() takes the variant map itself.
             ASSERT_FALSE(a.list().isEmpty());
             const ZebWhiteBoardResource material = ZebWhiteBoardResource::fromDictionary(a.list().first().toMap());
             EXPECT_EQ(material.getResourceType(), ZebResourceType::pdf);
             EXPECT_EQ(material.images().size(), 2);
             EXPECT_FALSE(material.images().first().fileUrl().isEmpty());
             EXPECT_GT(material.id(), 0u);
             // Kept for Course.Whiteboard.Material.Delete, which is sent this very id, so a row
             // that needs the material has to stand before that one.
             demoMaterial = material.id();
         }},
        {"User.Aliyunsts.Upload",
         [&] {
             return generic(QStringLiteral("User.Aliyunsts.Upload"),
                            {{QStringLiteral("type"), QStringLiteral("pdf")}, {QStringLiteral("name"), QStringLiteral("10001_MAC_讲义")}});
         },
         [](const Answer &a) {
             const auto target = ZebUploadLogFileInfo::fromJson(json(a.map()));
             // bucket, endpoint, path and fileUrl are asked only whether they are present, while
             // fileID is a plain string that must hold something.
             EXPECT_TRUE(target.bucket && target.endpoint && target.path && target.fileUrl);
             EXPECT_FALSE(target.fileID.isEmpty());
             ASSERT_TRUE(target.sts.has_value());
             EXPECT_TRUE(target.sts->AccessKeyId && target.sts->AccessKeySecret && target.sts->SecurityToken
                         && target.sts->Expiration);
         }},
        {"User.Aliyunsts.Uploadlog",
         [&] {
             return generic(QStringLiteral("User.Aliyunsts.Uploadlog"),
                            {{QStringLiteral("type"), QStringLiteral("zip")}, {QStringLiteral("name"), QStringLiteral("10001_MAC_2026-01-01")}});
         },
         [](const Answer &a) { EXPECT_TRUE(ZebUploadLogFileInfo::fromJson(json(a.map())).fileUrl.has_value()); }},
        {"Course.Whiteboard.Material.Delete",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::deleteCourseMeterialItemsWithID(demoMaterial, d, t); }); },
         [](const Answer &) {}},
        // ---- Replays and billing ----
        {"Course.Replay.Videolist",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getReplayVideoList(kEndedRoom, 1, 20, d, t); }); },
         [&](const Answer &a) {
             const ReplayInfoArray replays = ReplayInfoArray::fromJson(json(a.v));
             // The list and the total beside it in v must agree on three, the number the later
             // video list row counts down from.
             ASSERT_EQ(replays.data.size(), 3);
             EXPECT_EQ(a.v.value(QStringLiteral("total")).toInt(), 3);
             for (const ReplayInfo &r : replays.data) {
                 EXPECT_FALSE(r.replayUrl.isEmpty());
                 EXPECT_GT(r.duration, 0);
                 EXPECT_GT(r.addtime, 0);
             }
             // The last replay is the one renamed, and the delete row takes replay - 1, so the id
             // just below it must belong to another replay. With ids 1, 2 and 3, say, 3 gets the
             // new title and 2 is deleted.
             replay = replays.data.last().id;
         }},
        {"Course.Replay.Title",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::updateCourseTitleWithReplayID(QString::number(replay), QStringLiteral("复习"), d, t); }); },
         [](const Answer &) {}},
        {"Course.Replay.Delete",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::deleteCourseReplayWithReplayID(QString::number(replay - 1), d, t); }); },
         [](const Answer &) {}},
        {"Course.Replay.Videolist after renaming one and deleting another",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getReplayVideoList(kEndedRoom, 1, 20, d, t); }); },
         [&](const Answer &a) {
             const ReplayInfoArray replays = ReplayInfoArray::fromJson(json(a.v));
             // One of three is gone. The last replay must carry the new title, which shows that
             // the deletion hit another one and that the title was kept.
             ASSERT_EQ(replays.data.size(), 2);
             EXPECT_EQ(replays.data.last().title, QStringLiteral("复习"));
         }},
        {"Course.Billing.Start",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::courseBillingStartWithRoomID(kEndedRoom.toLongLong(), ZebBillingType::vod, d, t); }); },
         [](const Answer &) {}},
        {"Course.Billing.Stop",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::courseBillingStopWithRoomID(kEndedRoom.toLongLong(), ZebBillingType::vod, d, t); }); },
         [](const Answer &) {}},
        // ---- Ending a course ----
        {"Course.Post.Finish",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::courseFinish(kUpcomingTestRoom, d, t); }); },
         [](const Answer &) {}},
        {"Course.Get.Row of the finished course",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::getRoomCountRoomID(kUpcomingTestRoom, d, t); }); },
         [](const Answer &a) { EXPECT_EQ(ZebCourseModel::fromJson(json(a.map())).status, 3u); }},
        // ---- Password, registration and sign-out ----
        {"User.Post.Cpwd with the old password",
         [&] {
             // Hashes a password to 32 lower-case hex digits, since
             // changePasswordWithOldPasswordHash() is given hashes here, whereas
             // loginWithMobilePassword() in the next row gets the new password as plain text.
             const auto md5 = [](const QString &p) {
                 return QString::fromLatin1(QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Md5).toHex());
             };
             // Captured by copy, because md5 is a local of the outer lambda and is gone by the
             // time ask() runs this Send.
             return Send([=](auto d, auto t) {
                 ZNAPIHelper::changePasswordWithOldPasswordHash(md5(password), md5(QStringLiteral("new-secret")), d, t);
             });
         },
         [](const Answer &) {}},
        {"User.Post.Login with the new password",
         [&] { return Send([&](auto d, auto t) { ZNAPIHelper::loginWithMobilePassword(phone, QStringLiteral("new-secret"), d, t); }); },
         [](const Answer &a) { EXPECT_EQ(ZebUserInfoModel::fromJson(json(a.map())).uID, QStringLiteral("10001")); }},
        {"User.Post.Register",
         [&] {
             return Send([](auto d, auto t) {
                 ZNAPIHelper::registerWithPhoneNum(QStringLiteral("13900000001"), QStringLiteral("123456"), QStringLiteral("新老师"),
                                                   QStringLiteral("0123456789abcdef0123456789abcdef"), d, t);
             });
         },
         [](const Answer &a) { EXPECT_EQ(ZebUserInfoModel::fromJson(json(a.map())).phone, QStringLiteral("13900000001")); }},
        {"User.Post.Logoutother",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::logoutOtherDeviceWithCompleteBlock(d, t); }); },
         [](const Answer &) {}},
        {"User.Post.Logout",
         [&] { return Send([](auto d, auto t) { ZNAPIHelper::logoutWithCompleteBlock(d, t); }); },
         [](const Answer &) {}},
    };

    // Each row is finished before the next one is built, since row.send() may need what an earlier
    // check stored.
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.name));
        const Answer answer = ask(row.send());
        // Without an answer the whole test ends here, unlike after an ASSERT inside a check.
        ASSERT_TRUE(answer.answered) << "no answer";
        // An error answer fails the row and prints its ret and err, but the loop goes on. The
        // check is left out then, as it reads the data of a successful answer.
        EXPECT_TRUE(answer.success) << "ret " << answer.v.value(QStringLiteral("ret")).toInt() << ": "
                                    << qPrintable(answer.v.value(QStringLiteral("err")).toString());
        if (answer.success)
            row.check(answer);
    }
}

// The commands the stand-in leaves unanswered are those its help names, and they get an
// error answer, not silence.
TEST_F(DemoCatalogue, CommandsTheApplicationNeverSendsGetAnErrorAnswer)
{
    // The list comes from the program's own help text and not from a copy here, so it follows the
    // program when the help changes. This is a second, short run beside the service that the
    // fixture started.
    QProcess help;
    help.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-fake-service"), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(20000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // The help text is cut in two at this phrase: what stands before it is searched for answered
    // commands, what follows it for unanswered ones. indexOf() gives -1 when the wording has
    // changed, and the ASSERT below then shows the whole text.
    const qsizetype split = text.indexOf(QStringLiteral("never sends these"));
    ASSERT_GT(split, 0) << qPrintable(text);
    // Takes the text from that phrase up to the first blank line, breaks it at white space and
    // keeps the words that begin with a capital, further word characters and a dot.
    // Live.Room.Post.Forbid stays; never, sends and these are dropped.
    const QStringList unanswered = text.mid(split).section(QStringLiteral("\n\n"), 0, 0).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^[A-Z]\\w+\\.")));
    // An empty list would let the loop below pass without asking anything. The command expected
    // next shows that whole names, with all their dots, came out of the text.
    ASSERT_FALSE(unanswered.isEmpty());
    EXPECT_TRUE(unanswered.contains(QStringLiteral("Live.Room.Post.Forbid")));
    for (const QString &command : unanswered) {
        SCOPED_TRACE(qPrintable(command));
        // The command goes out without values. Silence ends the test; a success, or an error with
        // no text in err, fails it.
        const Answer answer = ask(generic(command, {}));
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.success);
        EXPECT_FALSE(answer.v.value(QStringLiteral("err")).toString().isEmpty());
        // The added space keeps a longer name from matching: Live.Room.Post.Forbid is not found in
        // a word such as Live.Room.Post.Forbidden. Searching only up to split leaves out the
        // paragraph the names came from.
        EXPECT_FALSE(text.left(split).contains(command + QLatin1Char(' '))) << "also listed as answered";
    }
}

} // namespace
