/*
 * Tests the student sheet of a course from the card that opens it down to the texts of a row. A
 * fake service answers the list requests by their start and limit, the panel turns the answers
 * into rows and decides from the total whether to ask again, and answerHandled tells the tests
 * when an answer has been worked in. Further tests feed StudentListModel and StudentResult with
 * JSON directly, without a service, and the last one runs the panel against the demo service
 * program.
 */
#include "../Shell/ShellTestKit.h"

#include "DemoServiceProgram.h"
#include "HttpFixture.h"
#include "Main/Students/StudentListModel.h"
#include "Main/Students/StudentResult.h"
#include "TestImages.h"
#include "Shell/ZebCourseSheets.h"
#include "Kit/ZebImageLoader.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Main/Students/ZebStudentPanel.h"
#include "Kit/ZebToastView.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

using namespace ShellTestKit;

namespace {

const QString kList = QStringLiteral("Course.Get.Enrolist");

// Builds student n with values that can be computed back from n. Student 1 has uID "3001", phone
// 13800000001 (n padded to four digits), 61 seconds live, shown as 00:01:01, and 3600 seconds of
// replay, shown as 01:00:00. One duration is sent as a number and the other as text, so both forms
// are read whenever these students are used.
QJsonObject studentJson(int n, const QString &userpic = QString())
{
    return QJsonObject{{QStringLiteral("uID"), QString::number(3000 + n)},
                       {QStringLiteral("nick"), QStringLiteral("学员%1").arg(n)},
                       {QStringLiteral("name"), QStringLiteral("姓名%1").arg(n)},
                       {QStringLiteral("department"), QStringLiteral("三班")},
                       {QStringLiteral("phone"), QStringLiteral("1380000%1").arg(n, 4, 10, QLatin1Char('0'))},
                       {QStringLiteral("userpic"), userpic},
                       {QStringLiteral("liveViewDuration"), n * 61},
                       {QStringLiteral("vodViewDuration"), QString::number(n * 3600)}};
}

// Callers pass a room of their own where it matters, as the card test does to find 31 again in the
// request; elsewhere 77 will do.
ZebCourseModelPtr course(qint64 roomID = 77)
{
    return ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), roomID},
                                            {QStringLiteral("liveType"), 1},
                                            {QStringLiteral("status"), 2},
                                            {QStringLiteral("title"), QStringLiteral("物理课")}});
}

