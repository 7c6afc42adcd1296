// What a teacher does against the stand-in service program (as scripts/run.sh starts it),
// through the application's own screens and live session: a PDF added as a material becomes
// pages; a barrage line comes back to the live window and stays in the room's history; the
// room's presence moves the discussion count; the co-teacher invited answers; a test course
// whose time is used up is ended.

#include "../../ZebNetwork/WebSocketTestKit.h"
#include "../../app/Materials/PdfTestKit.h"
#include "DemoServiceProgram.h"
#include "TestEnv.h"

#include "Kit/AlertQueue.h"
#include "Live/DisplaySleepInhibitor.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Course/ZNCourseManager.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Live/Barrage/ZebBarrageModels.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Materials/ZebCourseResourceManager.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Materials/ZebResourceEditCollectionItem.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Materials/ZebResourseAddViewController.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebTextView.h"
#include "Kit/ZebToastView.h"

#include <QDBusConnection>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const qint64 kRunningRoom = 5010201;
const qint64 kUsedUpTestRoom = 5020101; // the second classroom's test course

// One reply as the tests see it. If no reply comes in time, both flags stay false, so checking
// success alone covers a timeout as well as a refusal.
struct Answer {
    bool answered = false;
    bool success = false;
    QVariantMap v;
};

// Turns a callback-style request into a blocking one: send receives the completion callback, and
// events run until it has fired or the wait gives up.
template <class SendFn>
Answer ask(SendFn send)
{
    // Shared with the callback by value, so a reply that arrives after the wait has given up still
    // writes to live memory rather than to a finished stack frame.
    auto answer = std::make_shared<Answer>();
    send([answer](const ZNRequestItem &, bool success, const QVariantMap &message) {
        answer->answered = true;
        answer->success = success;
        answer->v = message.value(QStringLiteral("v")).toMap();
    });
    TestEnv::waitFor([&] { return answer->answered; });
    return *answer;
}

// Fetches a URL and blocks for the result. A network error yields an empty body, which callers
// notice because it decodes to a null image and has no PDF signature.
QByteArray download(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    TestEnv::waitFor([&] { return reply->isFinished(); });
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    // The body is already copied out, and the reply has to go before the local manager that is its
    // parent.
    delete reply;
    return body;
}

