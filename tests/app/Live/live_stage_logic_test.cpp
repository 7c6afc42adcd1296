// The stage of a course taught by several teachers, as one of them sees it: invitations,
// refusals, finishes and reloaded teacher lists, the cards, toasts and alerts they bring and
// the acts sent back. Nothing is published (the course has no publishing address).

#include "LiveStageTestKit.h"

namespace {

// The fixture adds nothing of its own: the session, the scripted service and the helpers come from
// the kit. A test fills the teachers list first, because open() already asks the service for it,
// then delivers messages or acts on the session and waits for what follows.
class LiveStage : public LiveStageTest
{
};

using Status = ZebPlayerTeacherActStatus;

// Each row runs one message through a fresh session. Expected effects are waited for first; what
// must not happen is checked only after delayedStepsRan(), since a card or act that is merely late
// would otherwise pass for an absent one.
TEST_F(LiveStage, ProtocolMessagesAddressedToMeAndToOthers)
{
    // An empty card, toast, alert or acts field means that nothing of the kind may appear, not
    // that it goes unchecked. The exception is the list of statuses afterwards, which covers just
    // the teachers it names.
    struct Case {
        const char *name;
        // True gives this user role 7 and leaves kHost out of the list, so the course keeps one
        // host. False gives this user role 6 and appends kHost with role 7.
        bool asHost;
        QList<QPair<QString, Status>> before; // statuses set after opening
        // With none the session's live status is left as opening made it; setLiveStatus() is not
        // called.
        CourseLiveStatusCommand liveStatus;
        QJsonObject message;
        QString card;  // "title|text" of the one card expected, or none
        QString toast;
        QString alert; // informative text of the alert expected
        // The transfer row leaves this empty: it checks the new list request and the absence of
        // acts, but no teacher's status.
        QList<QPair<QString, Status>> after;
        // Compared as a whole and in order, so a surplus act fails the row as surely as a missing
        // one.
        QList<QJsonObject> acts;
        // True asks for at least one more teacher list request after the message; false asks for
        // exactly none.
        bool reloads;
        CourseLiveStatusCommand liveStatusAfter;
    };
    const auto none = CourseLiveStatusCommand::none;
    // The nick carries markup so that the card and toast texts can be checked to hold it
    // unchanged, neither stripped nor escaped.
    const QJsonObject nick{{QStringLiteral("fromNick"), QStringLiteral("<i>王</i>")}};
    // The first argument of message() is the act: 1 invites, 2 refuses, 3 cancels, 4 finishes, 5
    // agrees; then come sender and receiver. Sender "0" or an empty one counts as the service. As
    // an example, kOther is living and sends the host a 4: normally its status drops to none and a
    // 4 goes back, but with the reason "user transfer" nothing goes back and the list is loaded
    // again.
    const QList<Case> cases{
        {"invitation from the host", false, {}, none, message(1, kHost, kMe, nick),
         QStringLiteral("上台邀请|<i>王</i>邀请你上台直播"), {}, {}, {{kMe, Status::invite}}, {}, false, none},
        {"invitation without a nick", false, {}, none, message(1, kHost, kMe),
         QStringLiteral("上台邀请|主持人邀请你上台直播"), {}, {}, {{kMe, Status::invite}}, {}, false, none},
        {"invitation of another room", false, {}, none,
         message(1, kHost, kMe, {{QStringLiteral("roomID"), kRoom + 1}}), {}, {}, {}, {{kMe, Status::none}}, {}, false, none},
        {"message from myself", false, {}, none, message(1, kMe, kMe), {}, {}, {}, {{kMe, Status::none}}, {}, false, none},
        {"invitation from a co-teacher who does not lead", false, {}, none, message(1, kOther, kMe), {}, {}, {},
         {{kMe, Status::none}}, {}, false, none},
        {"invitation while on the stage", false, {{kMe, Status::living}}, none, message(1, kHost, kMe), {}, {}, {},
         {{kMe, Status::living}}, {}, false, none},
        {"cancel while invited", false, {{kMe, Status::invite}}, none, message(3, kHost, kMe, nick), {},
         QStringLiteral("<i>王</i>取消邀请你上台。"), {}, {{kMe, Status::none}}, {}, false, none},
        {"cancel while not invited", false, {}, none, message(3, kHost, kMe), {}, {}, {}, {{kMe, Status::none}}, {},
         false, none},
        {"cancel from a co-teacher", false, {{kMe, Status::invite}}, none, message(3, kOther, kMe), {}, {}, {},
         {{kMe, Status::invite}}, {}, false, none},
        {"refusal to the host", true, {{kOther, Status::invite}}, none, message(2, kOther, kMe), {}, {},
         QStringLiteral("老师3拒绝了你的上台邀请。"), {{kOther, Status::none}}, {}, false, none},
        {"refusal by a teacher without a nick", true, {{kNickless, Status::invite}}, none, message(2, kNickless, kMe), {},
         {}, QStringLiteral("主讲人拒绝了你的上台邀请。"), {{kNickless, Status::none}}, {}, false, none},
        {"agreement to the host", true, {{kOther, Status::invite}}, none, message(5, kOther, kMe), {}, {}, {},
         {{kOther, Status::living}}, {}, false, none},
        {"host off the stage, finish for a transfer", true, {{kOther, Status::living}}, none,
         message(4, kOther, kMe, {{QStringLiteral("reason"), QStringLiteral("user transfer")}}), {}, {}, {}, {}, {}, true,
         none},
        {"host off the stage, other finish", true, {{kOther, Status::living}}, none, message(4, kOther, kMe), {}, {}, {},
         {{kOther, Status::none}}, {reply(4, kOther)}, false, none},
        {"another teacher invited", false, {{kMe, Status::invite}}, none, message(1, kHost, kOther), {}, {}, {},
         {{kMe, Status::none}}, {}, false, none},
        {"another teacher agrees", false, {}, none, message(5, kOther, kHost), {}, {}, {}, {{kOther, Status::living}}, {},
         false, none},
        {"the service ends another teacher's stage", false, {{kOther, Status::living}}, CourseLiveStatusCommand::start,
         message(4, QStringLiteral("0"), kOther), {}, {}, {}, {{kOther, Status::none}}, {}, false,
         CourseLiveStatusCommand::pause},
        {"the service cancels another teacher's invitation", false, {{kOther, Status::invite}}, none,
         message(3, QString(), kOther), {}, {}, {}, {{kOther, Status::none}}, {}, false, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by the rows, so its records are emptied before opening; otherwise
        // the acts of one row would be counted in the next.
        service.clearRecords();
        teachers = {teacher(kMe, c.asHost ? 7 : 6), teacher(kOther, 6), teacher(kNickless, 6)};
        if (!c.asHost)
            teachers.append(teacher(kHost, 7));
        // A fatal assertion inside open() only leaves open() itself. The wrapper ends the test as
        // well, so nothing below touches a half-opened session.
        ASSERT_NO_FATAL_FAILURE(open());
        // The card texts are compared as a whole later, so a card left from opening would spoil
        // the row.
        ASSERT_TRUE(clearCards());
        // Set after opening, because the list loaded there brings statuses of its own. These are
        // changes made on this side, with no message involved.
        for (const auto &[uID, status] : c.before)
            session->teacherCtrl()->setActStatus(record(uID), status);
        if (c.liveStatus != none)
            session->setLiveStatus(c.liveStatus);
        // Opening has already requested the list, so later checks compare with this count and not
        // with zero.
        const int lists = service.requestCount(kTeachers);
        // Toasts can outlive the step that raised them; those already up are remembered so that
        // they are not taken for an effect of this message.
        const QStringList toastsBefore = toastTexts();

        deliver(c.message);
        // A wait that times out is recorded with EXPECT where the row can still go on. ASSERT is
        // kept for steps that the following lines depend on, and it ends the whole test, remaining
        // rows included.
        if (!c.card.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
        }
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
        }
        if (!c.alert.isEmpty()) {
            // The next lines use the alert's pointer, so a missing alert has to stop the test
            // here.
            ASSERT_TRUE(TestEnv::waitFor([&] { return visibleAlert(); }));
            EXPECT_EQ(visibleAlert()->text(), QStringLiteral("拒绝邀请"));
            EXPECT_EQ(visibleAlert()->informativeText(), c.alert);
            ASSERT_EQ(visibleAlert()->buttons().size(), 1);
            EXPECT_EQ(visibleAlert()->buttons().first()->text(), QStringLiteral("确定"));
            visibleAlert()->buttons().first()->click();
            // The alert must be gone before the row ends, or the next row would find it and fail
            // its check for no alert.
            ASSERT_TRUE(TestEnv::waitFor([&] { return !visibleAlert(); }));
        }
        if (c.reloads) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kTeachers) > lists; }));
        }
        // Waiting for "at least" lets surplus acts arrive too; the exact comparison further down
        // then reports them.
        if (!c.acts.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return acts().size() >= c.acts.size(); }));
        }
        // The message has been handled (the service answers after its pushes), and so has
        // whatever it left for later.
        ASSERT_TRUE(delayedStepsRan());

        EXPECT_EQ(cardTexts(), c.card.isEmpty() ? QStringList() : QStringList{c.card});
        if (c.toast.isEmpty()) {
            // No new toast (one shown before may have run its time meanwhile).
            for (const QString &text : toastTexts())
                EXPECT_TRUE(toastsBefore.contains(text)) << qPrintable(text);
        }
        if (c.alert.isEmpty()) {
            EXPECT_EQ(visibleAlert(), nullptr);
        }
        for (const auto &[uID, status] : c.after)
            EXPECT_EQ(stageOf(uID), status) << qPrintable(uID);
        EXPECT_EQ(acts(), c.acts);
        if (!c.reloads) {
            EXPECT_EQ(service.requestCount(kTeachers), lists);
        }
        // Checked in every row. It changes in one of them: the service ends another teacher's
        // stage while the status is start, and the status becomes pause.
        EXPECT_EQ(session->liveStatus(), c.liveStatusAfter);
        if (!c.card.isEmpty()) {
            const auto card = cards().first();
            // The order counts: accepting comes first, refusing second.
            EXPECT_EQ(card->actions, (QStringList{QStringLiteral("上台"), QStringLiteral("拒绝")}));
            EXPECT_TRUE(card->bigMode);
            EXPECT_EQ(card->dismissTs, 0);
        }
        // Every row needs its own session, because the next open() must start from the new teacher
        // list and not from the statuses left here.
        closeSession();
    }
}

