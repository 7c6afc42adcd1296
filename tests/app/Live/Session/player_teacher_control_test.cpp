/*
 * Runs the teacher control against a fake course service and checks three things: the records it
 * then holds, the requests it sent and how often its delegate was told. The fixture builds a fresh
 * control for room 900 with user 1 as creator. Tests script the service's answers, trigger a
 * reload, refresh or act, wait for a delegate call or a request count, and then compare. The list
 * tests cover paging, failed pages, merging and changes made while a list is on its way. The
 * others cover who leads, which acts go out to whom, and where the stage records live.
 */
#include "../LiveTestKit.h"
#include "Course/ZebCourseModel.h"
#include "Live/Session/ZebPlayerTeacherControl.h"

using LiveTestKit::teacher;

namespace {

// The three commands the tests watch: kTeachers fetches list pages, kControl carries the acts
// between teachers, and kPlayLive carries the numbered play commands that an abnormal refresh may
// send.
const QString kTeachers = QStringLiteral("Multiplayer.Course.Teachers");
const QString kControl = QStringLiteral("Multiplayer.Course.Teachercontrol");
const QString kPlayLive = QStringLiteral("Course.Play.Live");

class Listener : public QObject, public ZebPlayerTeacherControlDelegate
{
public:
    // A running count rather than a flag, so a test can note the value first and see whether a
    // later step told the delegate again, or did not.
    void teacherCtrlUpdate(ZebPlayerTeacherControl *) override { ++updates; }
    int updates = 0;
};

class TeacherControlTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        auto c = std::make_shared<ZebCourseModel>();
        // Both values come back in the expectations: 900 is the roomID of the requests, and 1 is
        // the uID of the creater record that the control adds when a list has none.
        c->roomID = 900;
        c->uID = 1; // the creator
        control = std::make_unique<ZebPlayerTeacherControl>(c);
        control->setDelegate(&listener);
    }

    // Runs a reload (or refresh) and waits until the delegate has been told.
    bool reload()
    {
        // The count is taken before the call, so an update delivered during the call itself counts
        // too. False means that no update came in time; callers assert on it because their later
        // checks depend on the walk having ended.
        const int before = listener.updates;
        control->reloadTeachers();
        return TestEnv::waitFor([&] { return listener.updates > before; });
    }
    bool refresh(bool abnormal = false, quint64 pending = 0)
    {
        const int before = listener.updates;
        control->refreshTeachers(abnormal, pending);
        return TestEnv::waitFor([&] { return listener.updates > before; });
    }

    // Flattens a list to its ids in held order, so one comparison checks both membership and
    // order. A record without an id shows up as -1.
    QList<qint64> ids(const ZebPlayerTeacherList &list) const
    {
        QList<qint64> out;
        for (const auto &t : list)
            out.append(t->uID.value_or(-1));
        return out;
    }
    // Returns the held record itself, not a copy, or null when no record has the id. A record
    // without an id never matches, since an empty optional is not equal to any number.
    std::shared_ptr<ZebPlayerTeacher> byID(qint64 uID) const
    {
        for (const auto &t : control->teachers()) {
            if (t->uID == uID)
                return t;
        }
        return nullptr;
    }

    // Declared before the control so that it is destroyed after it: the control was given a plain
    // pointer to this listener.
    Listener listener;
    std::unique_ptr<ZebPlayerTeacherControl> control;
};

} // namespace