QJsonObject valuesOf(const FakeCourseService::Request &request)
{
    // A request without "v" gives an empty object, so the checks on its fields fail on their
    // values rather than crash.
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// The texts of a row as the table shows them, in column order.
QStringList rowTexts(const QAbstractItemModel *model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

QString nickOf(const QAbstractItemModel *model, int row)
{
    return model->index(row, StudentListModel::nick).data().toString();
}

// The avatar a row shows beside the nick; null when it shows none.
QImage avatarOf(const QAbstractItemModel *model, int row)
{
    // value<QImage>() gives a null image when the model returns nothing for the decoration, which
    // is how a row without an avatar is told from one still loading.
    return model->index(row, StudentListModel::nick).data(Qt::DecorationRole).value<QImage>();
}

// Whether a row's avatar is the picture of avatarPng() (blue at the top), not the grey
// circle shown while it loads.
bool showsPicture(const QImage &avatar)
{
    // The pixel sits in the middle, three rows from the top, above the white shapes of
    // avatarPng(). Its background has red 111 and blue 235 and passes; white fails on red, and a
    // grey, with red equal to blue, can never meet both limits. The null check comes first because
    // a null image has no pixels to read.
    return !avatar.isNull() && avatar.pixelColor(avatar.width() / 2, 3).blue() > 200 &&
           avatar.pixelColor(avatar.width() / 2, 3).red() < 150;
}

QByteArray avatarPng()
{
    QImage image(72, 72, QImage::Format_RGB32);
    image.fill(QColor(0x6F, 0x8E, 0xEB));
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    // The upper circle starts at row 14 of 72, which leaves the top edge blue for showsPicture().
    painter.drawEllipse(QRectF(22, 14, 28, 28));
    painter.drawEllipse(QRectF(10, 46, 52, 40));
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    return TestImages::encoded(image);
}

class StudentPanel : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        host.resize(1000, 720);
        host.show();
    }

    void TearDown() override
    {
        // A panel is a window of its own even with host as its parent, so it is found among the
        // top-level widgets. This removes those a test left open, for instance after a failed
        // assertion, before the service behind them goes away.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ZebStudentPanel *>(w))
                delete w;
        // installOpener() registers the panel in a shared place; clearing it keeps later tests
        // from opening panels through it.
        ZebCourseSheets::openers().students = {};
        ShellTest::TearDown();
    }

    // The service holds `students` and answers each request with `limit` of them from
    // `start` (at most `cap`) and the total (`total` as sent; none: the number held).
    void serveStudents(std::optional<QJsonValue> total = std::nullopt, qsizetype cap = -1)
    {
        // Reads `students` when a request arrives, so a test may change the list after registering
        // the handler. With 2500 students, start 2000 and limit 500 give the last 500; with 30
        // students, a cap of 15 and limit 30 only the first 15 are sent.
        service.setHandler(kList, [this, total, cap](const FakeCourseService::Request &request) {
            const qint64 start = valuesOf(request).value(QStringLiteral("start")).toVariant().toLongLong();
            const qint64 limit = valuesOf(request).value(QStringLiteral("limit")).toVariant().toLongLong();
            QJsonArray list;
            for (qsizetype i = start; i < students.size() && i < start + limit && (cap < 0 || i - start < cap); ++i)
                list.append(students.at(i));
            FakeCourseService::Answer answer;
            answer.data = QJsonObject{{QStringLiteral("list"), list},
                                      {QStringLiteral("course"), QJsonObject{{QStringLiteral("title"), QStringLiteral("物理课")},
                                                                             {QStringLiteral("enrolmentCnt"), students.size()}}}};
            // The total goes beside "data" and not into it, where StudentResult reads it. It is
            // kept as a raw JSON value so that a test can send text or a wrong number.
            answer.more.insert(QStringLiteral("total"), total ? *total : QJsonValue(students.size()));
            return std::optional(answer);
        });
    }

    void refuse()
    {
        // A non-zero ret marks the refusal, while "data" carries no list. The panel must go by
        // ret, or the answer would look like an empty class.
        FakeCourseService::Answer refused;
        refused.ret = 1;
        refused.err = QStringLiteral("服务繁忙");
        service.setHandler(kList, [refused](const FakeCourseService::Request &) { return std::optional(refused); });
    }

    static QList<ZebToastView *> toasts(QWidget *panel) { return panel->findChildren<ZebToastView *>(); }

    // The handler of serveStudents() reads this list through the fixture, so it has to stay in
    // place while requests can still come in.
    QList<QJsonValue> students;
    QWidget host;
};