// A repeated invitation must not stack cards, and since the host's later invitation goes to
// someone else, it withdraws the one held here: the status goes from invite to none and the card
// disappears.
TEST_F(LiveStage, OneCardForATwiceDeliveredInvitationAndAnotherInvitationRemovesIt)
{
    teachers = {teacher(kMe, 6), teacher(kHost, 7), teacher(kOther, 6)};
    ASSERT_NO_FATAL_FAILURE(open());
    deliver(message(1, kHost, kMe));
    deliver(message(1, kHost, kMe));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    // The first card may show while the second message is still on its way. Counting before
    // everything is flushed could miss a duplicate.
    ASSERT_TRUE(flushed());
    EXPECT_EQ(cards().size(), 1);
    EXPECT_EQ(stageOf(kMe), Status::invite);

    deliver(message(1, kHost, kOther));
    ASSERT_TRUE(TestEnv::waitFor([&] { return cards().isEmpty(); }));
    EXPECT_EQ(stageOf(kMe), Status::none);
}

// Both answers run in one session without clearing the records, so the refusal stays act 0 and the
// acceptance is looked up as act 1.
TEST_F(LiveStage, CardAnswersSendTheReply)
{
    teachers = {teacher(kMe, 6), teacher(kHost, 7)};
    ASSERT_NO_FATAL_FAILURE(open());
    deliver(message(1, kHost, kMe));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    ASSERT_TRUE(pressCard(QStringLiteral("上台邀请"), QStringLiteral("拒绝")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 1; }));
    EXPECT_EQ(acts().first(), reply(2, kHost));
    EXPECT_EQ(stageOf(kMe), Status::none);
    EXPECT_TRUE(TestEnv::waitFor([&] { return cards().isEmpty(); }));

    // "上台" starts this client's live and accepts.
    deliver(message(1, kHost, kMe));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    ASSERT_TRUE(pressCard(QStringLiteral("上台邀请"), QStringLiteral("上台")));
    // At least two, not exactly two: the start that goes with the acceptance fails later and may
    // send acts of its own.
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() >= 2; }));
    EXPECT_EQ(acts().at(1), reply(5, kHost));
    // The start goes its way (and fails here for want of a publishing address).
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Info")) == 1; }));
}

