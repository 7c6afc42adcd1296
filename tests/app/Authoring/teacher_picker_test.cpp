// The co-teacher picker and the new teacher sheet over the real organisation and course
// teacher controls, against the fake service.
#include "../ScreenshotCheck.h"
#include "../Live/LiveTestKit.h"
#include "Authoring/ZebAddNewTeacherViewController.h"
#include "Authoring/ZebAddTeacherCollectionViewItem.h"
#include "Authoring/ZebAddTeacherViewController.h"
#include "Live/Session/ZebCorpTeacherControl.h"
#include "Course/ZebCourseModel.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Kit/ZebToastView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Both names are keys into the fake service: a test scripts an answer under one of them and later
// reads the recorded requests back under the same one.
const QString kTeachers = QStringLiteral("Multiplayer.Classroom.Teachers");
const QString kAdd = QStringLiteral("Corporation.Employee.Add");
// Lies inside the served ids 100...156 on purpose, so the picker has someone to leave out: 57
// teachers served, 56 offered, which is the count the tests wait for.
constexpr qint64 kCreator = 105;

// An empty optional stands for a field the teacher does not have, which the search and identity
// rules treat differently from a value that fails to match.
std::shared_ptr<ZebPlayerTeacher> record(std::optional<qint64> uID, std::optional<QString> phone,
                                         std::optional<QString> nick)
{
    auto t = std::make_shared<ZebPlayerTeacher>();
    t->uID = uID;
    t->phone = std::move(phone);
    t->nick = std::move(nick);
    return t;
}

std::shared_ptr<ZebPlayerTeacher> fromJson(const QJsonObject &json)
{
    return std::make_shared<ZebPlayerTeacher>(ZebPlayerTeacher::fromJson(json));
}

// Keeps order, repeats and absent ids, so comparing two results also checks where an entry was
// added and how often a teacher occurs.
QList<std::optional<qint64>> ids(const ZebPlayerTeacherList &list)
{
    QList<std::optional<qint64>> out;
    for (const auto &t : list)
        out.append(t->uID);
    return out;
}

// The text of the newest toast shown in `window`, or nothing.
QString toastText(QWidget *window)
{
    // Qt lists children in the order they were added, so the last toast is taken as the newest.
    // The empty string for no toast lets a test wait until the text is non-empty.
    const auto toasts = window->findChildren<ZebToastView *>();
    return toasts.isEmpty() ? QString() : toasts.last()->textLabel()->text();
}

class PickerTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the sign-in and the paged answers below work
        // on the service it prepares. The "314" given at sign-in comes back as the classroomID of
        // an add request.
        ServiceTest::SetUp();
        signIn(QStringLiteral("1"), QStringLiteral("314"));
        // 57 organisation teachers (ids 100...156), the course's creator among them.
        servePages(kTeachers, LiveTestKit::teachers(57, 100));
        // The course's own uID names its creator; teachersWithoutCreater() compares against it,
        // which is why 105 drops out of the picker's starting selection.
        auto course = std::make_shared<ZebCourseModel>();
        course->uID = kCreator;
        teacherCtrl = std::make_unique<ZebPlayerTeacherControl>(course);
        // The course's teachers: the creator, 100, and 101 twice.
        teacherCtrl->setTeachers({fromJson(LiveTestKit::teacher(kCreator)), fromJson(LiveTestKit::teacher(100)),
                                  fromJson(LiveTestKit::teacher(101)), fromJson(LiveTestKit::teacher(101))});
        window.resize(900, 640);
        window.show();
    }

    // Returns without waiting for the organisation list, so a test that needs rows must first wait
    // for 56 teachers. The controls and the handler are set before open(), so loading and closing
    // find them in place.
    ZebAddTeacherViewController *openPicker()
    {
        auto *picker = new ZebAddTeacherViewController(&window);
        picker->setTeacherCtrl(teacherCtrl.get());
        picker->setCorpTeahcerCtrl(&corpCtrl);
        picker->complateHandler = [this] { ++completions; };
        picker->open();
        return picker;
    }

    // The organisation row of teacher `uID`.
    ZebAddTeacherCollectionViewItem *organisationRow(ZebAddTeacherViewController *picker, qint64 uID)
    {
        // Searches the list as currently filtered, and relies on row i of the view showing entry i
        // of allTeachers(). A teacher without an id matches no number.
        for (int i = 0; i < picker->allTeachers().size(); ++i)
            if (picker->allTeachers().at(i)->uID == uID)
                return picker->item(picker->allTeacherCollectionView(), i);
        // Null means the teacher is not offered; callers that use the row directly must ask for
        // one that is known to be in the list.
        return nullptr;
    }

    // Declared before the window, so destroyed after it: pickers still parented to the window go
    // first, while the controls they hold as raw pointers are alive.
    std::unique_ptr<ZebPlayerTeacherControl> teacherCtrl;
    ZebCorpTeacherControl corpCtrl{kCreator};
    QMainWindow window;
    int completions = 0;
};

} // namespace