// Follows the whole way of a user: the card opens the sheet, the rows and avatars load, the list
// is scrolled and the button closes it. Only students with an odd number get a picture address, so
// rows with and without an avatar alternate.
TEST_F(StudentPanel, TheCardOpensItAndTwentyFiveStudentsComeInTwoRequests)
{
    HttpFixture images;
    ASSERT_TRUE(images.listen());
    images.serve(QStringLiteral("/a.png"), HttpFixture::Response(200, avatarPng(), "image/png"));
    for (int n = 1; n <= 25; ++n)
        students << studentJson(n, n % 2 ? images.url(QStringLiteral("/a.png")).toString() : QString());
    serveStudents();
    ZebStudentPanel::installOpener();

    auto *card = new ZebMainCollectionItem(&host);
    card->setCourse(course(31));
    card->show();
    card->student();
    ZebStudentPanel *panel = nullptr;
    // The card does not hand back the panel it opens, so it is looked up among the top-level
    // widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ZebStudentPanel *>(w))
            panel = p;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);

    QList<int> rowsAfterAnswer;
    // Connected before the event loop runs again, so that the first answer is recorded too.
    QObject::connect(panel, &ZebStudentPanel::answerHandled, panel, [&] { rowsAfterAnswer << panel->numberOfItems(); });
    ASSERT_TRUE(TestEnv::waitFor([&] { return rowsAfterAnswer.size() == 2; }));
    // The first answer brings 10 rows and a total of 25, so the panel asks again from 0 with limit
    // 25. The second answer replaces the rows; appending them would give 35.
    EXPECT_EQ(rowsAfterAnswer, (QList<int>{10, 25}));
    const auto requests = service.requests(kList);
    ASSERT_EQ(requests.size(), 2);
    for (const auto &[request, limit] : {std::pair{requests.at(0), 10}, std::pair{requests.at(1), 25}}) {
        const QJsonObject v = valuesOf(request);
        EXPECT_EQ(v.value(QStringLiteral("roomID")), QJsonValue(QStringLiteral("31")));
        // The default of -1 makes a missing "start" fail, which would otherwise read as the
        // expected 0.
        EXPECT_EQ(v.value(QStringLiteral("start")).toInt(-1), 0);
        EXPECT_EQ(v.value(QStringLiteral("limit")).toInt(), limit);
    }

    // The list with its header; the first rows in view show the first students in order.
    EXPECT_TRUE(panel->headerView()->isVisibleTo(panel));
    EXPECT_TRUE(panel->collectionView()->isVisibleTo(panel));
    EXPECT_FALSE(panel->emptyImageView()->isVisibleTo(panel));
    EXPECT_FALSE(panel->emptyLabel()->isVisibleTo(panel));
    const QAbstractItemModel *model = panel->collectionView()->model();
    EXPECT_EQ(panel->headerView()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("直播观看时长"));
    const QList<int> top = panel->visibleRows();
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top.first(), 0);
    EXPECT_EQ(rowTexts(model, 0), (QStringList{QStringLiteral("学员1(姓名1)"), QStringLiteral("三班"),
                                               QStringLiteral("13800000001"), QStringLiteral("00:01:01"),
                                               QStringLiteral("01:00:00")}));
    EXPECT_EQ(nickOf(model, 1), QStringLiteral("学员2(姓名2)"));
    // Row 0 has an avatar at once, even if its picture is still loading; the wait below is for the
    // picture itself.
    EXPECT_FALSE(avatarOf(model, 0).isNull());
    EXPECT_TRUE(avatarOf(model, 1).isNull());
    ASSERT_TRUE(TestEnv::waitFor([&] { return showsPicture(avatarOf(model, 0)); }));

    // Scrolled to the end, the last students are in view, each with an avatar only when it has one.
    panel->scrollToItem(24);
    const QList<int> bottom = panel->visibleRows();
    ASSERT_FALSE(bottom.isEmpty());
    EXPECT_EQ(bottom.last(), 24);
    EXPECT_EQ(nickOf(model, 24), QStringLiteral("学员25(姓名25)"));
    // Student 25 has 25 * 3600 = 90000 seconds, so the hours run past 24 instead of wrapping into
    // days.
    EXPECT_EQ(model->index(24, StudentListModel::vodDuration).data().toString(), QStringLiteral("25:00:00"));
    for (int row : bottom) {
        // Takes the student's number back out of the uID, 3025 giving 25, so the check does not
        // depend on which rows happen to be in view.
        const qint64 n = panel->students().at(row).uID - 3000;
        EXPECT_EQ(!avatarOf(model, row).isNull(), n % 2 == 1) << n;
    }
    ASSERT_TRUE(TestEnv::waitFor([&] { return showsPicture(avatarOf(model, 24)); }));
    // Back to the top, so that the saved picture shows the first rows.
    panel->scrollToItem(0);
    EXPECT_TRUE(panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/student_panel.png")));

    // The pointer turns null when the panel is deleted, so the wait below proves that the button
    // destroys the sheet and does not merely hide it.
    QPointer<ZebStudentPanel> alive(panel);
    QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    EXPECT_EQ(service.requestCount(kList), 2);
}