// Who sent the finish decides first. The host's is applied whatever its reason and a co-teacher's
// is ignored. The service's depends on the reason and, for a lost stream, on whether the stream it
// names is the current one.
TEST_F(LiveStage, FinishToMeWhileOnTheStage)
{
    struct Case {
        const char *name;
        QJsonObject message;
        // Without a value no stream info is handed to the session, so it has no current stream to
        // compare with.
        std::optional<QString> currentSequence; // the stream that started last
        bool applied;
        // Looked at only when the finish is applied; the other rows are judged by log, status and
        // commands.
        QString toast;
    };
    const auto service0 = QStringLiteral("0");
    // An empty sequence leaves the key out altogether, so the message looks like one that names no
    // stream, not like one naming an empty stream.
    auto reason = [](const QString &r, const QString &sequence = QString()) {
        QJsonObject o{{QStringLiteral("reason"), r}};
        if (!sequence.isEmpty())
            o.insert(QStringLiteral("sequence"), sequence);
        return o;
    };
    // For "stream disconnect" from the service: s1 while s2 is current is dropped, s2 while s2 is
    // current is applied, s1 with no current stream is dropped, and a message that names no stream
    // is applied. "socket disconnect" from the service is dropped, though the same reason from the
    // host ends the live.
    const QList<Case> cases{
        {"service, no reason", message(4, service0, kMe), std::nullopt, true, QStringLiteral("主持人结束了你的直播。")},
        {"service, socket disconnect", message(4, service0, kMe, reason(QStringLiteral("socket disconnect"))), QStringLiteral("s1"),
         false, {}},
        {"service, stream disconnect without sequence", message(4, QString(), kMe, reason(QStringLiteral("stream disconnect"))),
         std::nullopt, true, QStringLiteral("主持人结束了你的直播。")},
        {"service, stream disconnect of an old stream",
         message(4, service0, kMe, reason(QStringLiteral("stream disconnect"), QStringLiteral("s1"))), QStringLiteral("s2"), false, {}},
        {"service, stream disconnect without a current stream",
         message(4, service0, kMe, reason(QStringLiteral("stream disconnect"), QStringLiteral("s1"))), std::nullopt, false, {}},
        {"service, stream disconnect of the current stream",
         message(4, service0, kMe, reason(QStringLiteral("stream disconnect"), QStringLiteral("s2"))), QStringLiteral("s2"), true,
         QStringLiteral("主持人结束了你的直播。")},
        {"the host, whatever the reason",
         message(4, kHost, kMe,
                 {{QStringLiteral("reason"), QStringLiteral("socket disconnect")}, {QStringLiteral("fromNick"), QStringLiteral("王")}}),
         std::nullopt, true, QStringLiteral("王结束了你的直播。")},
        {"a co-teacher who does not lead", message(4, kOther, kMe), std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        teachers = {teacher(kMe, 6), teacher(kHost, 7), teacher(kOther, 6)};
        ASSERT_NO_FATAL_FAILURE(open());
        // The session is put on the stage and into the started state by hand; no stream is
        // published, so the outcome rests on the message alone.
        session->teacherCtrl()->setActStatus(record(kMe), Status::living);
        session->setLiveStatus(CourseLiveStatusCommand::start);
        // The stream info has to be in before the finish is delivered, since the sequence in the
        // message is compared with the one that started last.
        if (c.currentSequence) {
            ZebLiveStreamInfo info;
            info.isStart = true;
            info.roomID = kRoom;
            info.sequence = c.currentSequence;
            session->handleStreamInfo(info);
        }
        // The log grows over all rows. Only the text added after this point counts, or a line from
        // an earlier row would satisfy the wait below.
        const QString logBefore = allLogText();
        deliver(c.message);
        if (c.applied) {
            // Command 2 is the pause sent to the service; exactly one is expected for a finish
            // that is applied.
            EXPECT_TRUE(TestEnv::waitFor([&] { return commands(2) == 1; }));
            EXPECT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
            EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::pause);
            // The service's answer comes before the window goes: a pause it still owes would be
            // handed on and reach the service during the next case.
            EXPECT_TRUE(TestEnv::waitFor([&] { return !LiveSessionCore::owesTheService(session->coreState()); }));
        } else {
            // The message leaves its trace in the log and nothing else.
            EXPECT_TRUE(TestEnv::waitFor([&] {
                const QString added = allLogText().mid(logBefore.size());
                return added.contains(QStringLiteral("drop action ")) || added.contains(QStringLiteral("ignore finish from"));
            }));
            ASSERT_TRUE(delayedStepsRan()); // a stop's pause would have been sent by now
            EXPECT_EQ(commands(2), 0);
            EXPECT_EQ(stageOf(kMe), Status::living);
            EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::start);
        }
        closeSession();
    }
    // Read over all rows together: a dropped message is logged with its content, and the current
    // sequence follows on a line of its own. The dropped row with s2 current is the one for the
    // old stream s1.
    const QString log = allLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("drop action {")));
    EXPECT_TRUE(log.contains(QStringLiteral("\ncurrent sequence s2")));
}