TEST(TeacherPickerRules, SearchByPhoneElseByNick)
{
    // Teacher 3 has no phone and teacher 4 no nick, so the cases also run over absent fields. The
    // empty text must return teacher 3 too, which a plain phone search would lose.
    const ZebPlayerTeacherList all = {
        record(1, QStringLiteral("13800000001"), QStringLiteral("Li Lei")),
        record(2, QStringLiteral("13911112222"), QStringLiteral("Han Meimei 1")),
        record(3, std::nullopt, QStringLiteral("Lily")),
        record(4, QStringLiteral("15000000000"), std::nullopt),
    };
    // The whole text is matched, not its words: "Han Meimei 1" holds a 1, but no phone contains
    // the full string, so the search falls through to the nicks and finds teacher 2.
    const struct {
        QString text;
        QList<std::optional<qint64>> expected;
    } cases[] = {
        {QString(), {1, 2, 3, 4}},
        {QStringLiteral("0000"), {1, 4}},
        {QStringLiteral("1111"), {2}},                // found by phone although no nick holds it
        {QStringLiteral("1"), {1, 2, 4}},             // phones match, so nicks are not searched
        {QStringLiteral("Li"), {1, 3}},               // no phone matches: by nick
        {QStringLiteral("li"), {}},                   // case-sensitive
        {QStringLiteral("Han Meimei 1"), {2}},
        {QStringLiteral("7"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(ZebAddTeacherViewController::filtered(all, c.text)), c.expected) << c.text.toStdString();

    // Identity rests on the id alone. Two teachers without an id count as the same, an id never
    // equals a missing one, and differing phone or nick do not matter.
    const ZebPlayerTeacher none1, none2;
    EXPECT_TRUE(ZebAddTeacherViewController::isSameTeacher(none1, none2)); // two absent ids
    EXPECT_FALSE(ZebAddTeacherViewController::isSameTeacher(*all[0], none1));
    EXPECT_TRUE(ZebAddTeacherViewController::isSameTeacher(*all[0], *record(1, std::nullopt, std::nullopt)));
}

TEST_F(PickerTest, LoadsTheOrganisationPageByPageAndStartsFromTheCourseTeachers)
{
    ZebAddTeacherViewController *picker = openPicker();
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));
    QList<int> starts;
    // Collects the start value of each recorded request in sending order; 57 teachers take two
    // requests, numbered 1 and 2.
    for (const QJsonObject &v : sent(kTeachers))
        starts.append(v.value(QStringLiteral("start")).toInt());
    EXPECT_EQ(starts, QList<int>({1, 2}));
    EXPECT_EQ(picker->allTeacherCollectionView()->count(), 56);
    EXPECT_FALSE(organisationRow(picker, kCreator)); // the creator is never offered
    // The course list is 105, 100, 101, 101. The creator is dropped, while the order and the
    // double 101 are kept.
    EXPECT_EQ(ids(picker->teachers()), QList<std::optional<qint64>>({100, 101, 101}));
    EXPECT_EQ(picker->selectedTeacherCollectionView()->count(), 3);

    // Rows: nick and phone as plain text, the select picture by the selection.
    ZebAddTeacherCollectionViewItem *row = organisationRow(picker, 100);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nickLabel()->text(), QStringLiteral("teacher 100"));
    // Plain text makes a nick that contains markup appear literally instead of being rendered.
    EXPECT_EQ(row->nickLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->phoneLabel()->text(), QStringLiteral("13800000100"));
    EXPECT_EQ(row->actionImage(), QStringLiteral("M-success"));
    EXPECT_EQ(organisationRow(picker, 102)->actionImage(), QStringLiteral("M-circle-gary"));
    EXPECT_TRUE(row->fullActionButton()->isEnabled());
    // In the selected list a click on the row as a whole does nothing; removal there goes through
    // the small action button.
    EXPECT_FALSE(picker->item(picker->selectedTeacherCollectionView(), 0)->fullActionButton()->isEnabled());

    // Typing in the search field filters the organisation list.
    QTest::keyClicks(picker->searchTextField(), QStringLiteral("1380000011"));
    // Phones in the test data end in the id, 13800000100 for teacher 100, so the typed prefix
    // 1380000011 leaves one free digit and matches exactly 110...119.
    EXPECT_EQ(ids(picker->allTeachers()), QList<std::optional<qint64>>({110, 111, 112, 113, 114, 115, 116, 117, 118, 119}));
    EXPECT_EQ(picker->allTeacherCollectionView()->count(), 10);

    // A second opening over a complete list asks nothing again.
    picker->onCancel();
    // Forgets the two page requests of the first opening, so the zero below speaks for the second
    // one alone.
    service.clearRecords();
    ZebAddTeacherViewController *again = openPicker();
    // The second picker shares corpCtrl with the first, and the complete list is taken from there.
    ASSERT_TRUE(TestEnv::waitFor([&] { return again->allTeachers().size() == 56; }));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kTeachers), 0);
    again->onCancel();
}

