/*
 * Drives the live-class discussion panel and its avatar column against a fake course service and a
 * local HTTP server, checking what is sent, listed, animated and laid out. In the panel tests, a
 * pushed message or history answer reaches the store, which notifies the panel as its delegate,
 * and the panel brings its list model and gift and like pictures up to date. Typed lines travel
 * the other way, from the text box to the service. Much of this finishes in the event loop, so
 * tests poll with waitFor before they compare. The connection manager is a shared instance,
 * whereas each test gets its own store, panel and column.
 */
#include "BarrageTestKit.h"
#include "../LiveTestKit.h"
#include "../../ScreenshotCheck.h"
#include "HttpFixture.h"
#include "TestImages.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Course/ZebCourseModel.h"
#include "Kit/ZebImageLoader.h"
#include "Kit/ZebTextView.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebUserIconListView.h"
#include "Kit/ZebVectorImageView.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace BarrageTestKit;

namespace {

// Command names as the service sees them: room events arrive under kPush, the history is asked for
// under kWall, and typed lines go out under kPost. Request counts are kept per name, so a history
// request never disturbs a count of posts.
const QString kPush = QStringLiteral("Rooms.Push.Message");
const QString kWall = QStringLiteral("Course.Get.Wall");
const QString kPost = QStringLiteral("Course.Post.wall");
constexpr qint64 kRoom = 6100;

class BarragePanelTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        auto course = std::make_shared<ZebCourseModel>();
        course->roomID = kRoom;
        panel.setCourse(course);
        store.setDelegate(&panel);
        // Gifts play one after another, so these timings set how long a gift test has to wait. The
        // burst test lowers them further because it sits through a whole queue.
        panel.setGiftTimings(300, 350);
    }

    // The answer is set before the request goes out, so the fetch cannot meet an unprepared
    // service. Both conditions matter: with an empty history the row count is 0 from the start,
    // and only isDataLoaded() shows that the answer came. A failed ASSERT here leaves this helper
    // but not the calling test.
    void openRoom(const QJsonArray &history)
    {
        service.setAnswer(kWall, LiveTestKit::answer(history));
        store.fetchBarrages(kRoom);
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == history.size() && panel.isDataLoaded(); }));
    }

    // Gives the panel back to the fixture when a test's window goes, also on failure.
    struct Unparent {
        ZebBarrageView &panel;
        // A QWidget deletes its children, and the panel is a fixture member that must not be
        // deleted that way. Declare the guard after the window: locals are destroyed in reverse
        // order, so the panel is detached while the window still exists.
        ~Unparent() { panel.setParent(nullptr); }
    };

    void type(const QString &text) { QTest::keyClicks(panel.textView(), text); }

    // The panel is built from the store, so the store has to be declared first. Members are
    // destroyed in reverse order, which also makes the panel go before the store it works with.
    ZebCourseBarrageManager store;
    ZebBarrageView panel{store};
};

} // namespace

TEST_F(BarragePanelTest, ReturnPostsTheTextAndEmptiesTheBox)
{
    QTest::keyClick(panel.textView(), Qt::Key_Return); // nothing typed: nothing sent
    // Markup and a trailing space are in the text to show that it is posted exactly as typed,
    // neither escaped nor trimmed.
    panel.textView()->setPlainText(QStringLiteral("<b>你好</b> "));
    QTest::keyClick(panel.textView(), Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kPost) == 1; }));
    // Comparing the whole object also catches extra fields. The room number goes out as a string
    // although kRoom is an integer. Had the Return on the empty box posted something, that request
    // would be at index 0 and fail here.
    EXPECT_EQ(sent(kPost).at(0), (QJsonObject{{"content", "<b>你好</b> "},
                                              {"roomID", QString::number(kRoom)},
                                              {"fileType", 1},
                                              {"issue", 0},
                                              {"duration", 1}}));
    // Emptied once the service took the line.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.textView()->toPlainText().isEmpty(); }));
    // Checks that something did not happen come after flushed(); otherwise a late second post
    // could be missed by the count.
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kPost), 1);
}