// The list has kOther on the stage (third argument 2), so the host's own start cannot go ahead at
// once. It is kept as the thing to do after the pause.
TEST_F(LiveStage, GoingOnTheStageWhileAnotherTeacherIsLiveWaitsForThePause)
{
    teachers = {teacher(kMe, 7), teacher(kOther, 6, 2)};
    ASSERT_NO_FATAL_FAILURE(open());
    // On the user's own row an invite means going on the stage oneself; no invitation is sent.
    session->teacherAction(ZebLiveInviteAct::invite, record(kMe));
    EXPECT_EQ(session->doSomethingAfterPause(), CourseLiveStatusCommand::start);
    ASSERT_TRUE(flushed());
    // A start asks for Course.Get.Info, so a count of zero shows that it has not begun.
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 0);
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::stoped);

    // Acts on other rows are the panel's own.
    session->teacherAction(ZebLiveInviteAct::finish, record(kOther));
    ASSERT_TRUE(flushed());
    EXPECT_TRUE(acts().isEmpty());

    // Leaving the stage while not on it hands a prepared invitation out.
    session->teacherCtrl()->setActStatus(record(kOther), Status::none);
    // The prepared status is only a note on the record. Finishing on one's own row turns it into a
    // sent invitation and then resets it to none.
    record(kOther)->prepareActStatus = Status::invite;
    session->teacherAction(ZebLiveInviteAct::finish, record(kMe));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !acts().isEmpty(); }));
    EXPECT_EQ(acts().last(), reply(1, kOther));
    EXPECT_EQ(record(kOther)->prepareActStatus, Status::none);
}

