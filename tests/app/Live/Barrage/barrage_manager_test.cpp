/*
 * Drives ZebCourseBarrageManager against a fake course service and checks which delegate calls it
 * makes, in what order, and which lines it holds afterwards. Lines reach the store in two ways, as
 * pushes and as answers to history requests, and several tests are about how the two interleave.
 * Since everything arrives asynchronously, a test waits for a recorded call or a request count
 * before its next step; recorder.calls is the common log and is cleared between phases. The last
 * tests need no service: they check the text and colours of a single line and how numbers in JSON
 * are read.
 */
#include "BarrageTestKit.h"
#include "../LiveTestKit.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using namespace BarrageTestKit;

namespace {

const QString kPush = QStringLiteral("Rooms.Push.Message");
const QString kWall = QStringLiteral("Course.Get.Wall");
constexpr qint64 kRoom = 5001;

class BarrageStoreTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // One object takes both delegate roles, so line, like and online calls land in a single
        // list and their relative order can be compared.
        store.setDelegate(&recorder);
        store.setOnlineDelegate(&recorder);
    }

    // Opens the room with a history answer of `history` and waits until it is reported.
    void openRoom(const QJsonArray &history = {})
    {
        // The answer has to be in place before the fetch, which sends the request. A failing
        // ASSERT below leaves only this helper, not the test that called it.
        service.setAnswer(kWall, LiveTestKit::answer(history));
        store.fetchBarrages(kRoom);
        ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("data:true"); }));
        recorder.calls.clear();
    }

    // History requests wait for answerHistory().
    void holdHistory()
    {
        // An empty optional means "no answer yet": the request stays recorded and can be answered
        // later through service.answer(), in whatever order a test wants.
        service.setHandler(kWall, [](const FakeCourseService::Request &) {
            return std::optional<FakeCourseService::Answer>();
        });
    }

    // Answers the `index`th history request, then pushes a like behind it: once the like is
    // heard, the answer has been handled.
    bool answerHistory(int index, const FakeCourseService::Answer &answer)
    {
        // The index counts from 0 over the history requests since the test began, so request 1
        // exists once the count is 2.
        if (!TestEnv::waitFor([&] { return service.requestCount(kWall) > index; }))
            return false;
        // Earlier likes may still be in the log, so the wait is for one more than before, not for
        // the first.
        const int likes = int(recorder.calls.count("like"));
        service.answer(service.requests(kWall).at(index), answer);
        service.push(kPush, QJsonArray{event(12)});
        // Then the calls the answer queued have run as well.
        return TestEnv::waitFor([&] { return recorder.calls.count("like") > likes; }) && flushed();
    }

    bool callsReach(int n)
    {
        // Waits for a number of calls, not for particular ones; tests compare the whole list
        // afterwards to catch a wrong or extra call.
        return TestEnv::waitFor([&] { return recorder.calls.size() >= n; });
    }

    QStringList nicks() const
    {
        QStringList out;
        for (const Barrage &b : store.barrages())
            out.append(b.nick);
        return out;
    }

    // Declared before the store and therefore destroyed after it, so the store does not outlive
    // its delegate at the end of a test.
    RecordingDelegate recorder;
    ZebCourseBarrageManager store;
};

} // namespace

TEST_F(BarrageStoreTest, PushedEventsReachTheDelegatesInOrder)
{
    openRoom();
    // A pushed line is reported as "data:false"; "data:true" is kept for the arrival of the
    // history.
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "amy", "hello")), event(12),
                                   event(13, online(kRoom, 42))});
    ASSERT_TRUE(callsReach(3));
    EXPECT_EQ(recorder.calls, (QStringList{"data:false", "like", "online:42"}));
    EXPECT_EQ(nicks(), QStringList{"amy"});
    EXPECT_EQ(store.barrages().at(0).content, std::optional<QString>("hello"));
}