TEST_F(BarragePanelTest, ALineTheServiceRefusesOrNeverAnswersStaysInTheBoxAndTheTeacherIsTold)
{
    QWidget window;
    Unparent guard{panel};
    // The toasts are looked up among the window's children, so the panel needs this window as its
    // parent before the first failure.
    panel.setParent(&window);
    // A non-zero code marks the refusal, and the err text is what the toast has to quote in its
    // parentheses. The silent case has no such text, so the panel gives its own reason there.
    auto refused = LiveTestKit::answer(QJsonValue(), 7);
    refused.err = QStringLiteral("禁言中");
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    struct Case {
        const char *name;
        FakeCourseService::Answer answer;
        QString told;
    } cases[] = {
        {"refused", refused, QStringLiteral("消息发送失败（禁言中），请重试。")},
        {"no answer", silent, QStringLiteral("消息发送失败（服务器没有回应），请重试。")},
    };
    ZNWebSocketMgr::Timings timings = WebSocketTestKit::fastTimings();
    // The silent case ends only when the request times out, so the limit is cut to 300 ms to bring
    // the toast within the wait.
    timings.requestTimeoutMs = 300;
    ZNWebSocketMgr::standard().setTimings(timings);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.setAnswer(kPost, c.answer);
        panel.textView()->setPlainText(QStringLiteral("第二题的答案是 42"));
        QTest::keyClick(panel.textView(), Qt::Key_Return);
        ZebToastView *toast = nullptr;
        // The search goes by text, not by the mere presence of a toast, so another message in the
        // window cannot satisfy the case.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            for (ZebToastView *t : window.findChildren<ZebToastView *>())
                if (t->textLabel()->text() == c.told)
                    toast = t;
            return toast != nullptr;
        }));
        EXPECT_EQ(panel.textView()->toPlainText(), QStringLiteral("第二题的答案是 42"));
        // Once the failure is reported the panel must no longer count as posting; the next Return
        // in this test relies on being accepted.
        EXPECT_FALSE(panel.isPosting());
        delete toast;
    }
    // Sent again once the service takes it, the box empties.
    service.setAnswer(kPost, LiveTestKit::answer(QJsonObject()));
    // Nothing is typed again: the text still in the box from the last failed case is what gets
    // sent. The total of 3 is the refused post, the unanswered one and this one, so no failed line
    // was resent by itself.
    QTest::keyClick(panel.textView(), Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.textView()->toPlainText().isEmpty(); }));
    EXPECT_EQ(service.requestCount(kPost), 3);
}

TEST_F(BarragePanelTest, ModifierReturnAndCompositionDoNotSend)
{
    type("a");
    // Each modified Return puts a line break into the box, so three of them between "a" and "b"
    // give three newlines.
    for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(panel.textView(), Qt::Key_Return, modifier);
    type("b");
    EXPECT_EQ(panel.textView()->toPlainText(), "a\n\n\nb");

    panel.textView()->clear();
    // An event with preedit text and no commit string leaves a composition open, as when pinyin is
    // half entered. Return then belongs to the input method and must not post. The zero count at
    // the end covers the modified Returns too.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(panel.textView(), &composing);
    QTest::keyClick(panel.textView(), Qt::Key_Return);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kPost), 0);
}

TEST_F(BarragePanelTest, WithTheNetworkDownTheTextStaysAndAToastSaysWhy)
{
    QWidget window;
    Unparent guard{panel};
    panel.setParent(&window);
    ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusNotReachable);
    type("still here");
    QTest::keyClick(panel.textView(), Qt::Key_Return);
    ASSERT_TRUE(TestEnv::waitFor([&] { return window.findChild<ZebToastView *>() != nullptr; }));
    EXPECT_EQ(window.findChild<ZebToastView *>()->textLabel()->text(), QStringLiteral("网络异常，请检查网络。"));
    EXPECT_EQ(panel.textView()->toPlainText(), "still here");
    // The shared connection manager is put back to reachable for whatever runs next. Waiting until
    // it is open again also lets the count show that the line kept in the box was not posted on
    // reconnecting.
    ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
    EXPECT_EQ(service.requestCount(kPost), 0);
}