// A reloaded list settles what becomes of an interrupted live: give way to someone else who is
// live, ask the user with a card, or start again.
TEST_F(LiveStage, ReloadedListDecisions)
{
    struct Case {
        const char *name;
        QJsonArray teachers;
        // The functions capture the fixture, not the session, which is opened anew for each row
        // after this table is built; the pointer is read when the function runs.
        std::function<void()> before; // after opening, before the next reload
        QString card;                            // "title|text" expected after the reload, or none
        QString toast;
        QList<QJsonObject> acts;
        // Whether a start happened is read from the Course.Get.Info requests.
        bool starts;
    };
    // A resume with kOther live gives a toast and no start; with nobody live it starts, and a
    // co-teacher also sends the host a 5. An abnormal stop without a resume request only brings
    // the card. In the third row the opening list alone decides: it has this user on the stage
    // though nothing is published here, so a 4 goes to the user's own ID and the card asks whether
    // to continue.
    const QList<Case> cases{
        {"someone else is live when a resume was asked for",
         {teacher(kMe, 7), teacher(kOther, 6, 2)},
         [this] { session->answerAbnormalPause(0, session->teacherCtrl()); },
         {}, QStringLiteral("其他人已经启动了直播"), {}, false},
        {"stopped abnormally, nobody else live",
         {teacher(kMe, 7)},
         [this] {
             session->setAbnormalStoped(ZebLiveAbnormalType::network);
             session->teacherCtrl()->refreshTeachers(false, 0);
         },
         QStringLiteral("直播暂停|当前网络不稳定，已暂停了直播，是否继续直播？"), {}, {}, false},
        {"on the stage by the list, not publishing here",
         {teacher(kMe, 6, 2), teacher(kHost, 7)},
         [] {},
         QStringLiteral("直播暂停|当前网络不稳定，已暂停了直播，是否继续直播？"), {}, {reply(4, kMe)}, false},
        {"resume with nobody else live",
         {teacher(kMe, 6), teacher(kHost, 7)},
         [this] { session->answerAbnormalPause(0, session->teacherCtrl()); },
         {}, {}, {reply(5, kHost)}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        teachers = c.teachers;
        ASSERT_NO_FATAL_FAILURE(open());
        c.before();
        if (!c.card.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return cardTexts().contains(c.card); }));
        }
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
        }
        if (!c.acts.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return acts().size() >= c.acts.size(); }));
        }
        if (c.starts) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Info")) >= 1; }));
        }
        ASSERT_TRUE(delayedStepsRan());
        // A start that fails later (no publishing address here) may send more; the decision's
        // acts come first.
        EXPECT_EQ(acts().mid(0, c.acts.size()), c.acts);
        if (!c.starts) {
            EXPECT_EQ(acts(), c.acts);
        }
        // Fails only when the permission to force a start is still set in a row that must not
        // start. Rows that start may hold either value.
        EXPECT_FALSE(session->canForceStart() && !c.starts);
        if (!c.starts) {
            // The decision took back the abnormal stop it answered. (A start's own failure,
            // which comes at its own time, counts as an abnormal stop again: the service had
            // taken that start.)
            EXPECT_EQ(session->abnormalStoped(), ZebLiveAbnormalType::none);
            EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 0);
        } else {
            EXPECT_FALSE(screen->loadingView()->isVisible());
        }
        closeSession();
    }
}