TEST_F(BarrageStoreTest, RewardsAndGiftsAnnounceTheirAnimation)
{
    openRoom();
    QJsonObject gift{{"roomID", kRoom}, {"giftID", "7"}, {"nick", "bo"}, {"pictureUrl", "https://x.test/p.png"}};
    // The first reward has issue 2 and announces gift:1 before its line; the second has issue 0
    // and counts as a plain line; the gift event announces gift:2. That makes five calls for three
    // lines.
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "amy", "5", 1, 2)), event(9, comment(kRoom, "cy", "x", 1, 0)),
                                   event(4, gift)});
    ASSERT_TRUE(callsReach(5));
    EXPECT_EQ(recorder.calls, (QStringList{"gift:1", "data:false", "data:false", "gift:2", "data:false"}));
    ASSERT_EQ(store.barrages().size(), 3);
    const Barrage &giftLine = store.barrages().at(2);
    // The gift's id, sent as text, becomes the type of the line, and a gift without a count is one
    // gift.
    EXPECT_EQ(giftLine.type, 7);
    EXPECT_EQ(giftLine.giftNum, 1);
    EXPECT_EQ(giftLine.nick, "bo");
    EXPECT_EQ(giftLine.userpic, "https://x.test/p.png");
}

TEST_F(BarrageStoreTest, EventsOfAnotherRoomOrUnknownKindChangeNothing)
{
    openRoom();
    // A like is dropped when its roomID is another room, unreadable text or null. That differs
    // from a like without the key, which plays, as the marker below shows. A comment without a
    // roomID is dropped too.
    QJsonArray other{event(9, comment(kRoom + 1, "eve", "spam")), event(4, QJsonObject{{"roomID", kRoom + 1}}),
                     event(13, online(kRoom + 1, 9)), event(9, QJsonObject{}),
                     event(12, QJsonObject{{"roomID", kRoom + 1}}), event(12, QJsonObject{{"roomID", QString::number(kRoom + 1)}}),
                     event(12, QJsonObject{{"roomID", "abc"}}), event(12, QJsonObject{{"roomID", QJsonValue::Null}})};
    // These carry the open room's id, so it can only be their type that makes the store ignore
    // them.
    for (int type : {2, 3, 5, 6, 7, 8, 10, 11, 14})
        other.append(event(type, comment(kRoom, "x", "y")));
    service.push(kPush, other);
    // A marker after them: once it arrived, everything before it was handled. A like that
    // names the open room plays like one that names none.
    service.push(kPush, QJsonArray{event(12, QJsonObject{{"roomID", QString::number(kRoom)}}), event(12)});
    ASSERT_TRUE(callsReach(2));
    EXPECT_EQ(recorder.calls, (QStringList{"like", "like"}));
    EXPECT_TRUE(store.barrages().isEmpty());
}

namespace {

// The delay leaves a window in which a push can reach the store before the history does.
FakeCourseService::Answer lateAnswer(const QJsonArray &history, int delayMs)
{
    FakeCourseService::Answer a = LiveTestKit::answer(history);
    a.delayMs = delayMs;
    return a;
}

} // namespace

// A history answered late is merged with the lines pushed before it arrived: they follow it,
// once each (a line the history holds too is told by its id).
TEST_F(BarrageStoreTest, ALateHistoryKeepsTheLinesPushedBeforeIt)
{
    const QJsonObject old = withId(comment(kRoom, "old", "1"), 1);
    // Only an id identifies a line: "both" has id 2 in the push and in the history and is shown
    // once, while lines without an id are all kept, in the order they were pushed.
    const struct {
        const char *name;
        QJsonArray pushed; // events
        QJsonArray history;
        QStringList shown;
    } cases[] = {
        {"a newer line", {event(9, withId(comment(kRoom, "new", "2"), 2))}, {old}, {"old", "new"}},
        {"a line the history holds too", {event(9, withId(comment(kRoom, "both", "2"), 2))},
         {old, withId(comment(kRoom, "both", "2"), 2)}, {"old", "both"}},
        {"lines without an id, in order", {event(9, comment(kRoom, "a", "x")), event(9, comment(kRoom, "b", "y"))},
         {old}, {"old", "a", "b"}},
        {"a gift", {event(4, QJsonObject{{"roomID", kRoom}, {"giftID", "7"}, {"nick", "bo"}, {"id", 9}})}, {old},
         {"old", "bo"}},
    };
    // The service's request count runs on across the cases, so the second case waits for a count
    // of 2.
    int asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        // Answered well after the push below is sent, on the same connection.
        service.setAnswer(kWall, lateAnswer(c.history, 400));
        // The same room is opened again for each case, and this must drop the lines of the case
        // before: "new" may not turn up among the lines of the second.
        store.fetchBarrages(kRoom);
        // The push may go out only after the request has arrived; by then the store has the room
        // open and accepts its lines.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kWall) > asked; }));
        ++asked;
        service.push(kPush, c.pushed);
        ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("data:true"); }));
        // With the push handled first, "data:true" is the last call; a push arriving later would
        // add "data:false" behind it and the case would not test the merge.
        EXPECT_EQ(recorder.calls.indexOf("data:true"), recorder.calls.size() - 1) << "the pushes came after the history";
        EXPECT_EQ(nicks(), c.shown);
    }
    const auto sent = this->sent(kWall);
    ASSERT_FALSE(sent.isEmpty());
    // The room id goes out as text, while start and limit are numbers.
    EXPECT_EQ(sent.at(0), (QJsonObject{{"roomID", QString::number(kRoom)}, {"start", 0}, {"limit", 300}}));
}