TEST_F(BarragePanelTest, RowsShowAfterTheHistoryAndPushesAppendRows)
{
    // The store has not been asked for a room yet, so this line must be ignored. openRoom() would
    // fail if it were kept, since it waits for exactly the two history rows.
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "early", "x"))});
    ASSERT_TRUE(flushed()); // heard before the room is open: not its line
    // Nothing shows before a history was asked for and answered.
    openRoom(QJsonArray{comment(kRoom, "a", "1"), comment(kRoom, "b", "2")});
    // The spies start after the history has loaded, so they record only what the pushes cause.
    QSignalSpy inserted(panel.listModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(panel.listModel(), &QAbstractItemModel::modelReset);
    QJsonArray pushes;
    for (int i = 0; i < 5; ++i)
        pushes.append(event(9, comment(kRoom, QString("p%1").arg(i), "x")));
    pushes.append(event(4, QJsonObject{{"roomID", kRoom}, {"giftID", 2}, {"nick", "f"}}));
    service.push(kPush, pushes);
    // Two history lines, five pushed comments and one gift make 8 rows.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == 8; }));
    // Pushed rows must be inserted, because a model reset makes a view drop its selection and
    // current item. The number of insertions is left open, since several lines may be added in one
    // step.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(inserted.count(), 1);
    const int width = panel.collectionView()->viewport()->width();
    // Row 7 is the gift, pushed last, and it has a fixed height whatever the width.
    EXPECT_EQ(panel.listModel()->rowHeight(7, width), ZebBarrageItem::kGiftRowHeight);
}

TEST_F(BarragePanelTest, RowHeightsFollowTheMeasuredLine)
{
    // The pairs sit around a threshold: a measured height up to 26 gives the 24 minimum, and above
    // it 4 is added. So 26 stays at 24 while 27 jumps to 31, and 44 becomes 48.
    const struct {
        int measured, row;
    } rules[] = {{26, 24}, {44, 48}, {20, 24}, {27, 31}};
    for (const auto &r : rules)
        EXPECT_EQ(ZebBarrageItem::textRowHeight(r.measured), r.row) << r.measured;

    Barrage shortLine;
    shortLine.nick = "n";
    shortLine.content = "hi";
    Barrage longLine = shortLine;
    longLine.content = QString(300, QChar(u'长'));
    Barrage reward = shortLine;
    // Type 1 alone does not make a reward row. With issue 2 the row is 37 high, but with issue 0
    // the same line is measured as ordinary text and matches the short line.
    reward.type = 1;
    reward.issue = 2;
    Barrage textOne = reward;
    textOne.issue = 0;
    const int one = ZebBarrageItem::rowHeightFor(shortLine, 320);
    EXPECT_GT(ZebBarrageItem::rowHeightFor(longLine, 320), 3 * one);
    EXPECT_EQ(ZebBarrageItem::rowHeightFor(reward, 320), 37);
    EXPECT_EQ(ZebBarrageItem::rowHeightFor(textOne, 320), one);
}

TEST_F(BarragePanelTest, GiftsWaitTheirTurnAndLikesOverlap)
{
    openRoom({});
    int most = 0;
    // Two kinds of gift arrive in one push: a reward comment, then a gift event. Their views carry
    // the property zebBarrageGift as 1 and 2, which is how the waits tell them apart.
    service.push(kPush, QJsonArray{event(9, comment(kRoom, "a", "5", 1, 2)), event(4, QJsonObject{{"roomID", kRoom}})});
    ASSERT_TRUE(TestEnv::waitFor([&] {
        most = qMax(most, int(panel.giftViews().size()));
        return panel.listModel()->rowCount() == 2 && panel.giftViews().size() == 1;
    }));
    // The second gift shows only after the first one went.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        // The peak is sampled on every poll, since an overlap could be over by the time the wait
        // ends. Checking for kind 2 keeps the wait from passing while the first gift is still up.
        most = qMax(most, int(panel.giftViews().size()));
        return panel.giftViews().size() == 1 && panel.giftViews().at(0)->property("zebBarrageGift").toInt() == 2;
    }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel.isShowingGift(); }));
    EXPECT_EQ(most, 1);

    quint32 n = 0;
    panel.setRandomSource([&n] { return n++; });
    QJsonArray likes;
    for (int i = 0; i < 10; ++i)
        likes.append(event(12));
    service.push(kPush, likes);
    // Unlike gifts, likes do not queue: all ten pictures have to be in the air at the same time.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.likeViews().size() == 10; }));
}