TEST_F(PickerTest, AFailedOrganisationListSaysSoAndItsRetryLoadsIt)
{
    // Every attempt at the first page is refused.
    servePages(kTeachers, LiveTestKit::teachers(57, 100), {1});
    ZebAddTeacherViewController *picker = openPicker();
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->loadFailedView()->isVisible(); }));
    EXPECT_EQ(picker->allTeacherCollectionView()->count(), 0);
    // The first page is tried three times before the failure view appears.
    EXPECT_EQ(service.requestCount(kTeachers), 3);
    // The service is back: the retry, pressed as a person presses it, loads the list.
    servePages(kTeachers, LiveTestKit::teachers(57, 100));
    QTest::mouseClick(picker->retryButton(), Qt::LeftButton, {}, picker->retryButton()->rect().center());
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));
    EXPECT_FALSE(picker->loadFailedView()->isVisible());
    EXPECT_EQ(picker->allTeacherCollectionView()->count(), 56);
    picker->onCancel();
}

TEST_F(PickerTest, ToggleRemovesOneEntryAndRemoveTakesEveryEntry)
{
    ZebAddTeacherViewController *picker = openPicker();
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));

    // Toggling 101 (selected twice) removes one entry; the row stays marked.
    QTest::mouseClick(organisationRow(picker, 101)->actionButton(), Qt::LeftButton);
    // One click turns 100, 101, 101 into 100, 101. The mark depends on whether any entry is left,
    // not on the click, so the row still shows as selected.
    EXPECT_EQ(ids(picker->teachers()), QList<std::optional<qint64>>({100, 101}));
    EXPECT_EQ(organisationRow(picker, 101)->actionImage(), QStringLiteral("M-success"));
    // Toggling an unselected one (by a click anywhere on its row) appends it.
    QTest::mouseClick(organisationRow(picker, 120)->fullActionButton(), Qt::LeftButton);
    EXPECT_EQ(ids(picker->teachers()), QList<std::optional<qint64>>({100, 101, 120}));
    EXPECT_EQ(organisationRow(picker, 120)->actionImage(), QStringLiteral("M-success"));
    EXPECT_EQ(picker->selectedTeacherCollectionView()->count(), 3);

    // Remove in the selected list takes every entry of that teacher.
    QTest::mouseClick(organisationRow(picker, 100)->fullActionButton(), Qt::LeftButton); // 100 off
    // The selection runs 100, 101, 120, then 101, 120, then 101, then empty, then 101, then 101,
    // 130. With a single entry left, a toggle really does switch the teacher off.
    QTest::mouseClick(organisationRow(picker, 120)->fullActionButton(), Qt::LeftButton); // 120 off
    QTest::mouseClick(organisationRow(picker, 101)->fullActionButton(), Qt::LeftButton); // 101 off
    QTest::mouseClick(organisationRow(picker, 101)->fullActionButton(), Qt::LeftButton); // 101 on
    QTest::mouseClick(organisationRow(picker, 130)->fullActionButton(), Qt::LeftButton); // 130 on
    EXPECT_EQ(ids(picker->teachers()), QList<std::optional<qint64>>({101, 130}));
    picker->onCancel();

    // The first picker was cancelled, so its changes never reached teacherCtrl.
    ZebAddTeacherViewController *second = openPicker(); // starts again from 100, 101, 101
    ASSERT_TRUE(TestEnv::waitFor([&] { return second->allTeachers().size() == 56; }));
    // Index 1 of 100, 101, 101 is the first of the two entries for 101; removing it must take the
    // one at index 2 as well.
    ZebAddTeacherCollectionViewItem *selected101 = second->item(second->selectedTeacherCollectionView(), 1);
    ASSERT_TRUE(selected101);
    EXPECT_EQ(selected101->actionImage(), QStringLiteral("cp_resource_delete"));
    QTest::mouseClick(selected101->actionButton(), Qt::LeftButton);
    EXPECT_EQ(ids(second->teachers()), QList<std::optional<qint64>>({100}));
    // A removal in the selected list also has to redraw the organisation row, or its mark would go
    // stale.
    EXPECT_EQ(organisationRow(second, 101)->actionImage(), QStringLiteral("M-circle-gary"));
    second->onCancel();
}

