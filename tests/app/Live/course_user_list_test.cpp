/*
 * Drives the teacher list panel through its own buttons and checks three outcomes: what the rows
 * show, which act requests reach the service, and what is handed to the delegate. The fixture
 * fills a control with records, opens a panel over it for a signed-in account, and answers the
 * confirmation alerts by button title. The control holds the state that counts, so the tests read
 * a teacher's status from it as well as from the labels, which can lag behind. Absence of an
 * effect is checked after the queued calls or the service traffic have been let through, because
 * an early look would pass without proving anything.
 */
#include "LiveTestKit.h"
#include "Kit/AlertQueue.h"
#include "Course/ZebCourseModel.h"
#include "Live/ZebCourseUserListItem.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Live/Session/ZebPlayerTeacherControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using LiveTestKit::teacher;

namespace {

// Name of the service request that carries stage acts; acts() picks out the sent payloads by it.
const QString kControl = QStringLiteral("Multiplayer.Course.Teachercontrol");

// The live session's side of the panel: records what the panel hands over.
class RecordingPanelDelegate : public QObject, public ZebCourseUserListVCDelegate
{
public:
    // Holds the record by shared pointer, so a test can compare it with record() by identity:
    // equal means the panel passed on the control's own object, not a copy with the same values.
    struct Call {
        ZebLiveInviteAct act;
        std::shared_ptr<ZebPlayerTeacher> teacher;
    };
    void teacherAction(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher) override
    {
        calls.append({act, teacher});
    }
    void userListDidClose(ZebCourseUserListViewController *) override { ++closes; }
    QList<Call> calls;
    int closes = 0;
};

// Each test gets a fresh fixture, so the delegate's counters start at zero. Within a test they add
// up over all panels opened there.
class CourseUserListTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Room 900 has to match the roomID in act(), otherwise no expected payload would equal a
        // sent one.
        auto c = std::make_shared<ZebCourseModel>();
        c->roomID = 900;
        c->uID = 1;
        control = std::make_unique<ZebPlayerTeacherControl>(c);
    }
    void TearDown() override
    {
        // The alert queue is shared by the whole process, so a question left open by a failed test
        // would be met by the next one. It is rejected while the panel that asked it may still
        // exist.
        if (AlertQueue::shared().currentAlert())
            AlertQueue::shared().currentAlert()->reject();
        // The panel was given plain pointers to the control and the delegate, both members of this
        // fixture, so it has to go before they do. If it already closed and deleted itself, the
        // QPointer is null and the delete does nothing.
        delete panel;
        ServiceTest::TearDown();
    }

    // The control holds `records`; the panel is opened over it, signed in as `me`.
    void open(const QList<QJsonObject> &records, const QString &me)
    {
        // Signing in comes before the panel is built, since the account decides whether the rows
        // offer their action buttons. Accounts are the teachers' uIDs as text, so "1" is the
        // teacher with uID 1.
        signIn(me);
        ZebPlayerTeacherList list;
        for (const QJsonObject &r : records)
            list.append(std::make_shared<ZebPlayerTeacher>(ZebPlayerTeacher::fromJson(r)));
        control->setTeachers(list);
        panel = new ZebCourseUserListViewController;
        panel->setTeacherCtlr(control.get());
        panel->setDelegate(&delegate);
        panel->resize(780, 500);
        panel->open();
        // A fatal assertion returns from this helper but not from its caller, which is why the
        // tests wrap open() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel->isVisible(); }));
    }

    // Row order as shown. A row without a teacher, or whose teacher has no uID, appears as -1
    // instead of being skipped, so a stray row makes the comparison fail.
    QList<qint64> rowIDs() const
    {
        QList<qint64> ids;
        for (ZebCourseUserListItem *item : panel->items())
            ids.append(item->teacher() ? item->teacher()->uID.value_or(-1) : -1);
        return ids;
    }
    // Looks the row up afresh on each call. Tests call it again after a reload instead of keeping
    // the pointer, as they can't count on the same item surviving.
    ZebCourseUserListItem *row(qint64 uID) const
    {
        for (ZebCourseUserListItem *item : panel->items()) {
            if (item->teacher() && item->teacher()->uID == uID)
                return item;
        }
        return nullptr;
    }
    // Returns the control's own record, so a status read or set through it is the one the panel
    // works with. Null if the control holds no such teacher.
    std::shared_ptr<ZebPlayerTeacher> record(qint64 uID) const
    {
        for (const auto &t : control->teachers()) {
            if (t->uID == uID)
                return t;
        }
        return nullptr;
    }

    // Waits for the alert and answers it with the button of that title.
    ::testing::AssertionResult answerAlert(const QString &title, const QString &info, const QString &button)
    {
        if (!TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }))
            return ::testing::AssertionFailure() << "no alert";
        QMessageBox *box = AlertQueue::shared().currentAlert();
        // The alert's title and text must both match before anything is clicked. On a mismatch the
        // box stays open for TearDown to reject, and the failure message shows what it really
        // said.
        if (box->text() != title || box->informativeText() != info)
            return ::testing::AssertionFailure() << qPrintable(box->text()) << " / " << qPrintable(box->informativeText());
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "no button " << qPrintable(button);
    }

    QList<QJsonObject> acts() const { return sent(kControl); }
    // The payload of one act request. The uID goes out as a string while roomID and act are
    // numbers, and QJsonObject equality tells "2" from 2, so the types matter as much as the
    // values.
    static QJsonObject act(int a, qint64 uID)
    {
        return QJsonObject{{QStringLiteral("roomID"), 900}, {QStringLiteral("act"), a}, {QStringLiteral("uID"), QString::number(uID)}};
    }

    std::unique_ptr<ZebPlayerTeacherControl> control;
    RecordingPanelDelegate delegate;
    // Guarded because the panel deletes itself after closing; tests wait for this to turn null to
    // see that it is gone.
    QPointer<ZebCourseUserListViewController> panel;
};