TEST_F(BarragePanelTest, AFloodOfLikesAnimatesAFewAndCountsEveryOne)
{
    openRoom({});
    constexpr int kBursts = 6, kPerBurst = 50;
    int most = 0;
    // Keeps the highest number of like pictures seen, because pictures vanish when their flight
    // ends and a single look at the end could miss the peak.
    const auto watch = [&] { most = qMax(most, int(panel.likeViews().size())); };
    for (int burst = 0; burst < kBursts; ++burst) {
        QJsonArray likes;
        for (int i = 0; i < kPerBurst; ++i)
            likes.append(event(12));
        service.push(kPush, likes);
    }
    ASSERT_TRUE(TestEnv::waitFor([&] {
        watch();
        return panel.likesReceived() == kBursts * kPerBurst;
    }));
    ASSERT_TRUE(flushed());
    watch();
    // Six bursts of 50 make 300 likes. Equality with the cap, and 300 minus the cap as the rest,
    // holds when all of them arrive before a picture finishes and frees its place.
    EXPECT_EQ(most, ZebBarrageView::kMaxLikeAnimations);
    EXPECT_EQ(panel.likesNotAnimated(), quint64(kBursts * kPerBurst - ZebBarrageView::kMaxLikeAnimations));

    // Once the pictures have flown, a like flies again.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.likeViews().isEmpty(); }));
    service.push(kPush, QJsonArray{event(12)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.likeViews().size() == 1; }));
    EXPECT_EQ(panel.likesReceived(), quint64(kBursts * kPerBurst + 1));
    // The extra like raises the received count to 301 but leaves this one alone, since it found a
    // free place and was animated.
    EXPECT_EQ(panel.likesNotAnimated(), quint64(kBursts * kPerBurst - ZebBarrageView::kMaxLikeAnimations));
}

TEST(BarrageLikePath, SwingsToOneSideAndBack)
{
    // The first number picks the side. With 4 the control points lie at x = -50 and then 225, so
    // the path swings out left and then right of the 200 width; with 7 they lie at 250 and then
    // -25.
    const struct {
        quint32 r1;
        qreal c1x, c2x;
    } cases[] = {{4, -0.5 * 0.5 * 200, (1 + 0.5 * 0.25) * 200}, {7, (1 + 0.5 * 0.5) * 200, -0.5 * 0.25 * 200}};
    for (const auto &c : cases) {
        // The expected factors fit the last two numbers taken modulo 256 and divided by 256: 384
        // leaves 128, giving 0.5, and 64 gives 0.25.
        const QPainterPath path = ZebBarrageView::likePath(200, c.r1, 256 + 128, 64);
        // QPainterPath stores a move as one element and a cubic curve as three, so 4 elements mean
        // a single curve: start, two control points, end.
        ASSERT_EQ(path.elementCount(), 4);
        EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(160, -100));
        EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(c.c1x, 100));
        EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(c.c2x, 200));
        EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(100, 400));
    }
}

TEST_F(BarragePanelTest, TheWindowTitleCountsThePeopleOnline)
{
    QWidget window;
    panel.setBarrageWindow(&window);
    // Before a count has been set the title carries no number at all, rather than a zero.
    EXPECT_EQ(window.windowTitle(), "讨论区");
    panel.setOnlineCount(3);
    EXPECT_EQ(window.windowTitle(), "讨论区(3人)");
}

// ---- avatar column ----