// Pressing the card's button does not start the live directly: the list is asked for again first,
// and a teacher who took the stage in the meantime stops the resume.
TEST_F(LiveStage, ResumeCardShowsTheLoadingViewThenGivesUpWhenSomeoneElseIsLive)
{
    teachers = {teacher(kMe, 7)};
    ASSERT_NO_FATAL_FAILURE(open());
    session->setAbnormalStoped(ZebLiveAbnormalType::network);
    session->teacherCtrl()->refreshTeachers(false, 0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    // Meanwhile another teacher went on the stage.
    teachers = {teacher(kMe, 7), teacher(kOther, 6, 2)};
    ASSERT_TRUE(pressCard(QStringLiteral("直播暂停"), QStringLiteral("继续直播")));
    // Checked straight after the press, without a wait: the loading view and the permission to
    // force a start belong to the time before the list's answer, which withdraws that permission.
    EXPECT_TRUE(screen->loadingView()->isVisible());
    EXPECT_EQ(screen->loadingLabel()->text(), QStringLiteral("正在尝试恢复直播..."));
    // The card says that something is under way: its indicator turns.
    EXPECT_TRUE(screen->loadingIndicator()->isVisible());
    EXPECT_TRUE(screen->loadingIndicator()->isAnimating());
    EXPECT_TRUE(session->canForceStart());
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(QStringLiteral("其他人已经启动了直播")); }));
    EXPECT_FALSE(session->canForceStart());
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 0);
}

