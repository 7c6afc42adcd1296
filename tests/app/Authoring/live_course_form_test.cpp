// The live course form and the course type choice against the fake service, the real
// course cache, the co-teacher picker and the crop panel.
#include "../Main/MainTestKit.h"
#include "../Live/LiveTestKit.h"
#include "AuthoringTestKit.h"

#include "Main/Grid/SectionedGridView.h"
#include "Course/ZNCourseManager.h"
#include "Authoring/ZebAddTeacherCollectionViewItem.h"
#include "Authoring/ZebAddTeacherViewController.h"
#include "Kit/Buttons/ZebCalendarButton.h"
#include "Live/ZebCoursePublishWindowController.h"
#include "Shell/ZebCourseSheets.h"
#include "Authoring/ZebCreateLiveSelectViewController.h"
#include "Authoring/ZebCreateLiveViewController.h"
#include "Authoring/CoverPictureLoader.h"
#include "HttpFixture.h"
#include "Common/NotificationCenter.h"
#include "Authoring/ZebFileUploader.h"
#include <QBuffer>
#include "Authoring/ZebImageCropPanel.h"
#include "Main/ZebLiveListObject.h"
#include "Main/Cards/ZebMainAddCollectionItem.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Authoring/ZebRemoveTeacherCollectionViewItem.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebTextField.h"
#include "Kit/ZebToastView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <mutex>

using Form = ZebCreateLiveViewController;

namespace {

// Request names under which the fake service files its answers and keeps its records. The
// main-window tests at the end use them as well.
const QString kCreate = QStringLiteral("Course.Post.Create");
const QString kUpdate = QStringLiteral("Course.Post.Update");
const QString kTeachers = QStringLiteral("Multiplayer.Classroom.Teachers");

// The text of the newest toast shown in `window`, or nothing.
QString toastText(QWidget *window)
{
    // QObject keeps children in the order they were added, so among toasts with the same parent
    // the last one found is the latest. findChildren() also looks into nested widgets, so a toast
    // laid on a form that is a child of `window` counts for `window` too.
    const auto toasts = window->findChildren<ZebToastView *>();
    return toasts.isEmpty() ? QString() : toasts.last()->textLabel()->text();
}

// A valid black-and-white PNG of `width` x `height` pixels, written without ever holding the
// picture in memory (one bit a pixel, zlib-compressed rows).
QByteArray hugePng(quint32 width, quint32 height)
{
    // The PNG checksum, worked out bit by bit: the register starts as all ones and is inverted at
    // the end.
    const auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            // The cast to quint8 matters where char is signed: a byte of 0x80 or more would be
            // sign-extended and disturb the upper 24 bits.
            crc ^= quint8(ch);
            // `0u - (crc & 1u)` is a mask: all ones when the low bit is set, zero otherwise. The
            // polynomial is therefore mixed in just for a 1 shifted out, without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first, whatever the machine's own order. 20000
    // is 0x4E20 and becomes the bytes 00 00 4E 20.
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    // The length in front counts the data alone, while the checksum covers the type and the data.
    // The closing IEND chunk has no data, yet still carries a length of 0, its type and a
    // checksum.
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray typed = QByteArray(type) + data;
        return be32(quint32(data.size())) + typed + be32(crc32(typed));
    };
    // Width and height take eight bytes, the five bytes added next describe the pixel format,
    // which makes the 13 bytes of an IHDR chunk.
    QByteArray header = be32(width) + be32(height);
    header += QByteArray::fromHex("0100000000"); // 1 bit, greyscale, deflate, no filter, no interlace
    // A row is one filter byte followed by its pixels, eight to a byte and rounded up. For 20000
    // pixels that is 1 + 20007 / 8 = 2501 bytes, so 20000 rows take about 50 MB here, against 1.6
    // GB once decoded at 32 bits a pixel. The height is widened first so that the product is
    // computed as a qsizetype. Zero bytes mean filter type "none" and black pixels.
    const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // without Qt's length prefix
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", zlib)
           + chunk("IEND", QByteArray());
}

// What a form reported to its delegate.
struct Report {
    int count = 0;
    // Null both before a report has come and when the form reports without a course, so the tests
    // look at `count` first.
    ZebCourseModelPtr course;
    // Starts out as the opposite of what the Escape test expects, so a report that leaves it
    // untouched cannot pass there.
    bool isLocal = true;
    bool isCreate = false;
};

// Keeps the values of the latest report and counts the calls, so a form that reports twice is
// noticed even when both reports say the same. It is a QObject as well because setDelegate() is
// handed the same object in two roles.
class RecordingDelegate : public QObject, public ZebCourseEditDelegate
{
public:
    void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) override
    {
        ++report.count;
        report.course = course;
        report.isLocal = isLocal;
        report.isCreate = isCreate;
    }
    Report report;
};

// An upcoming free course as the service would describe it. `owner` decides whether the form may
// edit: FormTest signs in as user 7, so owner 7 gives an editable form and owner 9 a read-only
// one. The nick carries markup on purpose, to show that labels print it literally. The start time
// is in seconds since the epoch.
ZebCourseModelPtr liveCourse(qint64 roomID, qint64 owner)
{
    return ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), roomID},
                                            {QStringLiteral("liveType"), 1},
                                            {QStringLiteral("uID"), owner},
                                            {QStringLiteral("classroomID"), 314},
                                            {QStringLiteral("status"), 1},
                                            {QStringLiteral("title"), QStringLiteral("初三物理")},
                                            {QStringLiteral("nick"), QStringLiteral("<b>李老师</b>")},
                                            {QStringLiteral("startTimeEnable"), 1},
                                            {QStringLiteral("startTime"), 1893456000},
                                            {QStringLiteral("teacherIntro"), QStringLiteral("十年教龄")},
                                            {QStringLiteral("intro"), QStringLiteral("力学专题")}});
}

// The form and its delegate over a window, against the fake service.
class FormTest : public LiveTestKit::ServiceTest
{
protected:
    // The base class brings up the service first, then the user signs in, with the classroom
    // number that liveCourse() uses.
    void SetUp() override
    {
        ServiceTest::SetUp();
        signIn(QStringLiteral("7"), QStringLiteral("314"));
        // The course manager is a single instance shared by the tests of the process, so it is
        // reloaded after the sign-in and before a test puts its own courses into it.
        ZNCourseManager::getInstance().reload();
        window.resize(1000, 760);
        window.show();
    }

    // The price rule is set through a free function and outlives the fixture. Without this reset,
    // the tests that count on hidden price rows would depend on whether the price test ran before
    // them.
    void TearDown() override
    {
        resetShowPriceForTesting();
        ServiceTest::TearDown();
    }

    // Shortens the connection's request time-out when no answer is coming; an answer the
    // service does send gets the real time-out, which a busy machine needs to deliver it.
    static void timeoutsFor(const FakeCourseService::Answer &answer)
    {
        // Starts from fresh timings at each call, so the 300 ms of a silent case do not carry over
        // to the next case in a loop.
        ZNWebSocketMgr::Timings t = WebSocketTestKit::fastTimings();
        if (answer.noAnswer)
            t.requestTimeoutMs = 300;
        ZNWebSocketMgr::standard().setTimings(t);
    }

    // Creates the form as a child of `window`, which owns it. Mode and delegate are in place
    // before the course is handed over and the form is shown. open() does not block as exec()
    // would, so callers wait for isVisible() before they use the form. After closing, the form
    // deletes itself on a later turn of the event loop, so the returned pointer must not be kept
    // beyond that.
    Form *openForm(const ZebCourseModelPtr &course, bool create, Form::Dependencies dependencies = {})
    {
        auto *form = new Form(&window, dependencies);
        form->setIsCreateCourse(create);
        form->setDelegate(&delegate, &delegate);
        form->setCourse(course);
        form->open();
        return form;
    }

    // Opens the form on a new local course in create mode. The live type has to be set before
    // openForm() passes the draft on, since the form gets the course just once.
    Form *openDraft(Form::Dependencies dependencies = {})
    {
        ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
        draft->liveType = 1;
        return openForm(draft, true, dependencies);
    }

    // Parent of the forms opened by the tests, so a form left open when an ASSERT ends a test
    // early is deleted with it.
    QMainWindow window;
    RecordingDelegate delegate;
};

} // namespace