namespace {

QByteArray png(const QColor &colour)
{
    return TestImages::solidPng(QSize(8, 8), colour);
}

class AvatarColumnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three pictures are identical, so the tests tell avatars apart by address and never
        // by colour.
        ASSERT_TRUE(http.listen());
        for (const char *name : {"a", "b", "c"})
            http.serve(QString("/%1.png").arg(name), HttpFixture::Response(200, png(Qt::red), "image/png"));
        column.resize(50, 200);
    }

    QString url(const char *name) const { return http.url(QString("/%1.png").arg(name)).toString(); }

    // The column lays itself out later, not inside addIcon() or removeIcon(). Order, label and
    // positions are read only after this wait.
    bool settled()
    {
        return TestEnv::waitFor([&] { return !column.isLayoutPending(); });
    }

    // Reads the order from the widgets themselves, so it can be compared with iconList(). An
    // avatar without a usable address appears as an empty string.
    QStringList order() const
    {
        QStringList out;
        for (ZebVectorImageView *v : column.imageViews())
            out.append(v->imageUrl().value_or(QString()));
        return out;
    }

    // Declared before the column so that the server outlives the views that load from it.
    HttpFixture http;
    ZebUserIconListView column;
};

} // namespace

TEST_F(AvatarColumnTest, AvatarsKeepTheirOrderAndTheCount)
{
    ASSERT_TRUE(settled());
    EXPECT_EQ(column.label()->text(), "共0人");
    column.addIcon(url("a"), 0, true);
    column.addIcon(url("b"), 0, true);
    // With true the avatar goes to the end whatever the index, so a and b keep their order. With
    // false the index counts, which puts c in front. The repeated address is ignored, leaving c,
    // a, b and a count of 3.
    column.addIcon(url("c"), 0, false);
    column.addIcon(url("a"), 0, false); // already shown
    ASSERT_TRUE(settled());
    EXPECT_EQ(column.iconList(), (QStringList{url("c"), url("a"), url("b")}));
    EXPECT_EQ(order(), column.iconList());
    EXPECT_EQ(column.label()->text(), "共3人");
    ASSERT_TRUE(TestEnv::waitFor([&] {
        for (ZebVectorImageView *v : column.imageViews())
            if (v->image().isNull())
                return false;
        return true;
    }));

    column.removeIcon(url("c"));
    // An address that is not in the column must change nothing; the count drops by one, for c
    // alone.
    column.removeIcon(url("zzz"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(order(), (QStringList{url("a"), url("b")}));
    EXPECT_EQ(column.label()->text(), "共2人");
    EXPECT_EQ(column.imageViews().at(0)->y(), 0);
}

TEST_F(AvatarColumnTest, AnAvatarWithAnInvalidAddressGoesWithItsText)
{
    column.addIcon(url("a"), 0, true);
    column.addIcon(QStringLiteral("not a url"), 0, true);
    // Index 9 is past the end of a two-entry list, so b is simply placed last.
    column.addIcon(url("b"), 9, false);
    ASSERT_TRUE(settled());
    // The invalid text still takes a place in the column, but its view has no address. Removal
    // therefore has to match the text that was added, not the view's address.
    EXPECT_FALSE(column.imageViews().at(1)->imageUrl().has_value());
    column.removeIcon(QStringLiteral("not a url"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column.iconList(), (QStringList{url("a"), url("b")}));
    EXPECT_EQ(order(), column.iconList());
    // Counts the real child widgets, so a view dropped from the list but left behind in the
    // content would be noticed.
    EXPECT_EQ(column.scrollContentView()->findChildren<ZebVectorImageView *>().size(), 2);
    EXPECT_EQ(column.label()->text(), "共2人");
}

TEST(AvatarColumnGeometry, StackFromTheTop)
{
    // Positions run upward from the bottom edge. Three icons of 44 with gaps of 4 need 140, less
    // than 180, so the content stays 180 and the first icon starts at 180 - 44 = 136, with the
    // next ones 48 lower. The button reaches 4 below the last icon, from 36 up to 180.
    const auto three = ZebUserIconListView::geometryFor(3, 44, 180, 200, 16);
    EXPECT_EQ(three.contentHeight, 180);
    EXPECT_EQ(three.iconY, (QList<qreal>{136, 88, 40}));
    EXPECT_EQ(three.buttonY, 36);
    EXPECT_EQ(three.buttonY + three.buttonHeight, 180);

    // Ten icons need 10 * 44 + 9 * 4 = 476, so the content outgrows the 180. The last icon then
    // sits at 0 and the button begins at -4.
    const auto ten = ZebUserIconListView::geometryFor(10, 44, 180, 200, 16);
    EXPECT_EQ(ten.contentHeight, 476);
    EXPECT_EQ(ten.buttonY, -4);

    const auto none = ZebUserIconListView::geometryFor(0, 44, 180, 200, 16);
    EXPECT_EQ(none.contentHeight, 180);
    EXPECT_EQ(none.buttonHeight, 0);
}

TEST_F(AvatarColumnTest, WidgetsFollowTheGeometry)
{
    for (const char *name : {"a", "b", "c"})
        column.addIcon(url(name), 0, true);
    ASSERT_TRUE(settled());
    const int labelHeight = column.label()->height();
    EXPECT_EQ(column.scrollView()->y(), labelHeight + 4);
    EXPECT_EQ(column.imageViews().at(0)->geometry(), QRect(0, 0, 44, 44));
    // Widget coordinates run downward, so the third avatar is at 2 * 48 = 96. In the upward count
    // used by geometryFor() that is 180 - 40 - 44.
    EXPECT_EQ(column.imageViews().at(2)->geometry(), QRect(0, 96, 44, 44));
    // The button covers the avatars and their gaps.
    EXPECT_EQ(column.button()->geometry().top(), labelHeight + 4);
    EXPECT_EQ(column.button()->height(), 140 + 4);

    int clicks = 0;
    column.setClickHandler([&clicks] { ++clicks; });
    column.button()->click();
    EXPECT_EQ(clicks, 1);

    column.show();
    ASSERT_TRUE(settled());
    // A resize only marks the layout as pending; the new height is there after the wait. Three
    // avatars still need just 140, so the content fills the space left below the label and its gap
    // of 4.
    column.resize(50, 400);
    EXPECT_TRUE(column.isLayoutPending());
    ASSERT_TRUE(settled());
    EXPECT_EQ(column.scrollContentView()->height(), 400 - labelHeight - 4);
}

// ---- the discussion window as a teacher sees it ----

TEST_F(BarragePanelTest, DiscussionWindowPicture)
{
    // Declared before the window, so the server is still there while the window and its avatar
    // column are destroyed.
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve("/t1.png", HttpFixture::Response(200, png(QColor("#6F8EEB")), "image/png"));
    http.serve("/t2.png", HttpFixture::Response(200, png(QColor("#F5A623")), "image/png"));

    QWidget window;
    Unparent guard{panel};
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *column = new ZebUserIconListView;
    column->setFixedWidth(50);
    layout->addWidget(column);
    // Adding the panel to the layout makes it a child of the window, which is why the guard above
    // is needed although no setParent() call is seen here.
    layout->addWidget(&panel);
    panel.setBarrageWindow(&window);
    panel.setOnlineCount(12);
    window.resize(380, 600);
    window.show();
    column->addIcon(http.url("/t1.png").toString(), 0, true);
    column->addIcon(http.url("/t2.png").toString(), 0, true);

    QJsonArray history{comment(kRoom, "小明", "老师好！"), comment(kRoom, "Lee", "\\u4eca\\u5929\\u8bb2\\u4ec0\\u4e48"),
                       comment(kRoom, "王芳", "这道题我没听懂，能再讲一遍第二步吗？为什么要先把分母通分再约分呢"),
                       comment(kRoom, "阿杰", "8", 1, 2)};
    QJsonObject assistant = comment(kRoom, "张老师", "大家先预习第三章");
    assistant["role"] = "助教";
    history.append(assistant);
    openRoom(history);
    service.push(kPush, QJsonArray{event(4, QJsonObject{{"roomID", kRoom}, {"giftID", 2}, {"nick", "小红"}})});
    // Five history lines and the pushed gift make 6 rows.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == 6; }));
    // The picture is taken after the gift has gone, so that its animation does not lie over the
    // list.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel.isShowingGift(); }));
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return column->imageViews().size() == 2 && !column->imageViews().at(1)->image().isNull() &&
               !column->isLayoutPending();
    }));
    panel.textView()->setPlainText(QStringLiteral("同学们好"));
    QCoreApplication::processEvents();

    EXPECT_EQ(window.windowTitle(), "讨论区(12人)");
    // The list and the label are mostly background with thin text, so a small share is enough for
    // them, while a solid avatar has to fill far more of its area.
    EXPECT_GT(ScreenshotCheck::visibleShare(window, panel.collectionView()), 0.02);
    EXPECT_GT(ScreenshotCheck::visibleShare(window, column->imageViews().at(0)), 0.5);
    EXPECT_GT(ScreenshotCheck::visibleShare(window, column->label()), 0.02);
    const QString path = TestEnv::artifactsDir() + "/barrage_discussion_window.png";
    ASSERT_TRUE(window.grab().save(path));
}