// The session's core keeps the teachers' stage: a change here is in the core at once, and a list
// asked for before it (its answer can only come in a later turn) cannot undo it.
TEST_F(LiveStage, AListAskedForBeforeAStageChangeHereCannotUndoIt)
{
    teachers = {teacher(kMe, 7), teacher(kOther, 6)};
    ASSERT_NO_FATAL_FAILURE(open());
    // The core keys teachers by number, while the kit's IDs are strings.
    const qint64 other = kOther.toLongLong();
    // A function rather than a stored value, so that every check reads the core's state as it is
    // at that moment.
    const auto held = [&] { return session->coreState().stage.byTeacher.value(other); };
    // The service's word: teacher 3 online and off the stage; teacher 2 is new, and shows the answer came.
    teachers = {teacher(kMe, 7), teacher(kOther, 6), teacher(kHost, 6)};
    // The order is the point of the test: the request goes out first, then both changes are made,
    // so the answer on its way still says online and off the stage.
    session->teacherCtrl()->refreshTeachers(false, 0);
    session->teacherCtrl()->setActStatus(record(kOther), ZebPlayerTeacherActStatus::invite);
    session->teacherCtrl()->setOnline(record(kOther), false);
    // No wait stands before this check, because the core must hold the change as soon as the
    // setter returns.
    EXPECT_EQ(held().actStatus, ZebPlayerTeacherActStatus::invite);
    EXPECT_FALSE(held().online);
    // The new teacher's record proves that the late answer was applied. Without this wait the next
    // checks could pass merely because no answer had come yet.
    ASSERT_TRUE(TestEnv::waitFor([&] { return record(kHost) != nullptr; }));
    EXPECT_EQ(stageOf(kOther), ZebPlayerTeacherActStatus::invite);
    EXPECT_FALSE(onlineOf(kOther));
    EXPECT_EQ(held().actStatus, ZebPlayerTeacherActStatus::invite);
    EXPECT_FALSE(held().online);
    // Asked for after the change: the service's word.
    session->teacherCtrl()->refreshTeachers(false, 0);
    // The first answer left kOther offline, so turning online can only come from the second one,
    // which also takes the status from invite back to none.
    ASSERT_TRUE(TestEnv::waitFor([&] { return onlineOf(kOther); }));
    EXPECT_EQ(stageOf(kOther), ZebPlayerTeacherActStatus::none);
    EXPECT_EQ(held().actStatus, ZebPlayerTeacherActStatus::none);
    EXPECT_TRUE(held().online);
}