// The full height is 898, plus 24 for the notice of a test course. Hidden rows are taken off: 31
// for the date, 40 for the price, 40 for the co-teachers and 24 for the viewing permission.
TEST(LiveCourseFormRules, ContainerHeightCountsTheHiddenRows)
{
    // `test` means that the notice is shown, whereas the other four flags mean that their row is
    // hidden. With all five set the sum is 898 + 24 - 31 - 40 - 40 - 24 = 787, and without the
    // notice 763.
    const struct {
        bool test, date, price, teachers, preview;
        int height;
    } cases[] = {
        {true, false, false, false, false, 922},  {false, false, false, false, false, 898},
        {true, true, false, false, false, 891},   {false, false, true, false, false, 858},
        {false, false, false, true, false, 858},  {false, false, false, false, true, 874},
        {true, true, true, true, true, 787},      {false, true, true, true, true, 763},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Form::containerHeight(c.test, c.date, c.price, c.teachers, c.preview), c.height)
            << c.test << c.date << c.price << c.teachers << c.preview;
}

// Five minutes are added first, then the minute is rounded up to a multiple of five; the seconds
// are carried along unchanged.
TEST(LiveCourseFormRules, DefaultStartIsFiveMinutesOnAtTheNextWholeFiveMinutes)
{
    // A fixed day keeps the table independent of the clock. Traced: 10:02:30 becomes 10:07:30 and
    // rounds up to 10:10:30; 10:05:59 becomes 10:10:59, whose minute is already whole; 10:56:00
    // becomes 11:01:00 and then 11:05:00; 23:58:10 passes midnight to 00:03:10 and ends at
    // 00:05:10.
    const QDate day(2026, 12, 14);
    const struct {
        QTime now;
        QDateTime expected;
    } cases[] = {
        {QTime(10, 2, 30), QDateTime(day, QTime(10, 10, 30))},
        {QTime(10, 0, 0), QDateTime(day, QTime(10, 5, 0))},     // already whole: stays
        {QTime(10, 5, 59), QDateTime(day, QTime(10, 10, 59))},
        {QTime(10, 56, 0), QDateTime(day, QTime(11, 5, 0))},
        {QTime(23, 58, 10), QDateTime(day.addDays(1), QTime(0, 5, 10))}, // into the next day
    };
    for (const auto &c : cases)
        EXPECT_EQ(Form::defaultStartTime(QDateTime(day, c.now)), c.expected) << c.now.toString().toStdString();
}

// limitedName() returns nothing when the name fits, and otherwise the name cut to 30 characters. A
// caller can thus tell "leave the field alone" from "put this text back".
TEST(LiveCourseFormRules, NameLimitCountsWhatTheUserSeesAsCharacters)
{
    // Three emoji of two code units each, held together by two joiners: 3 * 2 + 2 = 8. Thirty of
    // them are 240 code units and still fit, so a limit based on QString::size() would fail this
    // row.
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character on screen, eight code units
    // A letter and a combining accent: two code units, one character. In the table, 29 characters
    // and two of these make 31, and the cut has to drop the last pair whole; cutting at 30 code
    // units would leave a bare "e".
    const QString accent = QStringLiteral("e\u0301");
    const struct {
        QString name;
        std::optional<QString> cut;
    } cases[] = {
        {QString(30, QLatin1Char('a')), std::nullopt},
        {QString(31, QLatin1Char('a')), QString(30, QLatin1Char('a'))},
        {family.repeated(30), std::nullopt},
        {family.repeated(31), family.repeated(30)},
        {QStringLiteral("课").repeated(29) + accent + accent, QStringLiteral("课").repeated(29) + accent},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Form::limitedName(c.name), c.cut) << c.name.size();
}

// The row's switch comes first: when enrolment is off the answer is none, whatever the columns
// say. When it is on, the phone column's `verify` decides between name with phone and name alone.
// Without a usable phone column the expected result equals the current choice passed in.
TEST(LiveCourseFormRules, EnrolmentChoiceFromTheRowAndTheColumns)
{
    const QVariantMap name{{"coltype", 2}, {"id", 0}, {"itype", 0}, {"name", "姓名"}, {"verify", 0}};
    // Takes `verify` as a QVariant because the type matters as well as the value: numbers and
    // booleans both count, while the text "1" does not decide anything.
    auto phone = [](const QVariant &verify) {
        return QVariantMap{{"coltype", 1}, {"id", 1}, {"itype", 1}, {"name", "手机号"}, {"verify", verify}};
    };
    using I = Form::LiveInfo;
    const struct {
        bool enabled;
        QVariantList columns;
        I current;
        I expected;
    } cases[] = {
        {false, {name, phone(1)}, I::nameOnly, I::none},
        {true, {name, phone(1)}, I::none, I::nameAndPhone},
        {true, {name, phone(true)}, I::none, I::nameAndPhone},
        {true, {name, phone(0)}, I::none, I::nameOnly},
        {true, {name, phone(false)}, I::none, I::nameOnly},
        {true, {name}, I::none, I::none},
        {true, {name, phone(QStringLiteral("1"))}, I::none, I::none}, // a text is no number
        {true, {phone(1), phone(0)}, I::none, I::nameOnly},            // the last decides
        {true, {}, I::none, I::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Form::enrolmentChoice(c.enabled, c.columns, c.current), c.expected);
    // The numbers that stand for the three choices start at 1, so none is 3 and not 0.
    EXPECT_EQ(Form::registeInfo(I::nameAndPhone), 1u);
    EXPECT_EQ(Form::registeInfo(I::nameOnly), 2u);
    EXPECT_EQ(Form::registeInfo(I::none), 3u);
}

// Text widths depend on the font of the machine, so for a short nick just the bounds are checked.
// The fixed points are 30 x 30 without a nick and the upper limit of 110 for a long one.
TEST(LiveCourseFormRules, TeacherTagsAreAsWideAsTheirNick)
{
    EXPECT_EQ(Form::teacherItemSize(std::nullopt), QSize(30, 30));
    // The trailing underscore is needed because `short` is a keyword.
    const QSize short_ = Form::teacherItemSize(QStringLiteral("王"));
    EXPECT_EQ(short_.height(), 30);
    EXPECT_GT(short_.width(), 30);
    EXPECT_LT(short_.width(), 110);
    EXPECT_EQ(Form::teacherItemSize(QStringLiteral("一个名字非常非常非常长的老师")), QSize(110, 30));
}

// A tag sized by the form's rule shows its whole nick next to the remove button.
TEST(LiveCourseFormTags, ANickUpToTheWidthLimitIsNotClipped)
{
    // The host is wide enough for the four tags at up to 110 pixels each, so the layout does not
    // have to squeeze them.
    QWidget host;
    host.resize(600, 60);
    auto *row = new QHBoxLayout(&host);
    QList<ZebRemoveTeacherCollectionViewItem *> tags;
    for (const QString &nick : {QStringLiteral("演示助教"), QStringLiteral("王"), QStringLiteral("teacher 101"),
                                QStringLiteral("Li")}) {
        auto *tag = new ZebRemoveTeacherCollectionViewItem(&host);
        tag->nickLabel()->setText(nick);
        // The same rule that the form applies to its tags. The fixed size keeps the row layout
        // from stretching them, which would hide a tag that is too narrow.
        tag->setFixedSize(Form::teacherItemSize(nick));
        row->addWidget(tag);
        tags << tag;
    }
    host.show();
    // The layouts inside the tags have run for certain once the window is exposed; geometry read
    // before that could still be the default one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (ZebRemoveTeacherCollectionViewItem *tag : tags) {
        SCOPED_TRACE(tag->nickLabel()->text().toStdString());
        QLabel *label = tag->nickLabel();
        // The text fits when the room inside the label is at least the advance width of the text
        // in the label's own font.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_FALSE(label->geometry().intersects(tag->actionButton()->geometry()));
        // QRect::right() is left + width - 1, so a button that ends flush with a 110 pixel wide
        // tag has its right edge at 109.
        EXPECT_LE(tag->actionButton()->geometry().right(), tag->width() - 1);
    }
    // The picture is there for looking at by eye; the check itself just makes sure that it could
    // be written.
    EXPECT_TRUE(host.grab().save(TestEnv::artifactsDir() + QStringLiteral("/teacher_tags.png")));
}