TEST_F(TeacherControlTest, ReloadWalksPagesOfFiftyUntilAShortOne)
{
    // start is a page number counting from 1, not an offset. 120 records give pages of 50, 50 and
    // 20, so the walk stops after page 3. Exactly 50 fill page 1, so only an empty page 2 can show
    // the end; 49 or 0 end the walk at page 1.
    const struct {
        int count;
        QList<int> starts;
    } cases[] = {{120, {1, 2, 3}}, {50, {1, 2}}, {49, {1}}, {0, {1}}};
    for (const auto &c : cases) {
        service.clearRecords();
        auto all = LiveTestKit::teachers(c.count, 100);
        // The creator's record replaces an entry instead of being added, so the total stays at
        // count and the control has no creater to add. An empty list has no entry 0 to replace.
        if (!all.isEmpty())
            all[0] = teacher(1, 5); // the creator's own record
        servePages(kTeachers, all);
        ASSERT_TRUE(reload()) << c.count;

        QList<int> starts;
        for (const QJsonObject &v : sent(kTeachers)) {
            // start is copied from the request itself, so this line checks the other fields and
            // that there are no extra ones; the page numbers are compared as a sequence after the
            // loop.
            EXPECT_EQ(v, QJsonObject({{"roomID", 900}, {"start", v.value("start")}, {"limit", 50}}));
            starts.append(v.value("start").toInt());
        }
        EXPECT_EQ(starts, c.starts) << c.count;
        if (c.count == 0) {
            // Only the creater record the control adds itself.
            ASSERT_EQ(control->teachers().size(), 1);
            const auto creater = control->teachers().first();
            EXPECT_EQ(creater->uID, 1);
            EXPECT_EQ(creater->role, ZebPlayerTeacherRole::creater);
            EXPECT_FALSE(control->isOnline(creater));
            EXPECT_EQ(control->actStatus(creater), ZebPlayerTeacherActStatus::none);
            EXPECT_TRUE(control->teachersWithoutCreater().isEmpty());
        } else {
            EXPECT_EQ(control->teachers().size(), c.count) << c.count;
            EXPECT_EQ(control->teachersWithoutCreater().size(), c.count - 1);
            EXPECT_EQ(control->teachers().first()->uID, 1);
            // Compares pointers: the list without the creater shares its records with the full
            // list, so a change through one is seen through the other.
            EXPECT_EQ(control->teachersWithoutCreater().first().get(), control->teachers().at(1).get());
        }
    }
}

TEST_F(TeacherControlTest, AListWithoutCreaterGetsOneAtTheFront)
{
    servePages(kTeachers, {teacher(7), teacher(8, 7)});
    ASSERT_TRUE(reload());
    EXPECT_EQ(ids(control->teachers()), QList<qint64>({1, 7, 8}));
    EXPECT_EQ(ids(control->teachersWithoutCreater()), QList<qint64>({7, 8}));
    // The added creater record carries no room of its own, which is why acts for it need the
    // course's room.
    EXPECT_EQ(control->teachers().first()->roomID, std::nullopt);
}