TEST_F(PickerTest, ConfirmWritesTheCourseListAndCancelLeavesIt)
{
    // Cancel has to come first: it leaves the course list untouched for the second pass, whereas
    // confirming rewrites it.
    for (const bool confirm : {false, true}) {
        completions = 0;
        // The picker deletes itself some time after closing, so a guarded pointer is needed to
        // look at it afterwards.
        QPointer<ZebAddTeacherViewController> picker = openPicker();
        ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));
        int confirmed = 0;
        QObject::connect(picker, &ZebAddTeacherViewController::teachersConfirmed, [&] { ++confirmed; });
        // Adds 140 in both passes, so that cancelling has a change to throw away.
        QTest::mouseClick(organisationRow(picker, 140)->actionButton(), Qt::LeftButton);
        if (confirm)
            QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        else
            QTest::keyClick(picker, Qt::Key_Escape);
        EXPECT_FALSE(picker && picker->isVisible());
        EXPECT_EQ(completions, confirm ? 1 : 0);
        EXPECT_EQ(confirmed, confirm ? 1 : 0);
        if (confirm) {
            // Confirming replaces the whole list with the picker's selection, so the creator, who
            // was never part of that selection, is no longer in it.
            EXPECT_EQ(ids(teacherCtrl->teachers()), QList<std::optional<qint64>>({100, 101, 101, 140}));
        } else {
            EXPECT_EQ(ids(teacherCtrl->teachers()), QList<std::optional<qint64>>({kCreator, 100, 101, 101}));
            EXPECT_EQ(ids(teacherCtrl->teachersWithoutCreater()), QList<std::optional<qint64>>({100, 101, 101}));
        }
        // Waiting for the deletion also ends the connection that writes to `confirmed`, a variable
        // local to this pass.
        ASSERT_TRUE(TestEnv::waitFor([&] { return picker.isNull(); }));
    }
}