TEST_F(FormTest, NewTestCourseOpensWithItsTitleNoticeAndDefaults)
{
    // Built by hand and not with openDraft(), because the test flag must be set before the form
    // receives the course.
    ZebCourseModelPtr draft = ZNCourseManager::getInstance().createLocalCourse();
    draft->liveType = 1;
    draft->test = true;
    Form *form = openForm(draft, true);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("创建测试直播"));
    EXPECT_FALSE(form->testTipView()->isHidden());
    EXPECT_EQ(form->testTipView()->height(), 24);
    // No price rows (prices hidden), no co-teachers yet, no viewing permission.
    EXPECT_TRUE(form->priceTypeStackView()->isHidden());
    EXPECT_TRUE(form->teacherBgView()->isHidden());
    EXPECT_TRUE(form->previewStackView()->isHidden());
    // The notice is shown, while the price, co-teacher and permission rows are hidden: 922 - 40 -
    // 40 - 24 = 818.
    EXPECT_EQ(form->containerHeight(), 922 - 40 - 40 - 24);
    // The scrolled content takes the same height, so the scroll range follows the rows that are
    // shown.
    EXPECT_EQ(form->documentView()->minimumHeight(), form->containerHeight());
    EXPECT_TRUE(form->canEdit());
    EXPECT_EQ(form->timeType(), Form::LiveTime::set);
    EXPECT_TRUE(form->time1Button()->isChecked());
    EXPECT_EQ(form->infoType(), Form::LiveInfo::none);
    EXPECT_TRUE(form->info3Button()->isChecked());
    EXPECT_EQ(form->createrNameLabel()->textFormat(), Qt::PlainText);
    // The draft takes the signed-in user as owner; the start defaults to the next five minutes.
    EXPECT_EQ(form->course()->uID, 7);
    const QDateTime start = form->timeButton()->currentDate();
    EXPECT_EQ(start.time().minute() % 5, 0);
    // The default lies at least 300 seconds after the moment it was worked out. The check allows
    // ten seconds less for the time that has passed since then.
    EXPECT_GT(start, QDateTime::currentDateTime().addSecs(290));
    // Date and time are two buttons over one moment, so both must hold the same value, not just
    // matching parts of it.
    EXPECT_EQ(form->dateButton()->currentDate(), start);
    // The draft's number is not a course of the service: nothing is asked about it.
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Row")), 0);

    // Choosing no start time hides the date row and shrinks the form.
    form->time2Button()->click();
    EXPECT_TRUE(form->dateStackView()->isHidden());
    // The date row's 31 pixels come off on top of the rows hidden before: 818 - 31 = 787.
    EXPECT_EQ(form->containerHeight(), 922 - 31 - 40 - 40 - 24);
    // A choice in another group leaves the start time's choice as it is.
    form->info1Button()->click();
    // Radio buttons with a common parent exclude one another by default. If the questions were not
    // kept apart, picking an enrolment choice could uncheck the start time's choice.
    EXPECT_EQ(form->infoType(), Form::LiveInfo::nameAndPhone);
    EXPECT_EQ(form->timeType(), Form::LiveTime::unset);
    EXPECT_TRUE(form->time2Button()->isChecked());
    form->cancelOnClicked();
}

TEST_F(FormTest, TypingAThirtyFirstCharacterIsRefusedWithAToast)
{
    Form *form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    const QString family = QStringLiteral("👨‍👩‍👧");
    // Fills the field exactly to the limit, 30 characters in 240 code units. The limit must
    // therefore not be a QLineEdit maxLength of 30, which counts code units.
    form->courseNameTextField()->setText(family.repeated(30));
    form->courseNameTextField()->setFocus();
    // Puts the cursor at the end without selecting; with a selection the typed key would replace
    // text and the name would not grow past the limit.
    form->courseNameTextField()->end(false);
    // Sent as a key press because this is about typing: setText() emits textChanged but not
    // textEdited.
    QTest::keyClicks(form->courseNameTextField(), QStringLiteral("x"));
    EXPECT_EQ(form->courseNameTextField()->text(), family.repeated(30));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !toastText(form).isEmpty(); }));
    EXPECT_EQ(toastText(form), QStringLiteral("课程名称长度须少于30"));
    form->cancelOnClicked();
}

TEST_F(FormTest, EmptyFieldsAreMarkedAndTheMarkGoesAway)
{
    // Shortens the life of the error mark so that the test can wait for it to go; the checks right
    // after the click run before the event loop can fire a timer.
    Form::Dependencies shortMarks;
    shortMarks.timings.fieldErrorClearMs = 200;
    shortMarks.timings.fieldErrorKeepMs = 100;
    Form *form = openDraft(shortMarks);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    form->finishButton()->click();
    EXPECT_EQ(form->titleTipsLabel()->text(), QStringLiteral("请填写课程名称"));
    EXPECT_TRUE(form->courseNameTextField()->styleSheet().contains(QStringLiteral("ff2600")));
    // Nothing was sent, so there is no answer that would enable the button again: it has to stay
    // enabled throughout.
    EXPECT_TRUE(form->finishButton()->isEnabled());
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->titleTipsLabel()->text().isEmpty(); }));
    // The border returns to its normal colour together with the text, so both halves of the mark
    // are gone.
    EXPECT_TRUE(form->courseNameTextField()->styleSheet().contains(QStringLiteral("cccccc")));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kCreate), 0);
    form->cancelOnClicked();
}