// googletest builds a new fixture for each test, so the service program, window and session belong
// to one test. The socket manager, current user, alert queue and upload manager are shared by the
// whole process, so TearDown has to put them back.
class DemoFlows : public ::testing::Test
{
protected:
    // Order matters: the storage address is known only once the program has printed it, and
    // signing in follows the connection. A failed assertion here skips the test body but still
    // runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(program.start()) << qPrintable(program.printed());
        QString domain;
        // The captured group includes the colon, so a printed value of :9000 is exported as
        // ":9000".
        ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral("ORVALIS_OBJECT_STORAGE_DOMAIN=(:\\d+)")), &domain));
        qputenv("ORVALIS_OBJECT_STORAGE_DOMAIN", domain.toUtf8());
        ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
        // The manager is shared, so a connection left from before is dropped before it is pointed
        // at this test's program.
        mgr.close();
        ASSERT_TRUE(WebSocketTestKit::connectToUrl(mgr, program.url()));
        const Answer signIn = ask([&](auto done) {
            ZNAPIHelper::loginWithMobilePassword(program.phone(), program.password(), done, {});
        });
        ASSERT_TRUE(signIn.success);
        // Makes the signed-in teacher the current user before a test opens a course.
        auto user = std::make_shared<ZebUserInfoModel>(
            ZebUserInfoModel::fromJson(QJsonObject::fromVariantMap(signIn.v.value(QStringLiteral("data")).toMap())));
        ZNUserInfoMgr::getInstance().setUserInfo(user);
    }

    // Also runs after a SetUp that stopped halfway, so it must cope with a missing session, window
    // or alert. The live session goes first, while the socket and the current user are still
    // there.
    void TearDown() override
    {
        closeLive();
        if (QMessageBox *alert = AlertQueue::shared().currentAlert())
            alert->close();
        // Uploads belong to the shared manager and would otherwise carry over into the next test.
        for (const auto &task : ZebResourceUploadManager::shared().tasks())
            ZebResourceUploadManager::shared().removeTask(task.get());
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        qunsetenv("ORVALIS_OBJECT_STORAGE_DOMAIN");
    }

    // Asks the service afresh on each call, so a second call shows a changed status. EXPECT is
    // used because ASSERT cannot return from a function that has a result.
    ZebCourseModelPtr demoCourse(qint64 roomID)
    {
        const Answer info = ask([&](auto done) { ZNAPIHelper::getCourseInfo(QString::number(roomID), done, {}); });
        EXPECT_TRUE(info.success);
        return std::make_shared<ZebCourseModel>(
            ZebCourseModel::fromJson(QJsonObject::fromVariantMap(info.v.value(QStringLiteral("data")).toMap())));
    }

    // Opens the course's live window as the main window does, without going live.
    void openLive(const ZebCourseModelPtr &course)
    {
        window = new ZebCoursePublishWindow;
        screen = new ZebCoursePublishViewController;
        window->setCentralWidget(screen);
        window->resize(1280, 800);
        ZebCourseLiveObject::Dependencies deps;
        // Stands in for the machine's sound hardware, so the session does not depend on real
        // devices.
        deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
        // No connection is registered under this name, so the inhibitor gets a disconnected bus
        // and leaves the desktop's power settings alone.
        deps.inhibitor = std::make_unique<DisplaySleepInhibitor>(QDBusConnection(QStringLiteral("no-bus")));
        session = ZebCourseLiveObject::create(screen, course, std::move(deps));
        window->show();
        // Ready means the view is built and both teachers, the host and the co-teacher, are
        // listed.
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->isViewLoaded() && session->teacherCtrl()->teachers().size() == 2; }));
    }

    // Takes the session down while its screen still exists, then the window, which owns the screen
    // as its central widget. The session is null if no live window was opened, and may already be
    // removed when the course was ended by the service.
    void closeLive()
    {
        if (session)
            session->removeFromMemory();
        if (window) {
            window->close();
            delete window;
        }
        session.reset();
    }

    // Returns null while the teacher is not listed, so wait conditions test the result before
    // using it.
    std::shared_ptr<ZebPlayerTeacher> teacher(qint64 uID) const
    {
        for (const auto &t : session->teacherCtrl()->teachers()) {
            if (t->uID == uID)
                return t;
        }
        return nullptr;
    }

    DemoServiceProgram program;
    // Guarded pointers, which turn null if the application deletes the widgets itself.
    QPointer<ZebCoursePublishWindow> window;
    QPointer<ZebCoursePublishViewController> screen;
    std::shared_ptr<ZebCourseLiveObject> session;
};