TEST_F(PickerTest, ScreenshotOfThePicker)
{
    ZebAddTeacherViewController *picker = openPicker();
    // The window must be on screen before its widgets are measured and grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));
    // Puts the pointer over an unselected row.
    QTest::mouseMove(organisationRow(picker, 102));
    EXPECT_GT(ScreenshotCheck::visibleShare(*picker, picker->allTeacherCollectionView()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(*picker, picker->selectedTeacherCollectionView()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(*picker, organisationRow(picker, 100)->nickLabel()), 0.02);
    ASSERT_TRUE(picker->grab().save(TestEnv::artifactsDir() + QStringLiteral("/teacher_picker.png")));
    picker->onCancel();
}

namespace {

class NewTeacherTest : public PickerTest
{
protected:
    // Opens the sheet through the picker rather than directly, so a new teacher travels the real
    // way into the picker's selection.
    ZebAddNewTeacherViewController *openSheet(ZebAddTeacherViewController *picker)
    {
        ZebAddNewTeacherViewController *sheet = picker->showAddNewTeacher();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(sheet->isVisible());
        return sheet;
    }
    static void type(ZebAddNewTeacherViewController *sheet, const QString &phone, const QString &name)
    {
        sheet->phoneTextField()->setText(phone);
        sheet->nameTextField()->setText(name);
    }
};

} // namespace

TEST(NewTeacherRules, MobileNumberIsTheFirstElevenDigits)
{
    // Everything but 0-9 is dropped and the rest cut after eleven digits, so 138000000012 loses
    // its final 2. A short number is returned as it is; rejecting it is left to the sheet's length
    // check.
    const struct {
        QString typed;
        QString mobile;
    } cases[] = {
        {QStringLiteral("138 0000-0001"), QStringLiteral("13800000001")},
        {QStringLiteral("(138) 0000 0001"), QStringLiteral("13800000001")},
        {QStringLiteral("138000000012"), QStringLiteral("13800000001")},
        {QStringLiteral("1380000000"), QStringLiteral("1380000000")},
        {QStringLiteral("１３８"), QString()}, // full-width digits are not 0-9
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZebAddNewTeacherViewController::mobileNumber(c.typed), c.mobile) << c.typed.toStdString();
}

TEST_F(NewTeacherTest, ChecksComeBeforeAnyRequest)
{
    ZebAddTeacherViewController *picker = openPicker();
    ZebAddNewTeacherViewController *sheet = openSheet(picker);
    // The phone is checked before the name: 1380000000 has ten digits and fails at once, while
    // 138-0000-0001 has eleven once the dashes are gone and gets as far as the empty name.
    const struct {
        QString phone;
        QString name;
        QString message;
    } cases[] = {
        {QStringLiteral("1380000000"), QStringLiteral("Li Lei"), ZebAddNewTeacherViewController::kPhoneLengthMessage},
        {QString(), QString(), ZebAddNewTeacherViewController::kPhoneLengthMessage}, // only the phone message
        {QStringLiteral("138-0000-0001"), QString(), ZebAddNewTeacherViewController::kNameMessage},
    };
    for (const auto &c : cases) {
        // Toasts of earlier cases may still be children of the sheet, so the wait looks for one
        // more than before instead of for any toast.
        const int toasts = int(sheet->findChildren<ZebToastView *>().size());
        type(sheet, c.phone, c.name);
        QTest::mouseClick(sheet->comfirmButton(), Qt::LeftButton);
        ASSERT_TRUE(TestEnv::waitFor([&] { return sheet->findChildren<ZebToastView *>().size() == toasts + 1; }));
        EXPECT_EQ(toastText(sheet), c.message);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->comfirmButton()->isEnabled());
    }
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kAdd), 0);
    sheet->onCancel();
    picker->onCancel();
}