// The panel asks a second time only when the total it can read exceeds the 10 rows it has. Totals
// of 7 and 10 need one request and the text "12" needs two, while 5 or "many" leave the first 10
// rows. With 30 students and a cap of 15, the second answer holds 15, and the panel stops there
// rather than asking on and on.
TEST_F(StudentPanel, AnswersOfEveryShape)
{
    struct Case {
        const char *name;
        int students;
        std::optional<QJsonValue> total; // none: the number of students
        qsizetype cap;                   // most students the service sends (-1: no cap)
        int requests;
        int rows;
    };
    const QList<Case> cases{
        {"seven", 7, std::nullopt, -1, 1, 7},
        {"exactly ten", 10, std::nullopt, -1, 1, 10},
        {"none", 0, std::nullopt, -1, 1, 0},
        {"total as text", 12, QJsonValue(QStringLiteral("12")), -1, 2, 12},
        {"total smaller than the list", 12, QJsonValue(5), -1, 1, 10},
        {"total not a number", 12, QJsonValue(QStringLiteral("many")), -1, 1, 10},
        {"second answer still short", 30, std::nullopt, 15, 2, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        students.clear();
        for (int n = 1; n <= c.students; ++n)
            students << studentJson(n);
        serveStudents(c.total, c.cap);
        ZebStudentPanel *panel = ZebStudentPanel::showStudentPanel(&host, course());
        int answers = 0;
        QObject::connect(panel, &ZebStudentPanel::answerHandled, panel, [&] { ++answers; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return answers == c.requests; }));
        // The expected answers are in, but a surplus request might still be on its way; after the
        // flush it would be in the count.
        ASSERT_TRUE(WebSocketTestKit::flushed());
        EXPECT_EQ(service.requestCount(kList), c.requests);
        EXPECT_EQ(panel->numberOfItems(), c.rows);
        const bool empty = c.rows == 0;
        EXPECT_EQ(panel->headerView()->isVisibleTo(panel), !empty);
        EXPECT_EQ(panel->collectionView()->isVisibleTo(panel), !empty);
        EXPECT_EQ(panel->emptyImageView()->isVisibleTo(panel), empty);
        EXPECT_EQ(panel->emptyLabel()->isVisibleTo(panel), empty);
        // Eight rows fit into the view, as in the card test, so a shorter list shows all its rows
        // and a longer one eight.
        EXPECT_EQ(panel->visibleRows().size(), std::min(c.rows, 8));
        // The slot refers to the local counter of this round, so the panel and its connection must
        // go before the next round begins.
        delete panel;
    }
}

// A total of 2500 is more than one request may ask for, so the list comes in pages of at most
// 1000. The first 10 rows are fetched again as part of the page from 0, and the last page asks
// only for the remaining 2500 - 2000 = 500.
TEST_F(StudentPanel, ALargeCourseComesInCappedPagesAndShowsEveryRow)
{
    for (int n = 1; n <= 2500; ++n)
        students << studentJson(n);
    serveStudents();
    ZebStudentPanel *panel = ZebStudentPanel::showStudentPanel(&host, course());
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->numberOfItems() == 2500; }));
    ASSERT_TRUE(WebSocketTestKit::flushed()); // no further request follows

    QList<std::pair<qint64, qint64>> asked;
    for (const auto &request : service.requests(kList)) {
        const QJsonObject v = valuesOf(request);
        asked << std::pair{v.value(QStringLiteral("start")).toVariant().toLongLong(),
                           v.value(QStringLiteral("limit")).toVariant().toLongLong()};
    }
    const QList<std::pair<qint64, qint64>> expected{{0, 10}, {0, 1000}, {1000, 1000}, {2000, 500}};
    EXPECT_EQ(asked, expected);
    // Every student once, in the service's order.
    for (int i : {0, 999, 1000, 1999, 2000, 2499})
        EXPECT_EQ(panel->students().at(i).uID, 3001 + i) << i;
    panel->scrollToItem(2499);
    ASSERT_FALSE(panel->visibleRows().isEmpty());
    EXPECT_EQ(panel->visibleRows().last(), 2499);
    EXPECT_EQ(nickOf(panel->collectionView()->model(), 2499), QStringLiteral("学员2500(姓名2500)"));
    delete panel;
}