TEST_F(CourseUserListTest, RowsLeaderFirstAndTheCountLine)
{
    struct Case {
        const char *name;
        QList<QJsonObject> records;
        QList<qint64> rows;
        QString count;
    };
    // The arguments of teacher() are uID, type, act status and online. In the first case uID 3 has
    // type 7 and leads, uID 2 follows, and the offline uID 1 gets no row: rows 3, 2 and a count of
    // 2. In the last case uID 2 is offline but has status 2, so there is one row yet one teacher
    // on the stage.
    const QList<Case> cases{
        {"host leads, the offline creater is left out",
         {teacher(2, 6, 0, true), teacher(3, 7, 0, true), teacher(1, 5, 0, false)},
         {3, 2},
         QStringLiteral("共 2 位老师，已上台 0 位")},
        {"without a host the creater leads",
         {teacher(2, 6, 0, true), teacher(1, 5, 0, true)},
         {1, 2},
         QStringLiteral("共 2 位老师，已上台 0 位")},
        {"a teacher on the stage counts although offline",
         {teacher(1, 5, 0, true), teacher(2, 6, 2, false)},
         {1},
         QStringLiteral("共 1 位老师，已上台 1 位")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(c.records, QStringLiteral("1")));
        EXPECT_EQ(rowIDs(), c.rows);
        EXPECT_EQ(panel->detailLabel()->text(), c.count);
        // open() overwrites the pointer without deleting, so the panel has to be removed here
        // before the next case opens another over the same control.
        delete panel;
    }

    // No control: no rows, nothing counted, no buttons.
    panel = new ZebCourseUserListViewController;
    panel->open();
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->isVisible(); }));
    EXPECT_TRUE(panel->items().isEmpty());
    EXPECT_EQ(panel->detailLabel()->text(), QStringLiteral("共 0 位老师，已上台 0 位"));
    EXPECT_FALSE(panel->actionLabel()->isVisible());
}

TEST_F(CourseUserListTest, RowTextsColoursAndPlainNicks)
{
    // The nick contains markup on purpose: it has to appear letter for letter, tags included, and
    // not as bold text.
    QJsonObject marked = teacher(2, 6, 1, true);
    marked.insert(QStringLiteral("nick"), QStringLiteral("<b>王</b>老师"));
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 2, true), marked, teacher(3, 5, 0, true)}, QStringLiteral("1")));

    struct Expect {
        qint64 uID;
        QString role, status, colour, button;
    };
    // Types 7, 6 and 5 give the three role texts, and statuses 2, 1 and 0 the three button titles.
    // With status 0 the status text is empty, but its colour is still checked.
    const QList<Expect> rows{
        {1, QStringLiteral("主持人"), QStringLiteral("已上台"), QStringLiteral("#ff2600"), QStringLiteral("退出讲台")},
        {2, QStringLiteral("主讲人"), QStringLiteral("上台中..."), QStringLiteral("#ff2600"), QStringLiteral("取消邀请")},
        {3, QStringLiteral("创建者"), QString(), QStringLiteral("#516f9c"), QStringLiteral("邀请上台")},
    };
    for (const Expect &e : rows) {
        SCOPED_TRACE(e.uID);
        ZebCourseUserListItem *item = row(e.uID);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->roleLabel()->text(), e.role);
        EXPECT_EQ(item->statusLabel()->text(), e.status);
        EXPECT_EQ(item->statusLabel()->palette().color(QPalette::WindowText).name(), e.colour);
        EXPECT_EQ(item->actionButton()->text(), e.button);
        EXPECT_TRUE(item->actionButton()->isVisible());
    }
    EXPECT_EQ(row(2)->nickLabel()->text(), QStringLiteral("<b>王</b>老师"));
    EXPECT_EQ(row(2)->nickLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row(2)->accountLabel()->text(), QStringLiteral("13800000002"));
    EXPECT_TRUE(panel->actionLabel()->isVisible());
}