TEST_F(NewTeacherTest, ARefusalIsSentOnceAndShowsTheServiceMessage)
{
    ZebAddTeacherViewController *picker = openPicker();
    ZebAddNewTeacherViewController *sheet = openSheet(picker);
    FakeCourseService::Answer refusal = LiveTestKit::answer(QJsonObject(), 2);
    refusal.err = QStringLiteral("该手机号已是本机构老师");
    service.setAnswer(kAdd, refusal);
    // Thirteen digits are typed; the request must carry the first eleven, 13800000001.
    type(sheet, QStringLiteral("138 0000 0001 99"), QStringLiteral("  "));
    QTest::mouseClick(sheet->comfirmButton(), Qt::LeftButton);
    // Read straight after the click, before a wait lets the answer in; later the buttons would be
    // enabled again.
    EXPECT_FALSE(sheet->comfirmButton()->isEnabled()); // busy while the request runs
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !toastText(sheet).isEmpty(); }));
    EXPECT_EQ(toastText(sheet), refusal.err);
    ASSERT_TRUE(flushed());
    // Mobile and name under their own keys; a name of spaces counts as a name.
    EXPECT_EQ(sent(kAdd), QList<QJsonObject>({{{"classroomID", "314"},
                                               {"mobile", "13800000001"},
                                               {"name", "  "},
                                               {"avatar", "0"}}}));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->comfirmButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    // Still the 100, 101, 101 it started with.
    EXPECT_EQ(picker->teachers().size(), 3);
    sheet->onCancel();
    picker->onCancel();
}

TEST_F(NewTeacherTest, AnAddedTeacherJoinsTheSelectionOnlyWhenAskedAndOnlyOnce)
{
    ZebAddTeacherViewController *picker = openPicker();
    ASSERT_TRUE(TestEnv::waitFor([&] { return picker->allTeachers().size() == 56; }));
    // All cases run on the same picker, so each expected selection builds on the one before. The
    // last returns 100, already chosen from the course, which must not be added again.
    const struct {
        bool checked;
        qint64 uID;
        QList<std::optional<qint64>> selection;
    } cases[] = {
        {false, 700, {100, 101, 101}},
        {true, 700, {100, 101, 101, 700}},
        {true, 700, {100, 101, 101, 700}}, // already selected: not twice
        {true, 100, {100, 101, 101, 700}},
    };
    for (const auto &c : cases) {
        QJsonObject created = LiveTestKit::teacher(c.uID);
        // The id that joins the selection comes from this answer, not from the typed phone, which
        // stays the same in all cases.
        service.setAnswer(kAdd, LiveTestKit::answer(created));
        QPointer<ZebAddNewTeacherViewController> sheet = openSheet(picker);
        int added = 0;
        QObject::connect(sheet, &ZebAddNewTeacherViewController::teacherAdded,
                         [&](const std::shared_ptr<ZebPlayerTeacher> &t) {
                             ++added;
                             // The signal comes in both cases, but carries a null teacher when the
                             // box is unchecked; a receiver has to test the pointer.
                             EXPECT_EQ(bool(t), c.checked);
                         });
        type(sheet, QStringLiteral("13800000700"), QStringLiteral("New Teacher"));
        sheet->checkBoxButton()->setChecked(c.checked);
        QTest::mouseClick(sheet->comfirmButton(), Qt::LeftButton);
        // The sheet may be merely hidden or already deleted by the time this looks, and both count
        // as closed.
        ASSERT_TRUE(TestEnv::waitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
        EXPECT_EQ(added, 1);
        EXPECT_EQ(ids(picker->teachers()), c.selection);
        EXPECT_EQ(picker->selectedTeacherCollectionView()->count(), c.selection.size());
    }
    // Cancel reports nothing.
    ZebAddNewTeacherViewController *sheet = openSheet(picker);
    bool called = false;
    sheet->complateHandler = [&](const auto &) { called = true; };
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(called);
    picker->onCancel();
}