// Runs four kinds of failure through the same steps. Where the service gives a reason, one request
// is made and the toast quotes it. Where there is no usable answer, the request is made a second
// time and the toast is the general one.
TEST_F(FormTest, FailedCreationsShowWhyAndEnableFinishAgain)
{
    // Leaves the request unanswered, so each of the two attempts runs into the time-out that
    // timeoutsFor() shortens to 300 ms.
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    FakeCourseService::Answer refused = LiveTestKit::answer(QJsonObject(), 5);
    refused.err = QStringLiteral("标题含敏感词");
    // Same answer code as a success, but with an error text. The text alone must be enough to
    // count as a failure.
    FakeCourseService::Answer refusedButOk = LiveTestKit::answer(QJsonObject());
    refusedButOk.err = QStringLiteral("余额不足");
    // Looks like a success but has no room number, without which there is no course to go on with.
    // It is treated like a missing answer and asked for again.
    const FakeCourseService::Answer noRoom = LiveTestKit::answer(QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}});
    const struct {
        const char *name;
        FakeCourseService::Answer answer;
        int requests;
        QString toast;
    } cases[] = {
        {"two time-outs", silent, 2, QStringLiteral("创建直播课失败，请重试。")},
        {"error text", refused, 1, QStringLiteral("创建直播课失败，失败原因：标题含敏感词，请重试。")},
        {"error text with success", refusedButOk, 1, QStringLiteral("创建直播课失败，失败原因：余额不足，请重试。")},
        {"no room id", noRoom, 2, QStringLiteral("创建直播课失败，请重试。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The service and the delegate live through all four cases, so the records are cleared to
        // let the request count start from zero.
        service.clearRecords();
        service.setAnswer(kCreate, c.answer);
        // Set before the form opens, so that the timings are in force for the requests it makes.
        timeoutsFor(c.answer);
        Form *form = openDraft();
        ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
        form->courseNameTextField()->setText(QStringLiteral("周末答疑"));
        form->finishButton()->click();
        // Disabled within the click itself, so a second click cannot create a second course while
        // the answer is pending.
        EXPECT_FALSE(form->finishButton()->isEnabled());
        // The toast is laid on the next turn of the event loop, after the button came back.
        ASSERT_TRUE(TestEnv::waitFor([&] { return form->finishButton()->isEnabled() && !toastText(form).isEmpty(); }));
        EXPECT_EQ(toastText(form), c.toast);
        EXPECT_EQ(service.requestCount(kCreate), c.requests);
        EXPECT_TRUE(form->isVisible());
        // The delegate hears nothing of a failure: the form stays open with its input, ready for
        // another try.
        EXPECT_EQ(delegate.report.count, 0);
        form->cancelOnClicked();
        // Cancelling calls the delegate too, with no course. Without the reset, the next case
        // would find a count of 1 where it expects 0.
        delegate.report = {};
    }
}

// The price as a teacher types it, for a charged course and for one switched back to free:
// either the field's error mark and nothing sent, or the exact decimal on the wire and in
// the cached course.
TEST_F(FormTest, TypedPricesAreSentExactlyOrMarked)
{
    // Comes before the forms are opened, since the price rows are hidden without a rule that shows
    // them.
    applyPriceRule(QStringLiteral("999.0")); // prices shown
    // The same room number serves for all creations, so each accepted case replaces the price that
    // the previous one left in the cache.
    service.setAnswer(kCreate, LiveTestKit::answer(QJsonObject{{QStringLiteral("roomID"), 960}}));
    const QString err; // the error mark
    // Accepted are plain decimals above zero, with up to two places and at most 999999.99. Refused
    // are forms that a number parser might let through, such as "1e3", "nan" and "inf", and also
    // signs, spaces, trailing letters, a third decimal place and zero itself.
    const struct {
        QString typed;
        QString chargedWire; // the "coursePrice" text sent for a charged course; empty: refused
    } cases[] = {
        {QStringLiteral("19.99"), QStringLiteral("19.99")},
        {QStringLiteral("0.1"), QStringLiteral("0.1")},
        {QStringLiteral("12.5"), QStringLiteral("12.5")},
        {QStringLiteral("200"), QStringLiteral("200")},
        {QStringLiteral("999999.99"), QStringLiteral("999999.99")},
        {QStringLiteral("1e3"), err},
        {QStringLiteral("12abc"), err},
        {QString(), err},
        {QStringLiteral("-1"), err},
        {QStringLiteral("nan"), err},
        {QStringLiteral("inf"), err},
        {QStringLiteral("0"), err},
        {QStringLiteral("0.00"), err},
        {QStringLiteral("1.999"), err},
        {QStringLiteral("1000000"), err},
        {QStringLiteral(" 5"), err},
    };
    // Reads the number from the raw text of the request, up to the next comma, brace or space.
    // Going through a parsed double would hide a value written with rounding noise, such as
    // 19.989999999999998 for 19.99.
    static const QRegularExpression sentPrice(QStringLiteral("\"coursePrice\":\\s*([^,}\\s]*)"));
    // Sixteen texts in two rounds. In the charged round eleven of them are refused and five are
    // sent. In the free round all sixteen are sent, with the price 0, because the text left in the
    // hidden field must not matter.
    for (const bool charged : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE((charged ? "charged, typed \"" : "free, typed \"") + c.typed.toStdString() + "\"");
            // The records and the report are reset at the start of the pass, because the refused
            // cases leave through `continue` after a cancel that was reported as well.
            service.clearRecords();
            delegate.report = {};
            Form *form = openDraft();
            ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
            form->courseNameTextField()->setText(QStringLiteral("定价课"));
            // The teacher picks "charged", types the price, and for a free course changes
            // their mind afterwards.
            QTest::mouseClick(form->money2Button(), Qt::LeftButton);
            ASSERT_FALSE(form->priceStackView()->isHidden());
            // For the empty text this types nothing, and the field stays as it was.
            QTest::keyClicks(form->priceTextField(), c.typed);
            EXPECT_EQ(form->priceTextField()->text(), c.typed); // nothing typed is changed
            if (!charged)
                QTest::mouseClick(form->money1Button(), Qt::LeftButton);
            QTest::mouseClick(form->finishButton(), Qt::LeftButton);

            // Just a charged course depends on the typed price; for a free one, "nan" in the field
            // is no reason to refuse.
            const bool refused = charged && c.chargedWire.isEmpty();
            if (refused) {
                EXPECT_FALSE(form->priceTipsLabel()->text().isEmpty());
                EXPECT_TRUE(form->priceTextField()->styleSheet().contains(QStringLiteral("ff2600")));
                EXPECT_TRUE(form->finishButton()->isEnabled());
                if (c.typed == QStringLiteral("1.999")) {
                    TestEnv::waitPast(0); // laid out with the message
                    EXPECT_TRUE(form->grab().save(TestEnv::artifactsDir() + QStringLiteral("/live_form_price_error.png")));
                }
                ASSERT_TRUE(flushed());
                // The mark must come from a check made before sending, not from an answer of the
                // service.
                EXPECT_EQ(service.requestCount(kCreate), 0);
                form->cancelOnClicked();
                continue;
            }
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
            // An ASSERT, because taking the first request of an empty list is not allowed.
            ASSERT_EQ(service.requestCount(kCreate), 1);
            const FakeCourseService::Request request = service.requests(kCreate).first();
            const QString wire = charged ? c.chargedWire : QStringLiteral("0");
            EXPECT_EQ(sentPrice.match(request.text).captured(1), wire) << request.text.toStdString();
            // The charge type is sent as 2 for a charged course and 1 for a free one, separately
            // from the price.
            EXPECT_EQ(request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("courseType")).toInt(),
                      charged ? 2 : 1);
            const ZebCourseModelPtr cached = ZNCourseManager::getInstance().getLiveCourseWithRoomID(960);
            ASSERT_TRUE(cached);
            // Comparing doubles for equality is right here: the same decimal text gives the same
            // double, and no arithmetic should come in between.
            EXPECT_EQ(cached->coursePrice, wire.toDouble());
        }
    }
}

// Three ways to leave the form: Escape on a draft reports no course, Escape on an edited course
// reports that course, and Cancel calls the delegate without a course.
TEST_F(FormTest, EscapeOnADraftReportsNoCourseAndCancelNeverDoes)
{
    // A cached course with the draft's number must not be what Escape reports.
    Form *form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    // Taken before the form closes, because the form deletes itself afterwards and the plain
    // pointer would then dangle.
    QPointer<Form> watch(form);
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    EXPECT_FALSE(delegate.report.course);
    EXPECT_FALSE(delegate.report.isCreate);
    ASSERT_TRUE(TestEnv::waitFor([&] { return watch.isNull(); }));

    // Escape on an edited course reports it (once), Cancel reports nothing.
    delegate.report = {};
    form = openForm(liveCourse(880, 7), false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    QTest::keyClick(form, Qt::Key_Escape);
    // The second Escape reaches a form that is already closing. A second report would push the
    // count to 2 and the wait below would fail.
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    ASSERT_TRUE(delegate.report.course);
    EXPECT_EQ(delegate.report.course->roomID, 880);
    // The course has a number from the service, so it must not be reported as a local one.
    EXPECT_FALSE(delegate.report.isLocal);
    EXPECT_FALSE(delegate.report.isCreate);

    delegate.report = {};
    form = openForm(liveCourse(881, 7), false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    // -1 is neither Rejected (0) nor Accepted (1), so a dialog that never emits finished() is
    // noticed.
    int result = -1;
    QObject::connect(form, &QDialog::finished, &window, [&result](int r) { result = r; });
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    // The delegate is still called once on Cancel, so that it learns of the end; the null course
    // is what tells this apart from Escape. The click is handled directly, so no wait is needed.
    EXPECT_EQ(delegate.report.count, 1);
    EXPECT_FALSE(delegate.report.course);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(result, QDialog::Rejected); // as the recorded course form ends on cancel
}

// The owner is user 9 while user 7 is signed in. The form opens and is filled as usual, but its
// inputs are disabled and just Cancel works.
TEST_F(FormTest, CourseOfAnotherTeacherIsReadOnly)
{
    // The answer lists the creator, number 9, along with the co-teacher 120. Only the latter gets
    // a tag, hence one item and not two.
    service.setAnswer(QStringLiteral("Multiplayer.Course.Teachers"),
                      LiveTestKit::answer(QJsonArray{LiveTestKit::teacher(9, 5), LiveTestKit::teacher(120)}));
    ZebCourseModelPtr cached = liveCourse(882, 9);
    Form *form = openForm(cached, false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->teacherItems().size() == 1; }));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("编辑直播课"));
    EXPECT_FALSE(form->canEdit());
    // The list type is spelled out because the widgets have different classes, from which no
    // common element type could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{
             form->courseNameTextField(), form->dateButton(), form->timeButton(), form->info1Button(),
             form->info2Button(), form->info3Button(), form->addTeacherButton(), form->teacherIntroTextField(),
             form->courseIntroTextField(), form->coverImageButton(), form->finishButton()})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(form->cancelButton()->isEnabled());
    // The tag of the co-teacher (not of the creator) has no remove button.
    EXPECT_EQ(form->teacherItems().first()->nickLabel()->text(), QStringLiteral("teacher 120"));
    // Without the button the co-teachers can be seen but not taken away.
    EXPECT_TRUE(form->teacherItems().first()->actionButton()->isHidden());
    // Filled from the course; the creator's nick is shown as text, not markup.
    EXPECT_EQ(form->courseNameTextField()->text(), QStringLiteral("初三物理"));
    EXPECT_EQ(form->createrNameLabel()->text(), QStringLiteral("<b>李老师</b>"));
    EXPECT_EQ(form->createrNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->teacherIntroTextField()->text(), QStringLiteral("十年教龄"));
    // The form shows the stored start and does not replace it with the default that a new course
    // gets.
    EXPECT_EQ(form->timeButton()->currentDate(), QDateTime::fromSecsSinceEpoch(1893456000));
    // Editing shows the start time choice and the charge type as text.
    EXPECT_TRUE(form->dateSetableStackView()->isHidden());
    EXPECT_EQ(form->dateSetDisableLabel()->text(), QStringLiteral("设置上课时间"));
    EXPECT_TRUE(form->money1Button()->isHidden());
    EXPECT_EQ(form->courseTypeLabel()->text(), QStringLiteral("免费"));
    // The course handed in is never changed by the form.
    form->courseNameTextField()->setText(QStringLiteral("改过的"));
    // setText() works on a disabled field too, so this shows that the form writes to its own copy
    // and not to the course object it was given.
    EXPECT_EQ(cached->title, QStringLiteral("初三物理"));
    form->cancelOnClicked();
}