// A third argument of 1 marks a teacher as invited in the list itself, with no message delivered.
// It brings the card for a co-teacher but not for the host, and only from the list loaded at
// opening.
TEST_F(LiveStage, HostsPendingInvitationShowsOnceAtFirstEntry)
{
    struct Case {
        const char *name;
        QJsonArray teachers;
        bool card;
    };
    const QList<Case> cases{
        {"invited by the host", {teacher(kMe, 6, 1), teacher(kHost, 7)}, true},
        {"the user is the host", {teacher(kMe, 7, 1), teacher(kOther, 6)}, false},
        {"not invited", {teacher(kMe, 6), teacher(kHost, 7)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        teachers = c.teachers;
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(flushed());
        EXPECT_EQ(cardTexts(), c.card ? QStringList{QStringLiteral("上台邀请|主持人邀请你上台直播")} : QStringList());
        // A later list never shows it again.
        ASSERT_TRUE(clearCards());
        session->teacherCtrl()->refreshTeachers(false, 0);
        // The first request came from opening, so the second is the reload; only after its answer
        // does the absence of a card mean anything.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kTeachers) >= 2; }));
        ASSERT_TRUE(flushed());
        EXPECT_TRUE(cards().isEmpty());
        closeSession();
    }

    // Refusing the host's card answers the host.
    teachers = {teacher(kMe, 6, 1), teacher(kHost, 7)};
    // Emptied so that the refusal below is the one act counted.
    service.clearRecords();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    ASSERT_TRUE(pressCard(QStringLiteral("上台邀请"), QStringLiteral("拒绝")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().size() == 1; }));
    EXPECT_EQ(acts().first(), reply(2, kHost));
    EXPECT_EQ(stageOf(kMe), Status::none);
}

// The host's side of a stage turn; the invited teacher is scripted through the service.
TEST_F(LiveStage, HostInvitesATeacherWhoAcceptsAndEndsTheStage)
{
    teachers = {teacher(kMe, 7), teacher(kOther, 6)};
    ASSERT_NO_FATAL_FAILURE(open());
    session->showTeacherPanel();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->teacherCtrlVC() && session->teacherCtrlVC()->isVisible(); }));
    ZebCourseUserListViewController *panel = session->teacherCtrlVC();
    EXPECT_EQ(panel->size(), QSize(780, 500));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    // Looks the row up by teacher ID on each call and holds no item between steps, so it does not
    // depend on the panel keeping the same items. The result is null while the teacher has no row.
    auto row = [&](const QString &uID) -> ZebCourseUserListItem * {
        for (ZebCourseUserListItem *item : panel->items()) {
            if (item->teacher() && item->teacher()->uID == uID.toLongLong())
                return item;
        }
        return nullptr;
    };
    // Later steps use the result of row() without checking it, so the row has to exist first.
    ASSERT_TRUE(TestEnv::waitFor([&] { return row(kOther); }));
    // The user's own row heads the list.
    EXPECT_EQ(panel->items().first()->teacher()->uID, kMe.toLongLong());

    // The same button serves both directions: it offers an invitation while the teacher is off the
    // stage and the end of the stage while on it. Nothing is sent until the alert is confirmed.
    row(kOther)->actionButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return visibleAlert(); }));
    EXPECT_EQ(visibleAlert()->informativeText(), QStringLiteral("确定向老师3发送上台邀请吗？"));
    ASSERT_TRUE(clickAlertButton(QStringLiteral("确定")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().contains(reply(1, kOther)); }));

    // The teacher accepts; the row follows.
    deliver(message(5, kOther, kMe));
    ASSERT_TRUE(TestEnv::waitFor([&] { return row(kOther)->statusLabel()->text() == QStringLiteral("已上台"); }));
    // The total counts the host too: two teachers, of whom kOther alone is on the stage.
    EXPECT_EQ(panel->detailLabel()->text(), QStringLiteral("共 2 位老师，已上台 1 位"));

    // The host ends the teacher's stage.
    row(kOther)->actionButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return visibleAlert(); }));
    // The title shows that the button now ends the stage and does not invite again.
    EXPECT_EQ(visibleAlert()->text(), QStringLiteral("退出讲台"));
    ASSERT_TRUE(clickAlertButton(QStringLiteral("确定")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().contains(reply(4, kOther)); }));

    panel->colseButton()->click();
    // Closing takes effect later, so the session's pointer is waited on until it is null. The
    // local panel pointer must not be used after this.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !session->teacherCtrlVC(); }));
}

} // namespace