// A flood keeps the list at its cap: the oldest rows leave, the newest stay in order, and the
// panel says that older lines are no longer shown.
TEST_F(BarragePanelTest, AFloodKeepsTheNewestLinesAndSaysOlderOnesWent)
{
    openRoom(QJsonArray{comment(kRoom, "h", "history")});
    // The panel is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the notice would appear if the panel did.
    EXPECT_FALSE(panel.droppedNotice()->isVisibleTo(&panel));
    constexpr int kPushes = 20000;
    constexpr int kPerMessage = 100;
    for (int first = 0; first < kPushes; first += kPerMessage) {
        QJsonArray pushes;
        for (int i = first; i < first + kPerMessage; ++i)
            pushes.append(event(9, comment(kRoom, QString("n%1").arg(i), QString::number(i))));
        // Through the store's push handler, as the connection hands them over.
        store.serverPush(QVariantMap{{"C", kPush}, {"v", QVariantMap{{"ret", 0}, {"data", pushes.toVariantList()}}}});
        // Every twentieth batch lets the event loop run, ten times in all, so the panel meets the
        // store both before and after lines have been trimmed.
        if (first % 2000 == 0)
            QCoreApplication::processEvents(); // the panel syncs now and then, as under load
    }
    const int kept = ZebCourseBarrageManager::kKeptLines;
    // The store trims in batches instead of at each new line, so its size may lie anywhere from
    // kKeptLines to kTrimBatch above it.
    EXPECT_LE(store.barrages().size(), kept + ZebCourseBarrageManager::kTrimBatch);
    EXPECT_GE(store.barrages().size(), kept);
    EXPECT_EQ(store.barrages().constLast().nick, QString("n%1").arg(kPushes - 1));
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == store.barrages().size(); }));
    // Every row shows the store's line at the same position.
    for (int row : {0, 1, int(store.barrages().size()) - 1}) {
        const Barrage &line = store.barrages().at(row);
        EXPECT_EQ(panel.listModel()->data(panel.listModel()->index(row), Qt::DisplayRole).toString(),
                  line.nick + QStringLiteral(": ") + line.displayedContent());
    }
    EXPECT_TRUE(panel.droppedNotice()->isVisibleTo(&panel));

    // A new room starts without the notice and without dropped lines.
    openRoom(QJsonArray{comment(kRoom, "h2", "again")});
    EXPECT_EQ(store.droppedLines(), 0u);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !panel.droppedNotice()->isVisibleTo(&panel); }));
}