// Two answers make up the choice: the row says whether enrolment is on, the columns say what is
// asked for. The test lets the columns win the race and checks that they do not settle the choice
// on their own.
TEST_F(FormTest, EnrolmentChoiceOfAnEditedCourseWaitsForTheRow)
{
    const QJsonArray columns{QJsonObject{{"coltype", 2}, {"id", 0}, {"itype", 0}, {"name", "姓名"}, {"verify", 0}},
                             QJsonObject{{"coltype", 1}, {"id", 1}, {"itype", 1}, {"name", "手机号"}, {"verify", 1}}};
    // The columns answer first; the row comes later and settles the choice.
    service.setAnswer(QStringLiteral("Course.Enrolment.Column"), LiveTestKit::answer(columns));
    FakeCourseService::Answer row = LiveTestKit::answer(QJsonObject{{QStringLiteral("enrollTableEnable"), true}});
    // The delay leaves a gap in which the columns have arrived and the row has not; the check for
    // "none" further down falls into that gap.
    row.delayMs = 150;
    service.setAnswer(QStringLiteral("Course.Get.Row"), row);
    Form *form = openForm(liveCourse(883, 7), false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !form->enrolmentColumn().isEmpty(); }));
    EXPECT_EQ(form->infoType(), Form::LiveInfo::none);
    // With the row's switch on and the phone column's `verify` at 1, the choice becomes name and
    // phone.
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->infoType() == Form::LiveInfo::nameAndPhone; }));
    EXPECT_TRUE(form->info1Button()->isChecked());
    EXPECT_FALSE(form->info3Button()->isChecked());
    const QList<QJsonObject> asked = sent(QStringLiteral("Course.Get.Row"));
    ASSERT_EQ(asked.size(), 1);
    // The room number travels as text, so the comparison is with the string "883" and not with a
    // number.
    EXPECT_EQ(asked.first().value(QStringLiteral("roomID")), QJsonValue(QStringLiteral("883")));
    form->cancelOnClicked();
}

// Follows one edit from the cached course through the request to the new cache entry. Courses in
// the cache are treated as snapshots: an edit replaces the entry and leaves objects already handed
// out alone.
TEST_F(FormTest, EditSendsTheUpdateAndHandsTheCacheACopy)
{
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    cache.addLiveCourse(liveCourse(884, 7));
    // Read back from the cache, so that the form gets the very object whose later fate is checked
    // at the end.
    ZebCourseModelPtr cached = cache.getLiveCourseWithRoomID(884);
    ASSERT_TRUE(cached);
    Form *form = openForm(cached, false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    int result = -1;
    QObject::connect(form, &QDialog::finished, &window, [&result](int r) { result = r; });
    form->courseNameTextField()->setText(QStringLiteral("初三物理（提高）"));
    // Asks for the name alone; in the request this shows as enrolment switched on with the phone
    // column's `verify` at false.
    form->info2Button()->click();
    form->finishButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    ASSERT_EQ(service.requestCount(kUpdate), 1);
    const QJsonObject v = sent(kUpdate).first();
    EXPECT_EQ(v.value(QStringLiteral("roomID")), QJsonValue(QStringLiteral("884")));
    EXPECT_EQ(v.value(QStringLiteral("title")), QJsonValue(QStringLiteral("初三物理（提高）")));
    // The wire format is local time to the minute. The expected text goes through the same local
    // conversion, so the test holds in every time zone.
    EXPECT_EQ(v.value(QStringLiteral("startTime")),
              QJsonValue(QDateTime::fromSecsSinceEpoch(1893456000).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    EXPECT_EQ(v.value(QStringLiteral("enrollTableEnable")), QJsonValue(true));
    EXPECT_EQ(v.value(QStringLiteral("enrollcols")).toArray().at(1).toObject().value(QStringLiteral("verify")),
              QJsonValue(false));
    EXPECT_EQ(v.value(QStringLiteral("teacherIntro")), QJsonValue(QStringLiteral("十年教龄")));
    EXPECT_FALSE(v.contains(QStringLiteral("teacher")));
    // The cache holds the new title in a new snapshot; the one handed out stays as it was.
    EXPECT_EQ(cache.getLiveCourseWithRoomID(884)->title, QStringLiteral("初三物理（提高）"));
    // Guards other holders of the old object: had the form or the cache changed it in place, they
    // would see the new title without being told.
    EXPECT_EQ(cached->title, QStringLiteral("初三物理"));
    ASSERT_TRUE(delegate.report.course);
    EXPECT_EQ(delegate.report.course->title, QStringLiteral("初三物理（提高）"));
    EXPECT_FALSE(delegate.report.isCreate);
    // A saved edit ends as Accepted, whereas Cancel ends as Rejected.
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(FormTest, PickedCoTeachersShowAsTagsAndRemovingTheLastHidesTheStrip)
{
    // Three teachers numbered from 100, so the entry at index 1 is "teacher 101".
    servePages(kTeachers, LiveTestKit::teachers(3, 100));
    Form *form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    // The height without the strip, so that the test measures differences and does not depend on
    // which other rows are hidden.
    const int before = form->containerHeight();
    EXPECT_TRUE(form->teacherBgView()->isHidden());

    form->addTeacherButton()->click();
    auto *picker = form->findChild<ZebAddTeacherViewController *>();
    ASSERT_TRUE(picker);
    // The picker fetches its list from the service, so its items exist only after the answer.
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 3; }));
    picker->item(picker->allTeacherCollectionView(), 1)->fullActionButton()->click();
    picker->confirmButton()->click();
    // The tags are there as soon as the confirm click returns, before the picker itself has gone.
    ASSERT_EQ(form->teacherItems().size(), 1);
    EXPECT_FALSE(form->teacherBgView()->isHidden());
    // The strip takes 40 pixels, the same amount that containerHeight() leaves out while it is
    // hidden.
    EXPECT_EQ(form->containerHeight(), before + 40);
    ZebRemoveTeacherCollectionViewItem *tag = form->teacherItems().first();
    EXPECT_EQ(tag->nickLabel()->text(), QStringLiteral("teacher 101"));
    EXPECT_EQ(tag->size(), Form::teacherItemSize(QStringLiteral("teacher 101")));
    EXPECT_FALSE(tag->actionButton()->isHidden());

    // The list reaches the form again once the picker has gone.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !form->findChild<ZebAddTeacherViewController *>(); }));
    // While the picker is open, the form is not the one the teacher list reports to. If the
    // delegate were not handed back, the click on the tag's remove button would not reach the
    // form. The cast picks the interface part of the form, whose address may differ from that of
    // the form itself.
    EXPECT_EQ(form->teacherCtrl()->delegate(), static_cast<ZebPlayerTeacherControlDelegate *>(form));
    tag->actionButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->teacherItems().isEmpty(); }));
    EXPECT_TRUE(form->teacherBgView()->isHidden());
    EXPECT_EQ(form->containerHeight(), before);
    form->cancelOnClicked();
}

