// The demo service program's course authoring, driven as the application drives it: a new
// live course is listed, its cover goes up through the real uploader to the program's own
// cover storage, and the listed course then carries the cover, which the storage serves.
#include "../../ZebNetwork/WebSocketTestKit.h"
#include "DemoServiceProgram.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Authoring/ZebFileUploader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Outcome of one call. Both closures set done, but a time-out leaves success false and message
// empty, so done without success means either a refusal or silence.
struct Answer {
    bool done = false;
    bool success = false;
    QVariantMap message;
    // If "v" or "data" is missing this is an invalid QVariant, which callers read as 0, an empty
    // string or an empty list.
    QVariant data() const { return message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data")); }
};

// Runs one catalogue call and waits for its answer.
Answer ask(const std::function<void(ZNAPIHelper::CompleteBlock, ZNAPIHelper::TimeoutBlock)> &call)
{
    // Both closures hold a share of the answer, so one that runs after the wait below has given up
    // still writes to live memory.
    auto answer = std::make_shared<Answer>();
    call([answer](const ZNRequestItem &, bool success, const QVariantMap &message) {
             answer->done = true;
             answer->success = success;
             answer->message = message;
         },
         [answer](const ZNRequestItem &) { answer->done = true; });
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. If the wait runs out, the caller gets an answer with success still false.
    EXPECT_TRUE(TestEnv::waitFor([&] { return answer->done; }));
    return *answer;
}

Answer command(const QString &name, const QVariantMap &values)
{
    // The generic lambda only passes on the two closures that ask() supplies. Capturing by
    // reference is enough, since ask() calls it before returning.
    return ask([&](auto complete, auto timeout) { ZNAPIHelper::requestWithCommand(name, values, complete, timeout); });
}

// Fetches the list anew on each call, so a test sees the state after its latest change. A course
// that is not found gives an empty map, whose values read as empty or 0.
QVariantMap comingCourse(qint64 roomID)
{
    // One request with a limit of 30 is made and no further page is fetched, so a course beyond
    // those entries counts as not listed.
    const Answer listed = command(QStringLiteral("Course.Get.Coming"),
                                  {{QStringLiteral("status"), 1}, {QStringLiteral("classroomID"), QStringLiteral("501")},
                                   {QStringLiteral("start"), 1}, {QStringLiteral("limit"), 30}});
    for (const QVariant &course : listed.data().toList()) {
        if (course.toMap().value(QStringLiteral("roomID")).toLongLong() == roomID)
            return course.toMap();
    }
    return {};
}

// Each test gets its own running program, while the socket manager is shared by the whole process
// and has to be pointed at that program every time.
class DemoAuthoringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start()) << qPrintable(service.printed());
        // The program prints the address of its cover storage, port included. The captured group
        // ends up in storage and is later compared with the uploaded cover's address.
        ASSERT_TRUE(service.waitForLine(QRegularExpression(QStringLiteral("Course covers stored at (http://127\\.0\\.0\\.1:\\d+)")),
                                        &storage))
            << qPrintable(service.printed());

        auto &mgr = ZNWebSocketMgr::standard();
        // Any connection left from an earlier test is dropped first. Timings and address are set
        // before the network is reported reachable, so the connection awaited below is made with
        // the new values.
        mgr.close();
        mgr.setTimings(WebSocketTestKit::fastTimings());
        mgr.setApiServerUrl(service.url());
        mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    }
    void TearDown() override
    {
        // The client disconnects before the program is stopped, so the shared manager does not
        // carry an open connection into the next test.
        ZNWebSocketMgr::standard().close();
        EXPECT_TRUE(service.stop());
    }

    DemoServiceProgram service;
    QString storage;
};

} // namespace