// A history that cannot be had still leaves the class's conversation on the panel: the lines
// pushed since it was asked for, a note that the history is missing, and a way to ask again.
TEST_F(BarragePanelTest, AFailedHistoryKeepsThePushedLines)
{
    const struct {
        const char *name;
        FakeCourseService::Answer answer;
    } cases[] = {
        {"error code", LiveTestKit::answer(QJsonValue(), 5)},
        {"unreadable list", LiveTestKit::answer(QJsonValue(QStringLiteral("nonsense")))},
    };
    // Returning no answer holds each history request open until the test answers it, which makes
    // room for a push between the question and its answer.
    service.setHandler(kWall, [](const FakeCourseService::Request &) {
        return std::optional<FakeCourseService::Answer>();
    });
    panel.resize(320, 600);
    // The notice and the retry button are checked with isVisible(), which needs the panel itself
    // to be shown.
    panel.show();
    // Index of the next history request to be answered; a request count above it means that a new
    // one has arrived.
    int asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.fetchBarrages(kRoom);
        service.push(kPush, QJsonArray{event(9, withId(comment(kRoom, "kept", "still here"), 3))});
        // Both must be in before the failure is sent: the request, so there is something to
        // answer, and the pushed line, so the failure has a line to spare. A size of 1 in the
        // second case also shows that the fetch cleared the two lines of the first.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kWall) > asked && store.barrages().size() == 1; }));
        service.answer(service.requests(kWall).at(asked++), c.answer);
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel.historyNotice()->isVisible(); }));
        ASSERT_EQ(panel.listModel()->rowCount(), 1);
        EXPECT_EQ(panel.listModel()->data(panel.listModel()->index(0), Qt::DisplayRole).toString(), "kept: still here");
        EXPECT_TRUE(panel.historyRetryButton()->isVisible());

        // Lines pushed after the failure show as they come.
        service.push(kPush, QJsonArray{event(9, withId(comment(kRoom, "later", "x"), 4))});
        ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == 2; }));
    }

    QTest::mouseClick(panel.historyRetryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kWall) > asked; }));
    // The notice goes as soon as the history is asked for again, while the answer is still held
    // back.
    EXPECT_FALSE(panel.historyNotice()->isVisible());
    service.answer(service.requests(kWall).at(asked),
                   LiveTestKit::answer(QJsonArray{withId(comment(kRoom, "a", "1"), 1),
                                                  withId(comment(kRoom, "kept", "still here"), 3),
                                                  withId(comment(kRoom, "later", "x"), 4)}));
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return panel.listModel()->rowCount() == 3 &&
               panel.listModel()->data(panel.listModel()->index(0), Qt::DisplayRole).toString() == "a: 1";
    }));
    EXPECT_FALSE(panel.historyNotice()->isVisible());
}