// An edit reports and closes only after its cover is done too. The first press fails at the
// storage host and leaves the form open, the second goes through.
TEST_F(FormTest, EditWithANewCoverClosesOnlyAfterTheCoverIsRegistered)
{
    HttpFixture storage;
    ASSERT_TRUE(storage.listen());
    // The handler holds a reference to this variable, so assigning 200 later changes how the same
    // storage host answers.
    int status = 403;
    storage.setHandler([&status](const HttpFixture::Request &) { return HttpFixture::Response(status); });
    // The upload goes to whatever host the service names, here the local fixture. Its `fileID`
    // comes back later as the number under which the cover is registered.
    service.setAnswer(QStringLiteral("User.Get.Upload"),
                      LiveTestKit::answer(QJsonObject{{"accessid", "AK-demo"}, {"dir", "cover/x"},
                                                      {"host", QStringLiteral("127.0.0.1:%1").arg(storage.port())},
                                                      {"name", "c2"}, {"policy", "cG9saWN5"},
                                                      {"signature", "c2ln"}, {"fileID", 7002}}));
    int reloads = 0;
    // Serves as the key of the registration. The callback counts into a local variable, so it is
    // removed again at the end of the test.
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("msg.main.should.reload.data"),
                                                    [&reloads](const QVariantMap &) { ++reloads; });
    Form *form = openForm(liveCourse(885, 7), false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    const QString picture = TestEnv::dataDir() + QStringLiteral("/cover.png");
    QImage source(800, 450, QImage::Format_RGB32);
    source.fill(Qt::darkGreen);
    ASSERT_TRUE(source.save(picture));
    // Calls the step behind the file dialog directly, which leaves the dialog itself out of this
    // test.
    form->coverFileChosen(picture);
    ZebImageCropPanel *panel = nullptr;
    // The picture is decoded in the background, so the panel turns up some time later. The lambda
    // stores it and checks it in one go.
    ASSERT_TRUE(TestEnv::waitFor([&] { return (panel = form->findChild<ZebImageCropPanel *>()) && panel->isVisible(); }));
    panel->onConfirm();
    ASSERT_TRUE(form->coverChanged());

    // An empty 403 from the storage host fails the cover: the form stays, finish works again.
    form->finishButton()->click();
    // The toast is laid on a later turn of the event loop than the button comes back.
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->finishButton()->isEnabled() && !toastText(form).isEmpty(); }));
    EXPECT_EQ(toastText(form), QStringLiteral("更新课程封面失败，请重试。"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(delegate.report.count, 0);
    // One upload for one press: a refusal by the storage host is not tried again.
    EXPECT_EQ(storage.requests().size(), 1);

    // Accepted: the cover is registered, then the form closes and the lists reload once.
    status = 200;
    form->finishButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    const QList<QJsonObject> updates = sent(kUpdate);
    // The first press sent the course but no cover, as the upload had failed. The second sent the
    // course again and then the cover: 1 + 2 = 3.
    ASSERT_EQ(updates.size(), 3); // the course at each press, then the accepted cover
    EXPECT_EQ(updates.last().value(QStringLiteral("coverMediaId")).toInt(), 7002);
    // Exactly one reload in both presses together, so the failed attempt announced nothing.
    EXPECT_EQ(reloads, 1);
    ASSERT_TRUE(delegate.report.course);
    // The address is put together from the credentials: the folder "cover/x", the name "c2" and
    // the ending ".jpg".
    EXPECT_TRUE(delegate.report.course->coverUrl.endsWith(QStringLiteral("/cover/x/c2.jpg")));
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(FormTest, ChosenPicturesAreDecodedOffTheWindowThreadAndHugeOnesRefused)
{
    // The observer runs on the decoding thread while the test reads the list on its own, so both
    // sides take this lock.
    std::mutex mutex;
    QList<QThread *> decodedOn;
    CoverPictureLoader::setDecodeObserver([&](const QString &) {
        std::lock_guard lock(mutex);
        decodedOn.append(QThread::currentThread());
    });
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // lock.
    const auto decodes = [&] {
        std::lock_guard lock(mutex);
        return decodedOn;
    };
    const QString huge = TestEnv::dataDir() + QStringLiteral("/huge.png");
    {
        // The inner scope closes the file, and with it writes out the buffer, before the picture
        // is read back.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hugePng(20000, 20000));
    }
    // Reads the size from the header without decoding the pixels. It shows that the file is a
    // proper picture, so the refusal below is about its size and not about broken data.
    ASSERT_EQ(QImageReader(huge).size(), QSize(20000, 20000));
    const QString photo = TestEnv::dataDir() + QStringLiteral("/photo.png");
    ASSERT_TRUE(AuthoringTestKit::photoLikeImage(1600, 900).save(photo));

    Form *form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    // Kept for comparison, to show that a refused picture leaves the shown cover as it was.
    const QImage placeholder = form->coverImageView()->pixmap().toImage();

    // The huge picture: refused with a message, the cover unchanged, no crop offered.
    form->coverFileChosen(huge);
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastText(form) == CoverPictureLoader::kRefusedMessage; }));
    EXPECT_FALSE(form->findChild<ZebImageCropPanel *>());
    EXPECT_FALSE(form->coverChanged());
    EXPECT_EQ(form->coverImageView()->pixmap().toImage(), placeholder);

    // A photo is offered for cropping.
    form->coverFileChosen(photo);
    ZebImageCropPanel *panel = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (panel = form->findChild<ZebImageCropPanel *>()) && panel->isVisible(); }));
    panel->onConfirm();
    EXPECT_TRUE(form->coverChanged());

    const QList<QThread *> threads = decodes();
    // One entry for the huge picture and one for the photo: the observer is called for a picture
    // that ends up refused as well.
    ASSERT_EQ(threads.size(), 2);
    for (QThread *thread : threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
    // The observer is set for the whole loader and refers to local variables, so it has to be
    // taken out before they go.
    CoverPictureLoader::setDecodeObserver({});
    form->cancelOnClicked();
}