// Separates the ways a reload can go: a refusal and a timeout keep the 7 rows and show a toast,
// whereas a success without a list empties the panel. The answer counter goes up for failures too,
// which lets the test wait for each step.
TEST_F(StudentPanel, ARefusedOrUnansweredRequestKeepsTheRowsAndSaysSo)
{
    for (int n = 1; n <= 7; ++n)
        students << studentJson(n);
    serveStudents();
    ZebStudentPanel *panel = ZebStudentPanel::showStudentPanel(&host, course());
    int answers = 0;
    QObject::connect(panel, &ZebStudentPanel::answerHandled, panel, [&] { ++answers; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 1; }));
    ASSERT_EQ(panel->numberOfItems(), 7);
    EXPECT_TRUE(toasts(panel).isEmpty());

    // The refusal carries the service's envelope with an empty "data": no empty class.
    refuse();
    panel->loadStudents(7);
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 2; }));
    EXPECT_EQ(panel->numberOfItems(), 7);
    EXPECT_TRUE(panel->collectionView()->isVisibleTo(panel));
    EXPECT_FALSE(panel->emptyLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->visibleRows().first(), 0);
    EXPECT_EQ(nickOf(panel->collectionView()->model(), 0), QStringLiteral("学员1(姓名1)"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !toasts(panel).isEmpty(); }));
    // The text is compared in full, so the service's own error message must not appear in it; only
    // the timeout below adds a reason.
    EXPECT_EQ(toasts(panel).first()->textLabel()->text(), ZebStudentPanel::kLoadFailedMessage);
    EXPECT_FALSE(toasts(panel).first()->success());

    // No answer in time: the same, with the reason.
    for (ZebToastView *old : toasts(panel))
        delete old;
    service.setHandler(kList, [](const FakeCourseService::Request &) { return std::optional(noAnswer()); });
    panel->loadStudents(7);
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 3; }));
    EXPECT_EQ(panel->numberOfItems(), 7);
    EXPECT_TRUE(panel->collectionView()->isVisibleTo(panel));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !toasts(panel).isEmpty(); }));
    EXPECT_EQ(toasts(panel).first()->textLabel()->text(),
              ZebStudentPanel::kLoadFailedMessage + QStringLiteral("：") + TimeOutPrompt);
    EXPECT_FALSE(toasts(panel).first()->success());

    // A success without the list is an empty class.
    service.setHandler(kList, [](const FakeCourseService::Request &) { return std::optional(answerWith(QJsonObject())); });
    panel->loadStudents(7);
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 4; }));
    EXPECT_EQ(panel->numberOfItems(), 0);
    EXPECT_TRUE(panel->emptyLabel()->isVisibleTo(panel));
    // The first load and the three calls of loadStudents() make four, so neither the refusal nor
    // the timeout was followed by a retry.
    EXPECT_EQ(service.requestCount(kList), 4);
}

TEST_F(StudentPanel, EscapeClosesItAndALateAnswerFindsNothing)
{
    // One student with a total of 12 is an answer that would make an open panel ask again. That
    // only one request is counted at the end therefore shows that the answer was not acted on.
    FakeCourseService::Answer late = answerWith(QJsonObject{{QStringLiteral("list"), QJsonArray{studentJson(1)}}});
    late.more.insert(QStringLiteral("total"), 12);
    late.delayMs = 300;
    service.setHandler(kList, [late](const FakeCourseService::Request &) { return std::optional(late); });

    QPointer<ZebStudentPanel> panel = ZebStudentPanel::showStudentPanel(&host, course());
    // The request has to reach the service before the sheet closes, or there would be no answer on
    // its way.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kList) == 1; }));
    QTest::keyClick(panel.data(), Qt::Key_Escape);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel; }));
    // The answer comes to a closed sheet: nothing is shown and nothing more is asked.
    ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().pendingRequestCount() == 0; }));
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_EQ(service.requestCount(kList), 1);
}

// Covers the fallbacks of a row: nick and name together, either one alone, or a dash when both are
// empty or missing. 3725 seconds read 01:02:05 and 360000 read 100:00:00, while a negative or
// unreadable duration counts as zero. A number in place of a nick is ignored, so the name stands
// alone.
TEST(StudentRow, TextsOfEveryShape)
{
    struct Case {
        const char *name;
        QJsonObject json;
        QStringList texts; // nick, department, phone, live, replay
    };
    const QString dash = QStringLiteral("-");
    const QString zero = QStringLiteral("00:00:00");
    const QList<Case> cases{
        {"nick and name",
         {{"nick", "小明"}, {"name", "王明"}, {"department", "初二"}, {"phone", "13800000000"}, {"liveViewDuration", 3725},
          {"vodViewDuration", 360000}},
         {"小明(王明)", "初二", "13800000000", "01:02:05", "100:00:00"}},
        {"empty nick", {{"nick", ""}, {"name", "王明"}}, {"王明", dash, dash, zero, zero}},
        {"nick alone", {{"nick", "小明"}, {"name", ""}}, {"小明", dash, dash, zero, zero}},
        {"neither", {{"department", ""}, {"phone", ""}}, {dash, dash, dash, zero, zero}},
        {"durations as text, negative", {{"liveViewDuration", "59"}, {"vodViewDuration", -20}},
         {dash, dash, dash, "00:00:59", zero}},
        {"one second", {{"liveViewDuration", 1}, {"vodViewDuration", "x"}}, {dash, dash, dash, "00:00:01", zero}},
        {"numbers are no texts", {{"nick", 5}, {"name", "王明"}, {"phone", 13800000000.0}},
         {"王明", dash, dash, zero, zero}},
        {"markup stays text", {{"nick", "<b>小明</b>"}, {"department", "<i>部</i>"}},
         {"<b>小明</b>", "<i>部</i>", dash, zero, zero}},
    };
    StudentListModel model;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous student, so row 0 is the one of this case.
        model.setStudents({StudentInfo::fromJson(c.json)});
        EXPECT_EQ(rowTexts(&model, 0), c.texts);
    }
}