// A burst of gifts keeps a short queue of the newest and counts the rest: the panel is done
// with the burst after a handful of gifts, not one per gift pushed.
TEST_F(BarragePanelTest, ABurstOfGiftsKeepsTheNewestFewAndSaysHowManyWereNotShown)
{
    openRoom({});
    panel.setGiftTimings(100, 120);
    constexpr int kGifts = 600;
    QJsonArray pushes;
    // Gift 599, the last, is a reward and the rest are gift events, so its kind identifies it at
    // the end.
    for (int i = 0; i < kGifts; ++i)
        pushes.append(i == kGifts - 1 ? event(9, comment(kRoom, "last", "9", 1, 2))
                                      : event(4, QJsonObject{{"roomID", kRoom}, {"giftID", 2}, {"nick", QString("g%1").arg(i)}}));
    // Handed straight to the store, so the counts below can be read before the event loop runs and
    // a gift ends.
    store.serverPush(QVariantMap{{"C", kPush}, {"v", QVariantMap{{"ret", 0}, {"data", pushes.toVariantList()}}}});

    EXPECT_EQ(panel.pendingGifts(), ZebBarrageView::kQueuedGifts);
    // One gift is already on show and kQueuedGifts are waiting; the remainder of the 600 is what
    // the notice must report.
    const quint64 notShown = kGifts - 1 - ZebBarrageView::kQueuedGifts;
    EXPECT_EQ(panel.giftsNotShown(), notShown);
    EXPECT_TRUE(panel.giftNotice()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.giftNotice()->text().contains(QString::number(notShown)));

    // Every line is in the list all the same.
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel.listModel()->rowCount() == kGifts; }));

    // The newest gift, a reward, is the last to show, and then the panel is idle.
    int most = 0;
    int lastKind = 0;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        const auto views = panel.giftViews();
        most = qMax(most, int(views.size()));
        if (!views.isEmpty())
            lastKind = views.constLast()->property("zebBarrageGift").toInt();
        // An empty queue is not enough, as the last gift is still on screen at that point. The
        // longer limit allows for the whole queue playing one by one.
        return panel.pendingGifts() == 0 && !panel.isShowingGift();
    }, 10000));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(lastKind, 1);
    // The notice and its count belong to the burst: once the panel is idle the notice is hidden
    // and the count is back at zero.
    EXPECT_FALSE(panel.giftNotice()->isVisibleTo(&panel));
    EXPECT_EQ(panel.giftsNotShown(), 0u);
}