TEST_F(TeacherControlTest, AFailedWalkKeepsTheListHeldAndStillTellsTheDelegate)
{
    servePages(kTeachers, LiveTestKit::teachers(60, 100));
    ASSERT_TRUE(reload());
    const ZebPlayerTeacherList good = control->teachers();
    // The 60 records served include no creater, so the control's own makes 61.
    ASSERT_EQ(good.size(), 61);

    // Page 2 fails three times: neither a reload nor a refresh changes the records held.
    auto changed = LiveTestKit::teachers(60, 100);
    // The changed record is on page 1, which is answered well. If pages were applied as they
    // arrived, teacher 100 would turn online and living although page 2 then fails; the checks
    // below show that nothing is taken over until the walk is complete.
    changed[0] = teacher(100, 6, 2, true);
    servePages(kTeachers, changed, {2});
    service.clearRecords();
    ASSERT_TRUE(reload());
    EXPECT_EQ(service.requestCount(kTeachers), 4); // page 1 once, page 2 three times
    EXPECT_EQ(control->teachers(), good);
    EXPECT_EQ(control->teachersWithoutCreater().size(), 60);

    ASSERT_TRUE(refresh());
    EXPECT_EQ(control->teachers(), good);
    EXPECT_FALSE(control->isOnline(byID(100)));
    EXPECT_EQ(control->actStatus(byID(100)), ZebPlayerTeacherActStatus::none);

    // A page that times out three times counts as failed too.
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    // An empty optional means the service gives no answer, so each try runs into the shortened
    // time-out. Page 1 is asked for three times and page 2 never, hence the count of 3.
    service.setHandler(kTeachers, [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
    service.clearRecords();
    ASSERT_TRUE(reload());
    EXPECT_EQ(service.requestCount(kTeachers), 3);
    EXPECT_EQ(control->teachers(), good);
}

TEST_F(TeacherControlTest, RefreshUpdatesHeldRecordsInPlaceAndKeepsUnlistedOnes)
{
    servePages(kTeachers, {teacher(1, 5), teacher(5), teacher(6)});
    ASSERT_TRUE(reload());
    const auto five = byID(5);
    const auto six = byID(6);
    // Set only on the held record, to show that the refresh leaves this field alone.
    five->prepareActStatus = ZebPlayerTeacherActStatus::invite;

    QJsonObject renamed = teacher(5, 6, 2, true);
    renamed["nick"] = QStringLiteral("renamed");
    servePages(kTeachers, {teacher(1, 5), renamed, teacher(77)});
    ASSERT_TRUE(refresh());

    // Teacher 6 is missing from the new list but stays in its place, and the new teacher 77 goes
    // to the end. The pointer checks below show that 5 and 6 are still the same objects, so
    // references held elsewhere stay valid.
    EXPECT_EQ(ids(control->teachers()), QList<qint64>({1, 5, 6, 77}));
    EXPECT_EQ(byID(5).get(), five.get());
    EXPECT_TRUE(control->isOnline(five));
    EXPECT_EQ(control->actStatus(five), ZebPlayerTeacherActStatus::living);
    EXPECT_EQ(five->nick, QStringLiteral("teacher 5")); // only presence and stage status follow
    EXPECT_EQ(five->prepareActStatus, ZebPlayerTeacherActStatus::invite);
    EXPECT_EQ(byID(6).get(), six.get());
    EXPECT_EQ(ids(control->teachersWithoutCreater()), QList<qint64>({5, 6, 77}));
}

// Each case lists what user 20 holds at the refresh, the pending command, and what must follow. A
// living co-teacher sends act 4 with their own id, and an invited one sends act 2 with the
// leader's id. A pending 3 goes out as a play command in the first case, while 0 sends none. The
// host's stage ends without any request, and where nobody leads nothing is sent and the stage
// stays living.
TEST_F(TeacherControlTest, AbnormalRefreshEndsTheOwnStage)
{
    // The signed-in user is 20; the leader is the host 30, else the creater 1.
    const struct {
        const char *name;
        QList<QJsonObject> list;
        quint64 pending;
        QList<QJsonObject> replies;
        QList<int> commands;
        ZebPlayerTeacherActStatus after;
    } cases[] = {
        {"co-teacher on stage, pending stop",
         {teacher(1, 5), teacher(30, 7), teacher(20, 6, 2)},
         3,
         {{{"roomID", 900}, {"act", 4}, {"uID", "20"}}},
         {3},
         ZebPlayerTeacherActStatus::none},
        {"co-teacher on stage, nothing pending",
         {teacher(1, 5), teacher(30, 7), teacher(20, 6, 2)},
         0,
         {{{"roomID", 900}, {"act", 4}, {"uID", "20"}}},
         {},
         ZebPlayerTeacherActStatus::none},
        {"host on stage", {teacher(1, 5), teacher(20, 7, 2)}, 2, {}, {}, ZebPlayerTeacherActStatus::none},
        {"invited co-teacher refuses the host",
         {teacher(1, 5), teacher(30, 7), teacher(20, 6, 1)},
         2,
         {{{"roomID", 900}, {"act", 2}, {"uID", "30"}}},
         {},
         ZebPlayerTeacherActStatus::none},
        {"invited co-teacher refuses the creater without a host",
         {teacher(1, 5), teacher(20, 6, 1)},
         0,
         {{{"roomID", 900}, {"act", 2}, {"uID", "1"}}},
         {},
         ZebPlayerTeacherActStatus::none},
        {"nobody leads", {teacher(40), teacher(20, 6, 2)}, 3, {}, {}, ZebPlayerTeacherActStatus::living},
    };
    signIn(QStringLiteral("20"));
    for (const auto &c : cases) {
        // A refresh keeps records that the list lacks, so without this the host 30 of one case
        // would still lead in the next case, which is meant to have no host.
        control->setTeachers({});
        service.clearRecords();
        servePages(kTeachers, c.list);
        ASSERT_TRUE(refresh(true, c.pending)) << c.name;
        // These waits only set a lower bound and pass at once when nothing is expected. The exact
        // comparisons after the flush are what catch a surplus request.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kControl) >= c.replies.size(); }));
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kPlayLive) >= c.commands.size(); }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(sent(kControl), c.replies) << c.name;
        QList<int> commands;
        for (const QJsonObject &v : sent(kPlayLive)) {
            // The play command carries the room as a string, while the acts carry it as a number.
            EXPECT_EQ(v.value("roomID"), QJsonValue("900"));
            commands.append(v.value("command").toInt());
        }
        EXPECT_EQ(commands, c.commands) << c.name;
        EXPECT_EQ(control->actStatus(byID(20)), c.after) << c.name;
    }
}