TEST_F(DemoFlows, APdfAddedAsAMaterialBecomesItsPages)
{
    const ZebCourseModelPtr course = demoCourse(kRunningRoom);
    ZebCourseResourceManager resources(*course);
    QWidget host;
    host.resize(900, 700);
    host.show();
    // The sheet deletes itself when finished; the guarded pointer turning null is how the test
    // sees that.
    QPointer<ZebResourseAddViewController> sheet = new ZebResourseAddViewController(&host);
    sheet->setResourceManager(&resources);
    sheet->present();
    // The library holds the demo's two-page PDF.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !sheet->isLoading() && sheet->rows().size() == 1; }));
    EXPECT_EQ(sheet->rows().first()->titleLabel()->text(), QStringLiteral("演示讲义.pdf"));

    const QString path = TestEnv::dataDir() + QStringLiteral("/两页讲义.pdf");
    // Different colours on the two pages let the check below tell them apart and confirm their
    // order.
    ASSERT_TRUE(PdfTestKit::writePdf(path, {{QSizeF(400, 300), Qt::blue, Qt::green}, {QSizeF(400, 300), Qt::red, Qt::yellow}}));
    QTest::mouseClick(sheet->uploadPdfButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->fileDialog() && sheet->fileDialog()->isVisible(); }));
    sheet->fileDialog()->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog *>(sheet->fileDialog())->accept();

    // Uploaded to the stand-in's object store, registered, and listed first.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            // The new row must also be selectable, since a click on a disabled radio button would
            // do nothing.
            return !sheet->isLoading() && sheet->rows().size() == 2
                   && sheet->rows().first()->titleLabel()->text() == QStringLiteral("两页讲义.pdf")
                   && sheet->rows().first()->radioButton()->isEnabled();
        },
        60000));
    // Holds shared pointers, so the material outlives the sheet that reported it.
    QList<std::shared_ptr<ZebWhiteBoardResource>> added;
    QObject::connect(sheet, &ZebResourseAddViewController::resourceAdded, &host, [&](const auto &r) { added.append(r); });
    QTest::mouseClick(sheet->rows().first()->radioButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return sheet.isNull(); }));
    ASSERT_EQ(added.size(), 1);

    // Its pages are the pictures the application made of the PDF's pages, served back.
    const ZebWhiteBoardResource &material = *added.first();
    EXPECT_EQ(material.getResourceType(), ZebResourceType::pdf);
    ASSERT_EQ(material.images().size(), 2);
    const QList<QColor> left{Qt::blue, Qt::red};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QImage page = QImage::fromData(download(QUrl(material.images().at(i).fileUrl())));
        ASSERT_FALSE(page.isNull());
        EXPECT_GT(page.width(), page.height());
        // An eighth of the way across is well inside the left half: in an 800 by 600 picture this
        // is the point (100, 300).
        const QColor sample = page.pixelColor(page.width() / 8, page.height() / 2);
        // The limit leaves room for small colour shifts from rendering and encoding: red off by 10
        // and blue by 20 gives 30 and passes. Swapped pages would give 255 + 255 = 510.
        EXPECT_LT(std::abs(sample.red() - left.at(i).red()) + std::abs(sample.blue() - left.at(i).blue()), 60)
            << qPrintable(sample.name());
    }
    EXPECT_TRUE(download(QUrl(material.fileUrl())).startsWith("%PDF"));
}

TEST_F(DemoFlows, TheRoomMovesTheDiscussionCountAndTheTeachersLineComesBack)
{
    openLive(demoCourse(kRunningRoom));
    // The teacher, the co-teacher, then students come in.
    ZebActionButton *people = screen->peopleOnlineButton();
    // Reads the number out of the button's text: "讨论区(3人)" gives 3, the two teachers and at least
    // one student. Text of another shape counts as not ready.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("讨论区\\((\\d+)人\\)")).match(people->text());
            return m.hasMatch() && m.captured(1).toInt() >= 3;
        },
        30000))
        << qPrintable(people->text());
    EXPECT_TRUE(TestEnv::waitFor([&] { return teacher(10002) && session->teacherCtrl()->isOnline(teacher(10002)); }));

    ZebBarrageView *barrage = screen->barrageView();
    // Waits for the history first, so that the row count is not taken from a list still loading.
    ASSERT_TRUE(TestEnv::waitFor([&] { return barrage->listModel()->isLoaded(); }));
    const int before = barrage->listModel()->rowCount();
    EXPECT_GE(before, 2) << "the room's history";
    barrage->textView()->setFocus();
    QTest::keyClicks(barrage->textView(), QStringLiteral("Good evening, class"));
    QTest::mouseClick(barrage->sendButton(), Qt::LeftButton);
    // Looks at the model anew on each call, so it can serve as a wait condition. No rows, or a
    // line without content, gives an empty string.
    const auto lastLine = [&]() -> QString {
        const int rows = barrage->listModel()->rowCount();
        const Barrage *line = rows > 0 ? barrage->listModel()->barrageAt(rows - 1) : nullptr;
        return line && line->content ? *line->content : QString();
    };
    // The course is not yet live, so the students' lines do not push this one from the end.
    ASSERT_TRUE(TestEnv::waitFor([&] { return lastLine() == QStringLiteral("Good evening, class"); })) << qPrintable(lastLine());
    // Points into the model, so it is used before events run again and the list can grow.
    const Barrage *mine = barrage->listModel()->barrageAt(barrage->listModel()->rowCount() - 1);
    EXPECT_EQ(mine->uID, 10001);
    EXPECT_EQ(mine->roomID, kRunningRoom);

    // While the course is live, the demo's students write too.
    ASSERT_TRUE(ask([](auto done) { ZNAPIHelper::coursePlayLive(QString::number(kRunningRoom), 1, done, {}); }).success);
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            // Either student's line will do, provided it has text.
            const Barrage *line = barrage->listModel()->barrageAt(barrage->listModel()->rowCount() - 1);
            return line && (line->uID == 20001 || line->uID == 20002) && line->content && !line->content->isEmpty();
        },
        30000));

    // The room's history keeps it.
    const Answer history = ask([](auto done) { ZNAPIHelper::getWallMessageListRoomID(QString::number(kRunningRoom), done, {}); });
    const BarrageArray wall = BarrageArray::fromJson(QJsonObject::fromVariantMap(history.v));
    // Searches the whole list rather than its end, because student lines have followed by now.
    const bool kept = std::any_of(wall.data.cbegin(), wall.data.cend(), [](const Barrage &b) {
        return b.uID == 10001 && b.content.value_or(QString()) == QStringLiteral("Good evening, class");
    });
    EXPECT_TRUE(kept);
}