TEST_F(CourseUserListTest, LeaderInvitesCancelsAndEndsOtherTeachersStages)
{
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 0, true), teacher(2, 6, 0, true), teacher(3, 6, 1, true),
                                  teacher(4, 6, 2, true)},
                                 QStringLiteral("1")));
    // A question answered with 取消 changes nothing.
    row(2)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("邀请上台"), QStringLiteral("确定向teacher 2发送上台邀请吗？"), QStringLiteral("取消")));
    // The service traffic is let through first, so that a request sent despite the refusal would
    // be in the list by now.
    ASSERT_TRUE(flushed());
    EXPECT_TRUE(acts().isEmpty());
    EXPECT_EQ(control->actStatus(record(2)), ZebPlayerTeacherActStatus::none);

    row(3)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("取消上台"), QStringLiteral("确定取消teacher 3的上台邀请吗？"), QStringLiteral("确定")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 1; }));
    // A cancelled invitation clears the row without waiting for a refresh, unlike the finish
    // below.
    EXPECT_EQ(row(3)->statusLabel()->text(), QString());

    row(4)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("退出讲台"), QStringLiteral("确定让teacher 4退出讲台吗？"), QStringLiteral("确定")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 2; }));
    // The finish leaves the row as it was until the next refresh says otherwise.
    EXPECT_EQ(row(4)->statusLabel()->text(), QStringLiteral("已上台"));

    row(2)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("邀请上台"), QStringLiteral("确定向teacher 2发送上台邀请吗？"), QStringLiteral("确定")));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(control->actStatus(record(2)), ZebPlayerTeacherActStatus::invite);
    EXPECT_EQ(row(2)->statusLabel()->text(), QStringLiteral("上台中..."));

    // The host's invitation first ends the stage still marked living, then invites.
    const QList<QJsonObject> expected{act(3, 3), act(4, 4), act(4, 4), act(1, 2)};
    // Order counts. act(3, 3) is the cancellation and the first act(4, 4) the finish. Teacher 4 is
    // still marked living after that, so inviting teacher 2 sends act(4, 4) once more before
    // act(1, 2).
    EXPECT_EQ(acts(), expected);
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(CourseUserListTest, LeaderOnTheStageHandsOverOnlyAnInvitation)
{
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 2, true), teacher(2, 6, 0, true), teacher(3, 6, 1, true)},
                                 QStringLiteral("1")));
    row(2)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("邀请上台"), QStringLiteral("确定向teacher 2发送上台邀请吗？"), QStringLiteral("确定")));
    // Checked without waiting: the call reaches the delegate while the alert's button click is
    // being handled.
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls[0].act, ZebLiveInviteAct::finish);
    EXPECT_EQ(delegate.calls[0].teacher, record(1));
    // The invitation is only noted on the record for now. The status proper is unchanged, so the
    // row's text stays empty.
    EXPECT_EQ(record(2)->prepareActStatus, ZebPlayerTeacherActStatus::invite);
    EXPECT_EQ(row(2)->statusLabel()->text(), QString());

    // Cancelling another invitation goes out at once and leaves the leader on the stage.
    row(3)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("取消上台"), QStringLiteral("确定取消teacher 3的上台邀请吗？"), QStringLiteral("确定")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 1; }));
    // Being the first and sole act sent, the cancellation also shows that the earlier invitation
    // of teacher 2 sent no request of its own.
    EXPECT_EQ(acts().first(), act(3, 3));
    EXPECT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(control->actStatus(record(1)), ZebPlayerTeacherActStatus::living);
}

TEST_F(CourseUserListTest, LeadersOwnRow)
{
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 1, true), teacher(2, 6, 1, true)}, QStringLiteral("1")));
    // Invited himself: nothing happens.
    row(1)->actionButton()->click();
    ASSERT_TRUE(LiveTestKit::queuedCallsRan()); // an alert would be on its way
    EXPECT_EQ(AlertQueue::shared().currentAlert(), nullptr);
    EXPECT_TRUE(delegate.calls.isEmpty());

    // Off the stage: a confirmation, then the session is asked to go on the stage, the other
    // invitation is withdrawn and the panel closes.
    control->setActStatus(record(1), ZebPlayerTeacherActStatus::none);
    // The status was changed directly on the control, so the panel is told to reload before its
    // row is clicked.
    panel->reloadView();
    row(1)->actionButton()->click();
    ASSERT_TRUE(answerAlert(QStringLiteral("上台确认"), QStringLiteral("你确定要上讲台吗？"), QStringLiteral("确定")));
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls[0].act, ZebLiveInviteAct::invite);
    EXPECT_EQ(control->actStatus(record(1)), ZebPlayerTeacherActStatus::invite);
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 1; }));
    // The one request withdraws teacher 2's invitation. The leader's own step goes through the
    // delegate and sends no act from here.
    EXPECT_EQ(acts().first(), act(3, 2));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel; }));
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(CourseUserListTest, LeaderLeavingTheStageAsksTheSessionWithoutQuestion)
{
    // With no host present, the creater is the leader, so this covers a leader of type 5.
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 5, 2, true)}, QStringLiteral("1")));
    row(1)->actionButton()->click();
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls[0].act, ZebLiveInviteAct::finish);
    EXPECT_EQ(AlertQueue::shared().currentAlert(), nullptr);
}