TEST_F(TeacherControlTest, HostInvitingEndsOtherStagesFirst)
{
    signIn(QStringLiteral("1"));
    // One teacher for each state: 2 is living, 3 is invited, 4 is to be invited and 5 is idle. No
    // host record is listed, so the creater 1 leads.
    servePages(kTeachers, {teacher(1, 5), teacher(2, 6, 2), teacher(3, 6, 1), teacher(4), teacher(5)});
    ASSERT_TRUE(reload());
    ASSERT_TRUE(control->isHost());

    control->sendAct(ZebLiveInviteAct::invite, byID(4));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kControl) >= 3; }));
    ASSERT_TRUE(flushed());
    // The order matters: the living teacher 2 is finished with act 4 and the invited teacher 3
    // gets act 3 before the invitation, act 1, goes to 4. Idle teacher 5 gets nothing.
    EXPECT_EQ(sent(kControl), QList<QJsonObject>({{{"roomID", 900}, {"act", 4}, {"uID", "2"}},
                                                  {{"roomID", 900}, {"act", 3}, {"uID", "3"}},
                                                  {{"roomID", 900}, {"act", 1}, {"uID", "4"}}}));
    EXPECT_EQ(control->actStatus(byID(2)), ZebPlayerTeacherActStatus::none);
    EXPECT_EQ(control->actStatus(byID(3)), ZebPlayerTeacherActStatus::none);

    // A co-teacher's refusal sends only the act.
    signIn(QStringLiteral("5"));
    // Puts teacher 2 back on stage so that a sweep would show. User 5 does not lead, so the agree
    // goes out alone as act 5 and teacher 2 stays living.
    control->setActStatus(byID(2), ZebPlayerTeacherActStatus::living);
    service.clearRecords();
    control->sendAct(ZebLiveInviteAct::agree, byID(1));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(sent(kControl), QList<QJsonObject>({{{"roomID", 900}, {"act", 5}, {"uID", "1"}}}));
    EXPECT_EQ(control->actStatus(byID(2)), ZebPlayerTeacherActStatus::living);
}

TEST_F(TeacherControlTest, ActsForARecordWithoutRoomUseTheCoursesRoom)
{
    servePages(kTeachers, {teacher(7)});
    ASSERT_TRUE(reload());
    const auto creater = control->teachers().first();
    // Guards the premise: if the record had a room, the 900 expected below would not prove that it
    // came from the course.
    ASSERT_EQ(creater->roomID, std::nullopt);

    control->sendAct(ZebLiveInviteAct::finish, creater);
    auto noID = std::make_shared<ZebPlayerTeacher>();
    control->sendAct(ZebLiveInviteAct::invite, noID); // no user id: nothing to send
    ASSERT_TRUE(flushed());
    EXPECT_EQ(sent(kControl), QList<QJsonObject>({{{"roomID", 900}, {"act", 4}, {"uID", "1"}}}));
}