// The teacher's own line comes back as a push while a history that timed out is asked
// again: it stays after the history, once, whether or not that history holds it.
TEST_F(BarrageStoreTest, TheTeachersLineSurvivesAHistoryAskedAgain)
{
    const QJsonObject old = withId(comment(kRoom, "old", "1"), 1);
    const QJsonObject mine = withId(comment(kRoom, "teacher", "mine"), 5);
    const struct {
        const char *name;
        bool afterFailure; // asked again by reloadHistory() after both attempts timed out
        QJsonArray history;
    } cases[] = {
        {"second attempt, history without it", false, {old}},
        {"second attempt, history with it", false, {old, mine}},
        {"asked again after failing, history without it", true, {old}},
        {"asked again after failing, history with it", true, {old, mine}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        auto timings = WebSocketTestKit::fastTimings();
        // Short, so that the unanswered requests fail quickly. The real answer takes 400 ms,
        // longer than this limit, so the usual timings must be back before the request it belongs
        // to is sent.
        timings.requestTimeoutMs = 200;
        ZNWebSocketMgr::standard().setTimings(timings);
        const int before = service.requestCount(kWall);
        // With 1, the first request times out and the store's own second attempt is answered. With
        // 2, both attempts fail, the failure is reported, and the third request comes from
        // reloadHistory().
        const int silent = c.afterFailure ? 2 : 1; // requests that get no answer
        const QJsonArray history = c.history;
        // The handler stays with the service after this iteration's locals are gone, so it shares
        // ownership of the counter and holds its own copy of the history.
        auto seen = std::make_shared<int>(0);
        service.setHandler(kWall, [seen, silent, history](const FakeCourseService::Request &) {
            if (++*seen <= silent) {
                FakeCourseService::Answer none;
                none.noAnswer = true;
                return std::optional(none);
            }
            return std::optional(lateAnswer(history, 400));
        });
        store.fetchBarrages(kRoom);
        // The last silent request is already under way with the short limit here, so changing the
        // timings below affects only the request after it.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kWall) == before + silent; }));
        if (c.afterFailure) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("history:failed"); }));
            ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
            store.reloadHistory();
        } else {
            // The second attempt waits as long as the real time-out says.
            ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        }
        // The answered request has now arrived and is held back for 400 ms; the post and its push
        // must fit into that time.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kWall) == before + silent + 1; }));
        const int posts = service.requestCount("Course.Post.wall");
        store.postBarrage("mine", kRoom);
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount("Course.Post.wall") > posts; }));
        service.push(kPush, QJsonArray{event(9, mine)});
        ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("data:true"); }));
        // The line has id 5 both in the push and in the history, so it appears once when both
        // bring it, and the push alone is enough to keep it.
        EXPECT_EQ(nicks(), (QStringList{"old", "teacher"}));
        EXPECT_FALSE(store.historyFailed());
    }
}