// Unlike an edit, a new course is reported as soon as it is created, and the cover follows behind
// the closed form. Three rounds: a creation whose cover fails, an edit that makes up for it, and a
// creation whose cover is accepted.
TEST_F(FormTest, ANewCourseWhoseCoverFailsIsNamedAndItsEditUploadsTheCover)
{
    HttpFixture storage;
    ASSERT_TRUE(storage.listen());
    int status = 403;
    storage.setHandler([&status](const HttpFixture::Request &) { return HttpFixture::Response(status); });
    // Each round gets its own name and file number, so the checks can tell which upload ended up
    // on the course.
    const auto credentials = [&storage](const char *name, int fileID) {
        return LiveTestKit::answer(QJsonObject{{"accessid", "AK-demo"}, {"dir", "cover/n"},
                                               {"host", QStringLiteral("127.0.0.1:%1").arg(storage.port())},
                                               {"name", name}, {"policy", "cG9saWN5"}, {"signature", "c2ln"},
                                               {"fileID", fileID}});
    };
    int reloads = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("msg.main.should.reload.data"),
                                                    [&reloads](const QVariantMap &) { ++reloads; });
    const QString picture = TestEnv::dataDir() + QStringLiteral("/cover.png");
    QImage source(800, 450, QImage::Format_RGB32);
    source.fill(Qt::darkCyan);
    ASSERT_TRUE(source.save(picture));
    // Chooses and crops a cover, and returns whether the form took it. It uses EXPECT and an `if`
    // because a gtest ASSERT contains a bare `return`, which a lambda with a result does not
    // allow.
    const auto cropCover = [&picture](Form *form) {
        form->coverFileChosen(picture);
        ZebImageCropPanel *panel = nullptr;
        EXPECT_TRUE(TestEnv::waitFor([&] { return (panel = form->findChild<ZebImageCropPanel *>()) && panel->isVisible(); }));
        if (panel)
            panel->onConfirm();
        return form->coverChanged();
    };
    ZNCourseManager &cache = ZNCourseManager::getInstance();

    // Created, then the storage host refuses the cover: the window behind the closed form
    // names the course, which is kept without a cover; the lists are not told of a cover.
    service.setAnswer(kCreate, LiveTestKit::answer(QJsonObject{{QStringLiteral("roomID"), 970}}));
    service.setAnswer(QStringLiteral("User.Get.Upload"), credentials("n1", 8001));
    Form *form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    form->courseNameTextField()->setText(QStringLiteral("封面课"));
    ASSERT_TRUE(cropCover(form));
    QTest::mouseClick(form->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    // The toast is looked for on the window, since by then the form has closed and could not show
    // it. It names the course because nothing else on the screen says which one is meant.
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastText(&window) == Form::coverFailedMessage(QStringLiteral("封面课")); }));
    EXPECT_TRUE(toastText(&window).contains(QStringLiteral("“封面课”")));
    EXPECT_EQ(storage.requests().size(), 1);
    ASSERT_TRUE(flushed());
    // A cover is registered by an update request, and that must not be sent for a picture the
    // storage host refused.
    EXPECT_EQ(service.requestCount(kUpdate), 0);
    EXPECT_EQ(reloads, 0);
    ZebCourseModelPtr created = cache.getLiveCourseWithRoomID(970);
    ASSERT_TRUE(created);
    // The course itself survives the failed cover, so the user can add the picture by editing it.
    EXPECT_TRUE(created->coverUrl.isEmpty());

    // The card's edit of that course uploads the cover and registers it.
    status = 200;
    service.setAnswer(QStringLiteral("User.Get.Upload"), credentials("n2", 8002));
    delegate.report = {};
    form = openForm(created, false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    ASSERT_TRUE(cropCover(form));
    QTest::mouseClick(form->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.report.count == 1; }));
    const QList<QJsonObject> updates = sent(kUpdate);
    ASSERT_EQ(updates.size(), 2); // the course, then its cover
    EXPECT_EQ(updates.last().value(QStringLiteral("coverMediaId")).toInt(), 8002);
    EXPECT_TRUE(cache.getLiveCourseWithRoomID(970)->coverUrl.endsWith(QStringLiteral("/cover/n/n2.jpg")));
    EXPECT_EQ(reloads, 1);

    // A new course whose cover is accepted: registered, and the lists reload to show it.
    reloads = 0;
    service.clearRecords();
    service.setAnswer(kCreate, LiveTestKit::answer(QJsonObject{{QStringLiteral("roomID"), 971}}));
    service.setAnswer(QStringLiteral("User.Get.Upload"), credentials("n3", 8003));
    delegate.report = {};
    form = openDraft();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->isVisible(); }));
    form->courseNameTextField()->setText(QStringLiteral("好封面"));
    ASSERT_TRUE(cropCover(form));
    QTest::mouseClick(form->finishButton(), Qt::LeftButton);
    // Waits for the reload and not for the report, because the report comes with the creation and
    // says nothing about the cover.
    ASSERT_TRUE(TestEnv::waitFor([&] { return reloads == 1; }));
    // The course went out as a creation, so the one update is the registration of the cover.
    EXPECT_EQ(sent(kUpdate).size(), 1);
    EXPECT_EQ(sent(kUpdate).first().value(QStringLiteral("coverMediaId")).toInt(), 8003);
    EXPECT_TRUE(cache.getLiveCourseWithRoomID(971)->coverUrl.endsWith(QStringLiteral("/cover/n/n3.jpg")));
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

// ---- From the main window ----

namespace {

// Runs the forms inside the real main window: the openers installed here lead its add tile and
// card entries to the live course form.
class LiveFormFlow : public MainTestKit::MainTest
{
protected:
    // The answer handler and the openers are in place before the base class brings up the main
    // window, so that they are there for whatever it asks for or opens. The live page is available
    // only after that.
    void SetUp() override
    {
        // One upcoming course, so that the live page shows its sections and the add tile.
        service.setHandler(QStringLiteral("Course.Get.Coming"), [](const FakeCourseService::Request &request) {
            // The page asks for its sections by status. Course 501 is returned for status 1 alone;
            // otherwise the list is empty, so the course does not show up twice.
            const int status =
                request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("status")).toInt();
            QJsonArray list;
            if (status == 1)
                list.append(QJsonObject{{QStringLiteral("roomID"), 501}, {QStringLiteral("liveType"), 1},
                                        {QStringLiteral("status"), 1}, {QStringLiteral("classroomID"), 42},
                                        {QStringLiteral("uID"), 1001}, {QStringLiteral("title"), QStringLiteral("已有课程")}});
            return std::optional(MainTestKit::answerWith(list));
        });
        // openers() gives access to one shared table, so the old entries are copied before the
        // live form puts in its own, and TearDown() writes them back.
        previous = ZebCourseSheets::openers();
        ZebCreateLiveViewController::installOpeners();
        MainTest::SetUp();
        live = std::dynamic_pointer_cast<ZebLiveListObject>(content->liveVC()->viewControllerDelegate());
        // A failed ASSERT in SetUp() keeps the test body from running, so the tests can use `live`
        // without checking it.
        ASSERT_TRUE(live);
    }

    void TearDown() override
    {
        // The main window goes first, while the openers it was set up with are still in place.
        MainTest::TearDown();
        ZebCourseSheets::openers() = previous;
    }

    // Returns a visible dialog of type T, or null. It goes through all widgets because these
    // dialogs have a parent. If several were visible the order would be unspecified, so the tests
    // keep to one of a kind at a time.
    template <typename T>
    static T *visibleDialog()
    {
        for (QWidget *top : QApplication::allWidgets())
            if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    ZebCourseSheets::Openers previous;
    std::shared_ptr<ZebLiveListObject> live;
};

} // namespace