TEST_F(TeacherControlTest, LeaderRule)
{
    // A host record with its uID removed. It matches no signed-in user, yet it still takes the
    // lead from the creater, so user 1 is not host.
    servePages(kTeachers, {teacher(1, 5), [] {
                               QJsonObject host = teacher(0, 7);
                               host.remove("uID");
                               return host;
                           }()});
    ASSERT_TRUE(reload());
    signIn(QStringLiteral("1"));
    EXPECT_FALSE(control->isHost()); // the host record leads even without an id

    servePages(kTeachers, {teacher(1, 5), teacher(2)});
    ASSERT_TRUE(reload());
    EXPECT_TRUE(control->isHost());
    // An id that is not a number matches no record, so this user does not lead.
    signIn(QStringLiteral("abc"));
    EXPECT_FALSE(control->isHost());
}

TEST_F(TeacherControlTest, AFailedReplyIsSentOnceMoreAndATimeOutNever)
{
    ZebLiveReplyObject reply;
    reply.roomID = 900;
    reply.act = ZebLiveInviteAct::agree;
    reply.uID = QStringLiteral("5");

    // The service answers every try with a failure, so the count of 2 is the first sending plus
    // one repeat, and the repeat carries the same body.
    service.setAnswer(kControl, LiveTestKit::answer(QJsonObject(), 1));
    control->sendLiveReply(reply, 0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kControl) >= 2; }));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kControl), 2);
    EXPECT_EQ(sent(kControl).last(), reply.toJson());

    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    service.setHandler(kControl, [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
    service.clearRecords();
    service.setHandler(QStringLiteral("Test.Late"),
                       [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
    bool timedOut = false;
    control->sendLiveReply(reply, 0);
    // This request's time-out comes after the reply's: wait for it.
    ZNAPIHelper::requestWithCommand(QStringLiteral("Test.Late"), {}, {}, [&](const ZNRequestItem &) { timedOut = true; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return timedOut; }));
    ASSERT_TRUE(flushed());
    // A second sending after the time-out would have raised this to 2; an answer that never came
    // is not treated like one that reports failure.
    EXPECT_EQ(service.requestCount(kControl), 1);
}

TEST_F(TeacherControlTest, RemoveAndSetTeachersDoNotTellTheDelegate)
{
    servePages(kTeachers, {teacher(1, 5), teacher(2), teacher(3)});
    ASSERT_TRUE(reload());
    const int told = listener.updates;
    const auto two = control->teachers().at(1);
    control->removeTeacher(two);
    EXPECT_EQ(ids(control->teachers()), QList<qint64>({1, 3}));
    EXPECT_EQ(ids(control->teachersWithoutCreater()), QList<qint64>({3}));

    auto chosen = std::make_shared<ZebPlayerTeacher>();
    chosen->uID = 9;
    // The creater stands second here and is still left out below, so the list without the creater
    // is not simply the full list minus its first entry.
    control->setTeachers({chosen, control->teachers().first()});
    EXPECT_EQ(ids(control->teachersWithoutCreater()), QList<qint64>({9}));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(listener.updates, told);
}

// A list is the service's word at the moment it was asked for: a record's stage or presence
// changed here after that keeps the change when the list comes (whether it reloads or
// refreshes), while the field not changed here follows the list; a list asked for after the
// change brings the service's word again.
TEST_F(TeacherControlTest, AListAskedForBeforeAChangeHereCannotUndoIt)
{
    struct Case {
        const char *name;
        bool reloads;
        bool stageChanged; // else the presence
    };
    // Each kind of walk is paired with each field, because reload and refresh take a list over in
    // different ways and the two fields are guarded separately.
    const QList<Case> cases{
        {"refresh, stage changed here", false, true},
        {"refresh, presence changed here", false, false},
        {"reload, stage changed here", true, true},
        {"reload, presence changed here", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        servePages(kTeachers, {teacher(1, 5), teacher(5, 6, 0, false)});
        ASSERT_TRUE(reload());
        // The service's word, slow to come: teacher 5 is online and off the stage.
        service.setHandler(kTeachers, [](const FakeCourseService::Request &) {
            FakeCourseService::Answer slow = LiveTestKit::answer(QJsonArray{teacher(1, 5), teacher(5, 6, 0, true)});
            // The delay keeps the list on its way long enough for the change below to be made
            // before it arrives.
            slow.delayMs = 150;
            return std::optional(slow);
        });
        // The reload() and refresh() helpers are not used here because they return only after the
        // list has arrived, which leaves no moment for a change in between.
        const int before = listener.updates;
        if (c.reloads)
            control->reloadTeachers();
        else
            control->refreshTeachers(false, 0);
        // The change here, after the list was asked for.
        if (c.stageChanged)
            control->setActStatus(byID(5), ZebPlayerTeacherActStatus::living);
        else
            control->setOnline(byID(5), false);
        ASSERT_TRUE(TestEnv::waitFor([&] { return listener.updates > before; }));
        EXPECT_EQ(control->actStatus(byID(5)), c.stageChanged ? ZebPlayerTeacherActStatus::living : ZebPlayerTeacherActStatus::none);
        // stageChanged doubles as the expected presence: if the stage was changed here, presence
        // follows the list and is true; if presence was changed here, it stays false.
        EXPECT_EQ(control->isOnline(byID(5)), c.stageChanged);
        // Asked for after the change: the service's word.
        ASSERT_TRUE(c.reloads ? reload() : refresh());
        EXPECT_EQ(control->actStatus(byID(5)), ZebPlayerTeacherActStatus::none);
        EXPECT_TRUE(control->isOnline(byID(5)));
    }
}

// The session's records are the one store of the stages: the control reads them whichever way
// they changed there, records kept before the session took over move into the session's, and a
// change through the control lands there.
TEST_F(TeacherControlTest, ReadsStagesFromTheSessionsRecordsOnly)
{
    auto five = std::make_shared<ZebPlayerTeacher>();
    five->uID = 5;
    five->online = true;
    five->actStatus = ZebPlayerTeacherActStatus::living;
    control->setTeachers({five});
    LiveSessionCore::State session;
    // Every change goes through step, and the new state is assigned into the same session object,
    // so the reference returned to its stage records keeps showing the current ones.
    control->setStageWriter([&session](const LiveSessionCore::Event &event) -> const LiveSessionCore::StageRecords & {
        session = LiveSessionCore::step(session, event).state;
        return session.stage;
    });
    // No change was made since the writer was set, so these values can only have come from the
    // record held before, moved over when the writer was set.
    EXPECT_EQ(session.stage.byTeacher.value(5).actStatus, ZebPlayerTeacherActStatus::living);
    EXPECT_TRUE(session.stage.byTeacher.value(5).online);

    // Steps the session directly, past the control, to show that the control's answers follow the
    // session and not a copy of its own.
    session = LiveSessionCore::step(session, LiveSessionCore::StageSet{.teacher = 5, .actStatus = ZebPlayerTeacherActStatus::none, .online = false}).state;
    EXPECT_EQ(control->actStatus(five), ZebPlayerTeacherActStatus::none);
    EXPECT_FALSE(control->isOnline(five));

    control->setActStatus(five, ZebPlayerTeacherActStatus::invite);
    control->setOnline(five, true);
    EXPECT_EQ(session.stage.byTeacher.value(5).actStatus, ZebPlayerTeacherActStatus::invite);
    EXPECT_TRUE(session.stage.byTeacher.value(5).online);
    EXPECT_EQ(control->actStatus(five), ZebPlayerTeacherActStatus::invite);
}