TEST_F(CourseUserListTest, NonLeaderSeesNoButtonsAndCannotAct)
{
    // Teacher 2 is signed in while teacher 1, the host, leads. Teacher 3 is living, so a wrongly
    // accepted finish would have something to end.
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 0, true), teacher(2, 6, 0, true), teacher(3, 6, 2, true)},
                                 QStringLiteral("2")));
    for (ZebCourseUserListItem *item : panel->items())
        EXPECT_FALSE(item->actionButton()->isVisible());
    EXPECT_FALSE(panel->actionLabel()->isVisible());
    // A call that bypasses the hidden buttons is refused: no question, no act.
    for (qint64 uID : {1, 2, 3})
        row(uID)->onAction();
    ASSERT_TRUE(LiveTestKit::queuedCallsRan()); // an alert would be on its way
    EXPECT_EQ(AlertQueue::shared().currentAlert(), nullptr);
    ASSERT_TRUE(flushed());
    EXPECT_TRUE(acts().isEmpty());
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(control->actStatus(record(3)), ZebPlayerTeacherActStatus::living);
}

TEST_F(CourseUserListTest, RoomPushesOfPresenceCommandsAndInvitationsReload)
{
    ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 0, true), teacher(2, 6, 0, false)}, QStringLiteral("1")));
    EXPECT_EQ(rowIDs(), QList<qint64>{1});
    control->setOnline(record(2), true); // as a presence push would set it

    const QJsonObject comment{{QStringLiteral("type"), 9}, {QStringLiteral("data"), QJsonObject()}};
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray{comment});
    ASSERT_TRUE(flushed());
    // The control already has teacher 2 online, yet the row is missing: the panel shows a change
    // of presence after a reload, and a message of type 9 causes none.
    EXPECT_EQ(rowIDs(), QList<qint64>{1});

    const QJsonObject command{{QStringLiteral("type"), 30}, {QStringLiteral("data"), QJsonObject()}};
    // The command comes second, behind a comment, so the panel has to look through the whole batch
    // and not just at its first message.
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray{comment, command});
    ASSERT_TRUE(TestEnv::waitFor([&] { return rowIDs() == QList<qint64>{1, 2}; }));

    // Closed, it no longer listens.
    panel->colseButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel; }));
    EXPECT_EQ(delegate.closes, 1);
}

// An invitation made in the panel is a change of the stage: a teacher list that was asked for
// before it, and answers after, must not take it back.
TEST_F(CourseUserListTest, AListAskedForBeforeAnInvitationHereCannotUndoIt)
{
    struct Case {
        const char *name;
        qint64 invited;
        const char *title, *text;
    };
    const QList<Case> cases{
        {"the leader invites a teacher", 2, "邀请上台", "确定向teacher 2发送上台邀请吗？"},
        {"the leader goes on the stage", 1, "上台确认", "你确定要上讲台吗？"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete panel;
        ASSERT_NO_FATAL_FAILURE(open({teacher(1, 7, 0, true), teacher(2, 6, 0, true)}, QStringLiteral("1")));
        // The service's word: nobody is invited.
        servePages(QStringLiteral("Multiplayer.Course.Teachers"), {teacher(1, 7, 0, true), teacher(2, 6, 0, true)});
        row(c.invited)->actionButton()->click();
        ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
        // Asked for while the question is open; its answer can only come after the invitation.
        control->refreshTeachers(false, 0);
        ASSERT_TRUE(answerAlert(QString::fromUtf8(c.title), QString::fromUtf8(c.text), QStringLiteral("确定")));
        // Read from the control and not from a row, because the panel closes when the leader goes
        // on the stage. This first check confirms that the invitation took hold; the one after
        // flushed() shows that the late list left it alone.
        ASSERT_EQ(control->actStatus(record(c.invited)), ZebPlayerTeacherActStatus::invite);
        ASSERT_TRUE(flushed());
        EXPECT_EQ(control->actStatus(record(c.invited)), ZebPlayerTeacherActStatus::invite);
    }
}

} // namespace