TEST_F(DemoFlows, TheInvitedCoTeacherAnswers)
{
    openLive(demoCourse(kRunningRoom));
    // The invitation waits until its receiver is online to answer it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return teacher(10002) && session->teacherCtrl()->isOnline(teacher(10002)); }, 30000));
    ASSERT_TRUE(session->teacherCtrl()->isHost());
    session->teacherCtrl()->sendAct(ZebLiveInviteAct::invite, teacher(10002));
    // Checked before events run again, so no answer can have been handled yet.
    EXPECT_EQ(session->teacherCtrl()->actStatus(teacher(10002)), ZebPlayerTeacherActStatus::none) << "set by the invitation's answer only";

    // The co-teacher declines; the host is told.
    ASSERT_TRUE(TestEnv::waitFor(
        [] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }, 20000));
    QMessageBox *alert = AlertQueue::shared().currentAlert();
    // The three parts are joined, so the check holds whether the heading is in the window title or
    // in the main text.
    EXPECT_EQ(alert->windowTitle() + alert->text() + alert->informativeText(),
              QStringLiteral("拒绝邀请") + QStringLiteral("演示助教拒绝了你的上台邀请。"))
        << qPrintable(alert->windowTitle() + QLatin1Char('|') + alert->text() + QLatin1Char('|') + alert->informativeText());
    EXPECT_EQ(session->teacherCtrl()->actStatus(teacher(10002)), ZebPlayerTeacherActStatus::none);
    alert->close();
}

TEST_F(DemoFlows, ATestCoursePastItsLimitIsFinished)
{
    resetShowPriceForTesting();
    const ZebCourseModelPtr course = demoCourse(kUsedUpTestRoom);
    ASSERT_TRUE(course->test);
    // In seconds: 15 × 60 = 900, the 15 minutes named in the alert below.
    ASSERT_GE(course->liveDuration, 900);
    // Listed before the window opens, so that the ending has a cached entry to update.
    ZNCourseManager::getInstance().addLiveCourse(course);
    openLive(course);

    // The service ends it; the window closes with the reason once the teacher has read it.
    ASSERT_TRUE(TestEnv::waitFor(
        [] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }, 20000));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播"));
    // The session is removed after this click, so the test must answer the alert before waiting
    // for that.
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));

    // The course is listed as ended, here and by the service.
    const ZebCourseModelPtr cached = ZNCourseManager::getInstance().getLiveCourseWithRoomID(kUsedUpTestRoom);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->status, 3u);
    // A fresh request, so this checks the service's own record and not the cached model.
    EXPECT_EQ(demoCourse(kUsedUpTestRoom)->status, 3u);
    // The course manager outlives the test, so the entry is taken out again.
    ZNCourseManager::getInstance().deleteLiveCourse(cached);
}

} // namespace