TEST_F(DemoAuthoringTest, NewCourseIsListedAndGetsItsUploadedCover)
{
    // 86400 seconds are one day, which puts the start in the future.
    const quint64 tomorrow = quint64(QDateTime::currentSecsSinceEpoch() + 86400);
    const Answer created = ask([&](auto complete, auto timeout) {
        ZNAPIHelper::createLiveCourseWithTitle(QStringLiteral("光的折射"), tomorrow, 1, 0, 1, QString(), QString(),
                                               QStringLiteral("10002"), QStringLiteral("物理老师"),
                                               QStringLiteral("一节课"), false, true, complete, timeout);
    });
    ASSERT_TRUE(created.success) << qPrintable(created.message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString());
    // Missing data would read as 0, which the next check stops before the id is used in further
    // calls.
    const qint64 roomID = created.data().toMap().value(QStringLiteral("roomID")).toLongLong();
    ASSERT_GT(roomID, 0);

    QVariantMap listed = comingCourse(roomID);
    EXPECT_EQ(listed.value(QStringLiteral("title")).toString(), QStringLiteral("光的折射"));
    EXPECT_EQ(listed.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(listed.value(QStringLiteral("startTimeEnable")).toInt(), 1);
    // An unlisted course would also show no cover here. The title check above rules that out.
    EXPECT_TRUE(listed.value(QStringLiteral("coverUrl")).toString().isEmpty());

    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    // The encoded bytes are kept because the download at the end is compared with them byte for
    // byte. Comparing pixels with the picture would not work, as JPEG is lossy.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPG"));

    QString url;
    QString fileId;
    int failures = 0;
    // The uploader is a temporary that is gone at the end of this statement, so the upload has to
    // carry on without it. The closures write to locals of this test, which the wait below keeps
    // in scope.
    ZebFileUploader().uploadImage(
        jpeg,
        [&](bool ok, const QString &address, const QString &id) {
            EXPECT_TRUE(ok);
            url = address;
            fileId = id;
        },
        [&] { ++failures; });
    // Waiting for either result lets a failed upload end the wait at once instead of using up the
    // time limit.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !url.isEmpty() || failures > 0; }));
    ASSERT_EQ(failures, 0);
    EXPECT_TRUE(url.startsWith(storage + QStringLiteral("/cover/"))) << qPrintable(url);

    // The cover is registered only once it is stored; a file id never handed out is refused.
    EXPECT_FALSE(ask([&](auto complete, auto timeout) {
                     ZNAPIHelper::updateLiveCourse(roomID, fileId.toLongLong() + 1000, complete, timeout);
                 }).success);
    EXPECT_TRUE(ask([&](auto complete, auto timeout) {
                    ZNAPIHelper::updateLiveCourse(roomID, fileId.toLongLong(), complete, timeout);
                }).success);
    // The cover must show both in the single course's details and in the list, since these are
    // separate commands.
    const Answer info = command(QStringLiteral("Course.Get.Info"), {{QStringLiteral("roomID"), QString::number(roomID)}});
    EXPECT_EQ(info.data().toMap().value(QStringLiteral("coverUrl")).toString(), url);
    EXPECT_EQ(comingCourse(roomID).value(QStringLiteral("coverUrl")).toString(), url);

    QNetworkAccessManager network;
    // A proxy configured on the machine must not get between the test and the local storage.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    ASSERT_TRUE(TestEnv::waitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->readAll(), jpeg);
    reply->deleteLater();
}

TEST_F(DemoAuthoringTest, EditsChangeTheListedCourseAndBadFormsAreRefused)
{
    const quint64 tomorrow = quint64(QDateTime::currentSecsSinceEpoch() + 86400);
    const Answer created = ask([&](auto complete, auto timeout) {
        ZNAPIHelper::createLiveCourseWithTitle(QStringLiteral("旧名"), tomorrow, 1, 0, 3, QString(), QString(),
                                               QString(), QString(), QString(), true, false, complete, timeout);
    });
    const qint64 roomID = created.data().toMap().value(QStringLiteral("roomID")).toLongLong();
    ASSERT_GT(roomID, 0);
    const Answer edited = ask([&](auto complete, auto timeout) {
        // Changes the title, the type from 1 to 2, the price from 0 to 12.5 and the start time to
        // 0, so the checks below cannot pass on the values given at creation.
        ZNAPIHelper::updateLiveCourseWithRoomID(roomID, QStringLiteral("新名"), 0, 2, 12.5, 3, QString(), QString(),
                                                QString(), QString(), QString(), true, false, complete, timeout);
    });
    EXPECT_TRUE(edited.success);
    const QVariantMap listed = comingCourse(roomID);
    EXPECT_EQ(listed.value(QStringLiteral("title")).toString(), QStringLiteral("新名"));
    EXPECT_EQ(listed.value(QStringLiteral("courseType")).toInt(), 2);
    EXPECT_DOUBLE_EQ(listed.value(QStringLiteral("coursePrice")).toDouble(), 12.5);
    // The last two flags of the edit were true and false, and they come back as test set and
    // startTimeEnable 0. The first test creates with false and true and reads startTimeEnable 1.
    EXPECT_EQ(listed.value(QStringLiteral("startTimeEnable")).toInt(), 0);
    EXPECT_TRUE(listed.value(QStringLiteral("test")).toBool());

    // Each row breaks one rule. Type 1 with price 0 is accepted in the tests above, so the first
    // row fails for its name. Type 2 went through with 12.5, so the second fails for its price.
    const struct {
        const char *what;
        QString title;
        quint64 chargeType;
        double price;
    } refused[] = {
        {"empty name", QString(), 1, 0},
        {"charged without price", QStringLiteral("收费课"), 2, 0},
        {"unknown charge type", QStringLiteral("怪课"), 7, 0},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        const Answer answer = ask([&](auto complete, auto timeout) {
            ZNAPIHelper::createLiveCourseWithTitle(c.title, 0, c.chargeType, c.price, 3, QString(), QString(), QString(),
                                                   QString(), QString(), false, false, complete, timeout);
        });
        EXPECT_FALSE(answer.success);
        // A time-out would also leave success false, but with an empty message. Asking for an
        // error text shows that the program really answered with a refusal.
        EXPECT_FALSE(answer.message.value(QStringLiteral("v")).toMap().value(QStringLiteral("err")).toString().isEmpty());
    }
}