TEST_F(BarrageStoreTest, AFailedOrUnreadableHistoryIsReportedAndKeepsThePushedLines)
{
    // A code other than 0 fails whatever data comes with it, even a proper list; a success fails
    // when its data is not a list. The "stale" lines must not be shown.
    const struct {
        const char *name;
        FakeCourseService::Answer answer;
    } cases[] = {
        {"error code", LiveTestKit::answer(QJsonValue(), 5)},
        {"error with text", LiveTestKit::answer(QJsonValue(QStringLiteral("nonsense")), 7)},
        {"error with a list", LiveTestKit::answer(QJsonArray{comment(kRoom, "stale", "x")}, 3)},
        {"success, data is text", LiveTestKit::answer(QJsonValue(QStringLiteral("nonsense")))},
        {"success, data is an object", LiveTestKit::answer(QJsonObject{{"nick", "stale"}})},
    };
    holdHistory();
    int asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        store.fetchBarrages(kRoom);
        service.push(kPush, QJsonArray{event(9, withId(comment(kRoom, "kept", "x"), 3))});
        // Ensures the pushed line is in the store before the failing answer is released, since the
        // check is that the failure does not remove it.
        ASSERT_TRUE(callsReach(1));
        ASSERT_TRUE(answerHistory(asked++, c.answer));
        ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("history:failed"); }));
        QStringList calls = recorder.calls;
        // Sorted because the order of the failure report and the marker like is not what is
        // tested; only that each call happened once.
        calls.sort();
        EXPECT_EQ(calls, (QStringList{"data:false", "history:failed", "like"}));
        EXPECT_EQ(nicks(), QStringList{"kept"});
        EXPECT_TRUE(store.historyFailed());
    }

    // Asked again, the history comes first and holds the line pushed before.
    recorder.calls.clear();
    store.reloadHistory();
    // After five failed rounds asked is 5, the index of the sixth request. The store still holds
    // "kept" with id 3 and the history has it as well, so it must come out once, behind "old".
    ASSERT_TRUE(answerHistory(asked, LiveTestKit::answer(QJsonArray{comment(kRoom, "old", "1"), withId(comment(kRoom, "kept", "x"), 3)})));
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("data:true"); }));
    EXPECT_EQ(nicks(), (QStringList{"old", "kept"}));
    EXPECT_FALSE(store.historyFailed());
    EXPECT_EQ(sent(kWall).constLast(), (QJsonObject{{"roomID", QString::number(kRoom)}, {"start", 0}, {"limit", 300}}));
}

TEST_F(BarrageStoreTest, AnAnswerForAnEarlierRoomIsDropped)
{
    holdHistory();
    store.fetchBarrages(kRoom);
    store.fetchBarrages(kRoom + 1);
    // Both requests are open, and the later one is answered first. The first room's answer then
    // arrives when its room is no longer current, and only the marker like may be recorded.
    ASSERT_TRUE(answerHistory(1, LiveTestKit::answer(QJsonArray{comment(kRoom + 1, "now", "x")})));
    ASSERT_EQ(recorder.calls.count("data:true"), 1);
    recorder.calls.clear();
    ASSERT_TRUE(answerHistory(0, LiveTestKit::answer(QJsonArray{comment(kRoom, "before", "x")})));
    EXPECT_EQ(recorder.calls, QStringList{"like"});
    EXPECT_EQ(nicks(), QStringList{"now"});
    EXPECT_EQ(store.roomID(), kRoom + 1);
}

TEST_F(BarrageStoreTest, ATimedOutHistoryIsAskedOnceMoreThenReportedAsFailed)
{
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 200;
    ZNWebSocketMgr::standard().setTimings(timings);
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    service.setAnswer(kWall, silent);
    store.fetchBarrages(kRoom);
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "pushed", "x"))});
    ASSERT_TRUE(TestEnv::waitFor([&] { return recorder.calls.contains("history:failed"); }));
    // The first request and a single repeat; the failure is reported only after the second has
    // timed out too.
    EXPECT_EQ(service.requestCount(kWall), 2);
    EXPECT_EQ(recorder.calls, (QStringList{"data:false", "history:failed"}));
    EXPECT_EQ(nicks(), QStringList{"pushed"});
}

TEST_F(BarrageStoreTest, AClosedDelegateIsNeverCalledAndClosingForgetsTheRoom)
{
    openRoom();
    {
        // Destroyed at the end of the block while the store still has it as delegate. The store
        // must notice this, as delegate() returning null shows.
        RecordingDelegate shortLived;
        store.setDelegate(&shortLived);
    }
    EXPECT_EQ(store.delegate(), nullptr);
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "amy", "hi")), event(12)});
    // No delegate is left to report the line, so the wait looks at the store itself: lines are
    // still collected without a listener.
    ASSERT_TRUE(TestEnv::waitFor([&] { return store.barrages().size() == 1; }));

    store.setDelegate(&recorder);
    store.closeRoom();
    EXPECT_TRUE(store.barrages().isEmpty());
    EXPECT_EQ(store.delegate(), nullptr);
    EXPECT_EQ(store.onlineDelegate(), nullptr);
    // Closing also removed the delegates, so an empty call log alone would prove little; that the
    // store stays empty shows the push was ignored.
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "late", "x"))});
    ASSERT_TRUE(flushed());
    EXPECT_TRUE(store.barrages().isEmpty());
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(BarrageStoreTest, PostSendsTheTextAsTyped)
{
    // Spaces at both ends, markup and a line break must reach the service unchanged, neither
    // trimmed nor escaped.
    const QString text = QStringLiteral("  <b>hi</b>\n第二行 ");
    store.postBarrage(text, kRoom);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount("Course.Post.wall") == 1; }));
    EXPECT_EQ(sent("Course.Post.wall").at(0), (QJsonObject{{"content", text},
                                                           {"roomID", QString::number(kRoom)},
                                                           {"fileType", 1},
                                                           {"issue", 0},
                                                           {"duration", 1}}));
}