// An empty or unusable address gives no avatar at all. The others have one right away, as nothing
// here waits for a picture to load.
TEST(StudentRow, AnAvatarOnlyWithAnAddress)
{
    StudentListModel model;
    QList<StudentInfo> students;
    for (const char *address : {"https://img.example/a.png", "", "https://img.example/b.png", "not an address ::"})
        students << StudentInfo::fromJson(QJsonObject{{QStringLiteral("userpic"), QString::fromLatin1(address)}});
    model.setStudents(students);
    EXPECT_FALSE(avatarOf(&model, 0).isNull());
    EXPECT_TRUE(avatarOf(&model, 1).isNull());
    EXPECT_FALSE(avatarOf(&model, 2).isNull());
    EXPECT_TRUE(avatarOf(&model, 3).isNull());
}

// Elements of the list that are not objects are dropped, so four entries give two students and
// student 2 moves up to index 1. The total is taken as sent, 3, and not corrected to the length of
// the list; its text form and that of the replay time, "7200", are read as numbers.
TEST(StudentModel, TheAnswerWithLenientNumbersAndStrayElements)
{
    const QJsonObject v{
        {QStringLiteral("total"), QStringLiteral("3")},
        {QStringLiteral("data"),
         QJsonObject{{QStringLiteral("list"), QJsonArray{studentJson(1), QStringLiteral("not a student"), 4, studentJson(2)}},
                     {QStringLiteral("course"), QJsonObject{{QStringLiteral("title"), QStringLiteral("物理课")},
                                                            {QStringLiteral("enrolmentCnt"), QStringLiteral("2")}}}}}};
    const StudentResult result = StudentResult::fromJson(v);
    EXPECT_EQ(result.total, 3);
    ASSERT_EQ(result.data.list.size(), 2);
    EXPECT_EQ(result.data.list.at(1).uID, 3002);
    EXPECT_EQ(result.data.list.at(1).vodViewDuration, 7200);
    EXPECT_EQ(result.data.course.title, QStringLiteral("物理课"));
    EXPECT_EQ(result.data.course.enrolmentCnt, 2);
    const StudentResult empty = StudentResult::fromJson(QJsonObject());
    EXPECT_EQ(empty.total, 0);
    EXPECT_TRUE(empty.data.list.isEmpty());
}

// What a person sees with scripts/run.sh: the demo service program lists students for a
// demo course, more than one page of them.
TEST(StudentPanelDemo, TheDemoServiceListsStudents)
{
    DemoServiceProgram demo;
    ASSERT_TRUE(demo.start()) << qPrintable(demo.printed());

    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    // The manager is shared with the other tests, so a connection left from them is closed before
    // it is pointed at the demo service.
    mgr.close();
    mgr.setTimings(WebSocketTestKit::fastTimings());
    mgr.setApiServerUrl(demo.url());
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));

    // A running demo course of the first classroom, with more students than one page holds.
    ZebStudentPanel *panel = ZebStudentPanel::showStudentPanel(nullptr, course(5010202));
    // Two answers mean that the first one reported more students than its page held, and so the
    // panel asked again.
    int answers = 0;
    QObject::connect(panel, &ZebStudentPanel::answerHandled, panel, [&] { ++answers; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return answers == 2; }));
    EXPECT_GT(panel->numberOfItems(), 10);
    EXPECT_TRUE(panel->collectionView()->isVisibleTo(panel));
    // A dash is what a row shows when it has neither nick nor name, so this tells a real student
    // from an empty row.
    EXPECT_NE(nickOf(panel->collectionView()->model(), panel->visibleRows().first()), QStringLiteral("-"));
    // Without a parent, nothing else deletes this panel, and it goes before its connection is
    // closed.
    delete panel;

    // The client closes first, so that the manager is not still connected when the program stops.
    mgr.close();
    EXPECT_TRUE(demo.stop());
}

} // namespace