// The whole path of a new test course: add tile, type choice, form with co-teachers and cover,
// creation, live window, and at last the registration of the cover.
TEST_F(LiveFormFlow, TestCourseFromTheAddTileOpensItsLiveWindow)
{
    ASSERT_TRUE(TestEnv::waitFor([&] { return live->statusArray().size() > 1; }));
    // The add tile is the first cell of the first section; the wait before it makes sure that the
    // sections have been filled.
    auto *tile = qobject_cast<ZebMainAddCollectionItem *>(content->liveVC()->collectionView()->itemAt({0, 0}));
    ASSERT_TRUE(tile);
    service.setAnswer(kTeachers, MainTestKit::answerWith(QJsonArray{LiveTestKit::teacher(2001), LiveTestKit::teacher(2002)}));
    service.setAnswer(kCreate, MainTestKit::answerWith(QJsonObject{{QStringLiteral("roomID"), 777}}));
    service.setAnswer(QStringLiteral("Course.Get.Info"),
                      MainTestKit::answerWith(QJsonObject{{QStringLiteral("roomID"), 777}, {QStringLiteral("liveType"), 1},
                                                          {QStringLiteral("status"), 1}, {QStringLiteral("test"), true},
                                                          {QStringLiteral("title"), QStringLiteral("试讲")}}));

    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ZebCreateLiveSelectViewController *chooser = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (chooser = visibleDialog<ZebCreateLiveSelectViewController>()); }));
    EXPECT_EQ(chooser->size(), QSize(480, 502));
    EXPECT_EQ(chooser->createTestLiveButton()->text(), QStringLiteral("创建测试直播(限长15分钟)"));
    // The chooser deletes itself at some point, so its lifetime is followed through a guarded
    // pointer.
    QPointer<ZebCreateLiveSelectViewController> chooserAlive(chooser);
    chooser->createTestLiveButton()->click();

    Form *form = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (form = visibleDialog<Form>()); }));
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(chooserAlive); // kept until the form reports
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("创建测试直播"));
    // The form hangs on the chooser's parent and not on the chooser, which is hidden by now and
    // will be deleted when the form reports.
    EXPECT_EQ(form->parentWidget(), chooser->parentWidget());

    typeInto(form->courseNameTextField(), QStringLiteral("试讲"));
    form->info2Button()->click();
    form->teacherIntroTextField()->setText(QStringLiteral("物理组"));
    // Co-teachers from the picker.
    form->addTeacherButton()->click();
    auto *picker = form->findChild<ZebAddTeacherViewController *>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 2; }));
    picker->item(picker->allTeacherCollectionView(), 0)->fullActionButton()->click();
    picker->item(picker->allTeacherCollectionView(), 1)->fullActionButton()->click();
    picker->confirmButton()->click();
    // Both picks count because an item's button toggles that teacher alone; the order of picking
    // returns in the request as "2001,2002".
    ASSERT_EQ(form->teacherItems().size(), 2);

    // A cover: the file choice, then the crop panel confirmed.
    HttpFixture storage;
    ASSERT_TRUE(storage.listen());
    storage.setHandler([](const HttpFixture::Request &) { return HttpFixture::Response(200); });
    service.setAnswer(QStringLiteral("User.Get.Upload"),
                      MainTestKit::answerWith(QJsonObject{{"accessid", "AK-demo"}, {"dir", "cover/20261215"},
                                                          {"host", QStringLiteral("127.0.0.1:%1").arg(storage.port())},
                                                          {"name", "c1"}, {"policy", "cG9saWN5"},
                                                          {"signature", "c2ln"}, {"fileID", 7001}}));
    const QString picture = TestEnv::dataDir() + QStringLiteral("/cover.png");
    QImage source(1280, 720, QImage::Format_RGB32);
    source.fill(QColor(0x4A, 0x90, 0xE2));
    ASSERT_TRUE(source.save(picture));
    form->coverImageButton()->click();
    ASSERT_TRUE(form->coverFileDialog());
    // The choice opens among the user's pictures (or at home), not where the program started.
    const QString opensIn = form->coverFileDialog()->directory().absolutePath();
    EXPECT_EQ(opensIn, QDir(CoverPictureLoader::startFolder()).absolutePath());
    EXPECT_NE(opensIn, QDir::currentPath());
    EXPECT_EQ(form->coverFileDialog()->windowTitle(), QStringLiteral("选择封面"));
    // Stands in for the user's choice: the dialog's signal is emitted directly and the dialog then
    // closed, so no file list has to be operated.
    emit form->coverFileDialog()->fileSelected(picture);
    form->coverFileDialog()->close();
    ZebImageCropPanel *panel = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (panel = form->findChild<ZebImageCropPanel *>()) && panel->isVisible(); }));
    panel->onConfirm();
    ASSERT_TRUE(TestEnv::waitFor([&] { return form->coverChanged(); }));
    // Encodes the cropped cover just as the upload is expected to, as JPEG with default quality,
    // so the two can be compared byte by byte later. It is done now because the form will be gone
    // by then.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        form->coverImage().save(&buffer, "JPEG");
    }

    // Read before finishing, as the form does not outlive its report.
    const QDateTime start = form->timeButton()->currentDate();
    form->finishButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->windowControllerOf(WCType::whiteboard) != nullptr; }));

    ASSERT_EQ(service.requestCount(kCreate), 1);
    const QJsonObject v = service.requests(kCreate).first().envelope.value(QStringLiteral("v")).toObject();
    // The request is compared as a whole, so an extra or missing key fails as well as a wrong
    // value. The phone column's `verify` is false because the name-only choice was clicked, and
    // the price is 0 with charge type 1 because the course is free.
    const QJsonObject golden = QJsonDocument::fromJson(QStringLiteral(R"({
        "liveType": 1, "title": "试讲", "startTime": "%1", "startTimeEnable": true,
        "courseType": 1, "coursePrice": 0, "enrollTableEnable": true,
        "enrollcols": [{"coltype": 2, "id": 0, "itype": 0, "name": "姓名", "verify": 0},
                       {"coltype": 1, "id": 1, "itype": 1, "name": "手机号", "verify": false}],
        "teacher2": "2001,2002", "teacherIntro": "物理组", "intro": "", "test": true, "solva_open": false})")
                                                           .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                                                           .toUtf8())
                                  .object();
    EXPECT_EQ(v, golden) << QJsonDocument(v).toJson().toStdString();

    // The course is cached as an upcoming live course of the classroom.
    const ZebCourseModelPtr cached = ZNCourseManager::getInstance().getLiveCourseWithRoomID(777);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->status, 1u);
    EXPECT_EQ(cached->startTimeEnable, 1);
    EXPECT_EQ(cached->classroomID, 42);
    EXPECT_FALSE(cached->zeb_local);
    EXPECT_TRUE(cached->test);

    // The live window is the new course's, refreshed from the service.
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 1);
    auto *liveWindow =
        qobject_cast<ZebCoursePublishWindowController *>(delegate->windowControllerOf(WCType::whiteboard));
    ASSERT_TRUE(liveWindow);
    EXPECT_EQ(liveWindow->course()->roomID, 777);
    // With the form's report the chooser has done its work and deletes itself.
    EXPECT_TRUE(TestEnv::waitFor([&] { return chooserAlive.isNull(); }));

    // The cover reached the storage host as the form's fields and the cropped picture, and was
    // registered with the course.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kUpdate) == 1; }));
    ASSERT_EQ(storage.requests().size(), 1);
    QStringList names;
    for (const HttpFixture::FormPart &part : storage.requests().first().parts)
        names << QString::fromUtf8(part.name);
    // The order counts as well as the names: `file` has to be the last part, as form uploads to
    // OSS require.
    EXPECT_EQ(names, QStringList({"name", "key", "policy", "OSSAccessKeyId", "success_action_status", "signature", "file"}));
    EXPECT_EQ(storage.requests().first().parts.last().data, jpeg);
    const QJsonObject cover = service.requests(kUpdate).first().envelope.value(QStringLiteral("v")).toObject();
    // The same number that came with the upload credentials; it ties the stored picture to course
    // 777.
    EXPECT_EQ(cover.value(QStringLiteral("coverMediaId")).toInt(), 7001);
    EXPECT_EQ(cover.value(QStringLiteral("oss")).toInt(), 1);
    EXPECT_EQ(cover.value(QStringLiteral("roomID")).toInt(), 777);

}

TEST_F(LiveFormFlow, CardEditOpensTheFormAndChooserCancelCreatesNothing)
{
    ZebCreateLiveSelectViewController *chooser = ZebCreateLiveSelectViewController::present(mainController->window());
    ASSERT_TRUE(TestEnv::waitFor([&] { return chooser->isVisible(); }));
    QPointer<ZebCreateLiveSelectViewController> alive(chooser);
    // Hover feedback follows the pointer.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(chooser->createLiveButton(), &enter);
    EXPECT_EQ(chooser->createLiveImageName(), QStringLiteral("C-CreateLive-Selected"));
    QApplication::sendEvent(chooser->createLiveButton(), &leave);
    EXPECT_EQ(chooser->createLiveImageName(), QStringLiteral("C-CreateLive-Normal"));
    QApplication::sendEvent(chooser->createTestLiveButton(), &enter);
    EXPECT_TRUE(chooser->createTestLiveButton()->styleSheet().contains(QStringLiteral("#516F9C")));
    QApplication::sendEvent(chooser->createTestLiveButton(), &leave);
    EXPECT_TRUE(chooser->createTestLiveButton()->styleSheet().contains(QStringLiteral("#909199")));
    QTest::keyClick(chooser, Qt::Key_Escape);
    EXPECT_FALSE(chooser->isVisible());
    // Leaving with Escape must delete the chooser, not just hide it; only then does the check that
    // no form came up close the first half.
    ASSERT_TRUE(TestEnv::waitFor([&] { return alive.isNull(); }));
    EXPECT_FALSE(visibleDialog<Form>());

    // The edit entry of a card opens the form for a live course.
    ZebCourseSheets::showCourseForm(ZebCourseSheets::Form::live, mainController->window(), liveCourse(501, 1001),
                                    false, nullptr, nullptr);
    Form *form = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (form = visibleDialog<Form>()); }));
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("编辑直播课"));
    EXPECT_TRUE(form->canEdit());
    form->cancelOnClicked();
}