// ---- the styled line ----

namespace {

Barrage line(const QString &role, const QString &nick, const std::optional<QString> &content, int type = 0,
             int issue = 0)
{
    Barrage b;
    b.role = role;
    b.nick = nick;
    b.content = content;
    b.type = type;
    b.issue = issue;
    return b;
}

QColor colourAt(QTextDocument &doc, int position)
{
    QTextCursor c(&doc);
    // A cursor's charFormat() describes the character before it, so the character at index 0 is
    // read from position 1.
    c.setPosition(position + 1);
    return c.charFormat().foreground().color();
}

} // namespace

TEST(BarrageLine, TextOfTheLine)
{
    const struct {
        Barrage barrage;
        QString text;
    } cases[] = {
        {line("助教", "N", "C"), "[助教]N: C"},
        {line("用户", "N", "C"), "N: C"},
        {line("", "", "C"), ": C"},
        {line("", "N", std::nullopt), "N: "},
        {line("", "N", "\\u4f60\\u597d"), "N: 你好"},
        {line("", "N", "\\u4f60 \\u597d"), "N: 你好"},
        {line("", "N", "a b 😀"), "N: a b 😀"},
        {line("", "N", "\\ud83d\\ude00!"), "N: 😀!"},
        {line("", "N", "\\ud83dx"), "N: \\ud83dx"},
        {line("", "N", "\\u00zz"), "N: \\u00zz"},
        {line("", "N", "5", 1, 2), "N: 赞赏 ￥5 "},
        {line("", "N", "5", 1, 0), "N: 5"},
        {line("", "N", "ignored", 2), "N: 送出 鲜花 "},
        {line("<i>r</i>", "<b>N</b>", "<img src=x>&amp;"), "[<i>r</i>]<b>N</b>: <img src=x>&amp;"},
    };
    for (const auto &c : cases) {
        const auto doc = c.barrage.attributedLine();
        EXPECT_EQ(doc->toPlainText(), c.text) << qPrintable(c.text);
        EXPECT_EQ(doc->blockCount(), 1);
    }
}

TEST(BarrageLine, EachSegmentHasItsColour)
{
    const auto doc = line("R", "N", "C").attributedLine();
    // "[R]N: C"
    EXPECT_EQ(colourAt(*doc, 0), QColor("#516F9C"));
    // Indexes 0 to 2 are the role, 3 to 5 the nick with its colon and space, and 6 the content;
    // testing both ends of the first two segments catches a colour that starts or stops one
    // character off.
    EXPECT_EQ(colourAt(*doc, 2), QColor("#516F9C"));
    EXPECT_EQ(colourAt(*doc, 3), QColor("#909199"));
    EXPECT_EQ(colourAt(*doc, 5), QColor("#909199"));
    EXPECT_EQ(colourAt(*doc, 6), QColor("#303033"));
}

TEST(BarrageModels, NumbersAreReadLeniently)
{
    // Numbers may come as text or as a double, and this roomID does not fit in 32 bits. A status
    // that cannot be read and a missing fileType both fall back to 1. Text is stricter: a number
    // as nick gives an empty string, and a null content stays without a value instead of becoming
    // empty.
    const Barrage b = Barrage::fromJson(QJsonObject{{"roomID", "12345678901"},
                                                    {"type", "1"},
                                                    {"issue", 2.0},
                                                    {"status", "x"},
                                                    {"nick", 5},
                                                    {"content", QJsonValue::Null},
                                                    {"operator", 3},
                                                    {"gift", QJsonObject{{"name", "rose"}}}});
    EXPECT_EQ(b.roomID, 12345678901);
    EXPECT_TRUE(b.isReward());
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.nick, "");
    EXPECT_FALSE(b.content.has_value());
    EXPECT_EQ(b.bOperator, 3);
    ASSERT_TRUE(b.gift.has_value());
    EXPECT_EQ(b.gift->name, "rose");
    EXPECT_EQ(b.fileType, 1);
}
