/*
 * Drives the replay list panel and the replay data types against a fake course service that
 * answers from memory. A `ReplayList` test fills `replays`, installs handlers, opens the panel and
 * waits for its requests or signals; `shown()` then copies the visible state into a plain struct
 * that the expectations read. The handlers look at `replays` when a request arrives, so a delete
 * sent by the panel changes what the following list request gets back. The `ReplayModel` tests
 * need no panel: they parse JSON directly and check the file path built for a download.
 */
#include "../Shell/ShellTestKit.h"

#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "Replays/ReplayCollectionViewItem.h"
#include "Replays/ReplayInfoArray.h"
#include "Replays/ReplayListPanel.h"
#include "Shell/ZebCourseSheets.h"
#include "Main/Cards/ZebMainCollectionItem.h"
#include "Replays/ZebPageControlView.h"
#include "Kit/ZebToastView.h"

#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace ShellTestKit;

namespace {

// These names select the handler in the fake service and also look up the recorded requests, so
// both uses must keep the same text.
const QString kList = QStringLiteral("Course.Replay.Videolist");
const QString kDelete = QStringLiteral("Course.Replay.Delete");

// The room and the duration go out as text while the id and `addtime` are numbers, so every list
// answer also exercises the parsing of mixed types.
QJsonObject replayJson(int id, qint64 roomID = 77)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("roomID"), QString::number(roomID)},
                       {QStringLiteral("title"), QStringLiteral("回放%1").arg(id)},
                       {QStringLiteral("replayUrl"), QStringLiteral("https://media.example/r/%1.mp4").arg(id)},
                       {QStringLiteral("duration"), QStringLiteral("3725.9")},
                       {QStringLiteral("addtime"), 1781596800}};
}

ZebCourseModelPtr course(qint64 roomID = 77)
{
    return ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), roomID},
                                            {QStringLiteral("liveType"), 1},
                                            {QStringLiteral("status"), 3},
                                            {QStringLiteral("title"), QStringLiteral("物理课")}});
}

// Goes through QVariant so that a limit sent as a number or as text is read alike. A missing limit
// gives 0, and the list handler would then answer with no replays.
qint64 limitOf(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("limit")).toVariant().toLongLong();
}

// What the panel shows at one moment.
struct Shown {
    // The values are copied out of the widgets, so a snapshot taken inside a signal stays as it
    // was while the panel moves on to its next answer.
    QString title;
    int cells = 0;
    QStringList cellTitles;
    int page = 0;
    bool dotsVisible = false;
    // Counted even while the row is hidden, so it means something only together with
    // `dotsVisible`.
    int dots = 0;
    bool left = false;
    bool right = false;
    bool placeholder = false;
    bool list = false;
    QString failure; // the failure line, empty while hidden
};

class ReplayList : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        host.resize(1100, 700);
        host.show();
    }

    // Panels are windows of their own but children of `host`, which as a fixture member lives on
    // past TearDown(). A panel left open by a test is therefore deleted here, before the base
    // class takes down what it set up.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ReplayListPanel *>(w))
                delete w;
        ShellTest::TearDown();
    }

    // The service holds `replays` and answers each list request with its first `limit` and a
    // total; a delete removes one.
    // `total`: the value sent (Undefined: no "total" key); none: the number of replays.
    void serveReplays(std::optional<QJsonValue> total = std::nullopt)
    {
        // `total` is captured by value because the handler outlives this call, while `replays` is
        // reached through `this` and read afresh for each request. With nine replays, a limit of 8
        // gives eight entries beside a total of 9, and a limit of 9 gives them all.
        service.setHandler(kList, [this, total](const FakeCourseService::Request &request) {
            FakeCourseService::Answer answer;
            QJsonArray data;
            for (qsizetype i = 0; i < replays.size() && i < limitOf(request); ++i)
                data.append(replays.at(i));
            answer.data = data;
            // Three cases: no argument sends the true count, an Undefined value leaves the key
            // out, and anything else, JSON null included, is sent exactly as given.
            if (!total)
                answer.more.insert(QStringLiteral("total"), replays.size());
            else if (!total->isUndefined())
                answer.more.insert(QStringLiteral("total"), *total);
            return std::optional(answer);
        });
        // The id is compared as text because the panel sends it that way; toString() turns a JSON
        // number into an empty string, which would match no replay.
        service.setHandler(kDelete, [this](const FakeCourseService::Request &request) {
            const QString id = request.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("id")).toString();
            for (qsizetype i = 0; i < replays.size(); ++i)
                if (QString::number(replays.at(i).value(QStringLiteral("id")).toInt()) == id)
                    replays.removeAt(i);
            return std::optional(FakeCourseService::Answer());
        });
    }

    ReplayListPanel *open(const ZebCourseModelPtr &c = course())
    {
        ReplayListPanel *panel = ReplayListPanel::showReplayListPanel(&host, c);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
        // functions returning void.
        EXPECT_TRUE(panel);
        return panel;
    }

    // isVisibleTo(panel) tells whether a widget would show if the panel did, so the result does
    // not depend on the state of the panel's own window. Hidden cells are skipped, which makes
    // `cells` and `cellTitles` describe the current page only.
    static Shown shown(ReplayListPanel *panel)
    {
        Shown s;
        s.title = panel->titleLabel()->text();
        for (ReplayCollectionViewItem *item : panel->visibleItems()) {
            if (item->isVisibleTo(panel)) {
                ++s.cells;
                s.cellTitles << item->titleLabel()->text();
            }
        }
        s.page = panel->currentPage();
        s.dotsVisible = panel->pageControlView()->isVisibleTo(panel);
        s.dots = panel->pageControlView()->dotCount();
        s.left = panel->leftButton()->isVisibleTo(panel);
        s.right = panel->rightButton()->isVisibleTo(panel);
        s.placeholder = panel->placeholderImageView()->isVisibleTo(panel);
        // The list counts as shown only with its top line, and the failure line below only with
        // its retry button. If just one of a pair is visible, the snapshot reports it as absent
        // and the expectation fails.
        s.list = panel->collectionView()->isVisibleTo(panel) && panel->topLine()->isVisibleTo(panel);
        if (panel->failedView()->isVisibleTo(panel) && panel->retryButton()->isVisibleTo(panel))
            s.failure = panel->failedLabel()->text();
        return s;
    }

    // What the fake service currently holds. The tests fill it, and the delete handler removes
    // from it.
    QList<QJsonObject> replays;
    QWidget host;
};

// A page holds eight cells, so nine replays are the smallest number that needs a second request, a
// second dot and an arrow. Deleting the ninth then empties page 2 and forces the way back to page
// 1.
TEST_F(ReplayList, NineReplaysComeInTwoAnswersAndADeleteReturnsToPageOne)
{
    for (int id = 1; id <= 9; ++id)
        replays << replayJson(id);
    serveReplays();
    ReplayListPanel *panel = open();
    QList<Shown> afterAnswer;
    // Connected after open() has returned, so this relies on the answers arriving later through
    // the event loop. Taking the snapshot inside the signal keeps the state after the first
    // answer, which the second one soon replaces.
    QObject::connect(panel, &ReplayListPanel::listLoaded, panel, [&] { afterAnswer << shown(panel); });
    ASSERT_TRUE(TestEnv::waitFor([&] { return afterAnswer.size() == 2; }));

    const auto requests = service.requests(kList);
    ASSERT_EQ(requests.size(), 2);
    // Both requests start at 1. The second does not fetch the ninth replay alone but asks for the
    // whole list again, with the limit raised from 8 to the total of 9.
    for (const auto &[request, limit] : {std::pair{requests.at(0), 8}, std::pair{requests.at(1), 9}}) {
        const QJsonObject v = request.envelope.value(QStringLiteral("v")).toObject();
        EXPECT_EQ(v.value(QStringLiteral("roomID")).toString(), QStringLiteral("77"));
        EXPECT_EQ(v.value(QStringLiteral("start")).toInt(), 1);
        EXPECT_EQ(limitOf(request), limit);
    }
    // First answer: eight on one page, no dots, no arrows; the title has the service's total.
    const Shown first = afterAnswer.at(0);
    EXPECT_EQ(first.title, QStringLiteral("回放列表(9)"));
    EXPECT_EQ(first.cells, 8);
    EXPECT_FALSE(first.dotsVisible);
    EXPECT_FALSE(first.left);
    EXPECT_FALSE(first.right);
    // Second answer: all nine, two dots (the first one current), the right arrow.
    const Shown second = afterAnswer.at(1);
    // Still eight cells, since only the current page is counted: nine replays make a page of eight
    // and a page of one, hence two dots.
    EXPECT_EQ(second.cells, 8);
    EXPECT_TRUE(second.dotsVisible);
    EXPECT_EQ(second.dots, 2);
    // Dots are numbered from 1, and the darker grey marks the current page. The panel can be read
    // directly here because it has not left page 1 since the second snapshot.
    EXPECT_EQ(ZebPageControlView::colorOf(panel->pageControlView()->dot(1)), QColor(0x91, 0x91, 0x91));
    EXPECT_EQ(ZebPageControlView::colorOf(panel->pageControlView()->dot(2)), QColor(0xd9, 0xd9, 0xd9));
    EXPECT_FALSE(second.left);
    EXPECT_TRUE(second.right);

    // Page 2 holds the ninth replay alone.
    QTest::mouseClick(panel->rightButton(), Qt::LeftButton);
    // Read without waiting: the page has to turn within the click itself.
    Shown page2 = shown(panel);
    EXPECT_EQ(page2.page, 2);
    EXPECT_EQ(page2.cellTitles, QStringList{QStringLiteral("回放9")});
    EXPECT_TRUE(page2.left);
    EXPECT_FALSE(page2.right);
    EXPECT_EQ(ZebPageControlView::colorOf(panel->pageControlView()->dot(2)), QColor(0x91, 0x91, 0x91));
    EXPECT_EQ(ZebPageControlView::colorOf(panel->pageControlView()->dot(1)), QColor(0xd9, 0xd9, 0xd9));
    // The ninth replay's cell, clicked again by `answerDelete` below. It can be reused after "取消"
    // because nothing reloads the list in between.
    ReplayCollectionViewItem *cell = panel->visibleItems().first();
    // 3725.9 seconds are 3600 + 2 × 60 + 5 and a fraction. The fraction is dropped, not rounded up
    // to 06.
    EXPECT_EQ(cell->durationLabel()->text(), QStringLiteral("01:02:05"));
    // The expected text is formatted here in local time instead of being written out, so the test
    // holds in whatever time zone it runs.
    EXPECT_EQ(cell->dateLabel()->text(),
              QDateTime::fromSecsSinceEpoch(1781596800).toString(QStringLiteral("yy-MM-dd HH:mm")));

    // Delete asks first, naming the replay; "取消" sends nothing.
    afterAnswer.clear();
    // Clicks delete on the cell, waits for the question and presses the button with the given
    // text. A failed ASSERT in here leaves only the lambda, not the test that calls it.
    const auto answerDelete = [&](const QString &buttonText) {
        QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
        QMessageBox *alert = nullptr;
        // The question goes through the alert queue and need not be up when the click returns, so
        // this polls until it is both current and visible.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            alert = AlertQueue::shared().currentAlert();
            return alert && alert->isVisible();
        }));
        EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("《回放9》")));
        QStringList titles;
        QAbstractButton *button = nullptr;
        for (QAbstractButton *b : alert->buttons()) {
            titles << b->text();
            if (b->text() == buttonText)
                button = b;
        }
        // Comparing the whole list also fixes the order of the buttons and catches an additional
        // one.
        EXPECT_EQ(titles, (QStringList{QStringLiteral("删除"), QStringLiteral("取消")}));
        // Without a button of that text the pointer is still null, and the click below would crash
        // the run instead of failing the test.
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    answerDelete(QStringLiteral("取消"));
    // That nothing was sent can be checked only once anything still under way has had time to
    // arrive.
    ASSERT_TRUE(WebSocketTestKit::flushed());
    EXPECT_TRUE(service.requests(kDelete).isEmpty());
    EXPECT_TRUE(afterAnswer.isEmpty());

    // "删除": the service removes it, the list reloads and shows page 1.
    answerDelete(QStringLiteral("删除"));
    // The snapshots were cleared before the first question, so any entry now comes from the reload
    // that follows the delete.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !afterAnswer.isEmpty(); }));
    ASSERT_EQ(service.requests(kDelete).size(), 1);
    EXPECT_EQ(service.requests(kDelete).first().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("id")),
              QJsonValue(QStringLiteral("9")));
    const Shown reloaded = shown(panel);
    // Eight replays fill exactly one page. Page 2, on show when delete was pressed, no longer
    // exists, and the dots and arrows go with it.
    EXPECT_EQ(reloaded.page, 1);
    EXPECT_EQ(reloaded.title, QStringLiteral("回放列表(8)"));
    EXPECT_EQ(reloaded.cells, 8);
    EXPECT_FALSE(reloaded.dotsVisible);
    EXPECT_FALSE(reloaded.right);
    EXPECT_FALSE(reloaded.left);
    ASSERT_TRUE(WebSocketTestKit::flushed());
    // Two requests from opening and one from the reload.
    EXPECT_EQ(service.requests(kList).size(), 3) << "eight replays need no second request";
}

// Each case opens a new panel on a differently shaped answer and compares the complete visible
// state, so a part that should have stayed hidden is caught as well.
TEST_F(ReplayList, AnswersOfEveryShape)
{
    struct Case {
        const char *name;
        int replays;
        std::optional<QJsonValue> total; // none: the number of replays
        // A positive value is a refusal, sent together with an error text that the failure line
        // must repeat.
        int ret;            // 0: success; -1: no answer
        QString title;      // after the answers
        int requests;       // list requests made
        bool placeholder;
        bool list;
        int dots;           // dots shown (0: the row is hidden)
        QString failure;    // the failure line
    };
    // A total sent as text still counts: 20 is more than the eight received, so a second request
    // follows. It brings the same eight, and the panel then stops asking, keeping 20 in the title
    // but showing no dots. A missing, null or unreadable total counts as 0. With twelve replays
    // the first answer holds eight, 0 is not above 8, and so one request is all that is made.
    const QList<Case> cases{
        {"no replay", 0, std::nullopt, 0, QStringLiteral("回放列表(0)"), 1, true, false, 0, {}},
        {"exactly eight", 8, std::nullopt, 0, QStringLiteral("回放列表(8)"), 1, false, true, 0, {}},
        // The title follows the total at once; dots and arrows follow the replays received.
        {"total as text, more than received", 8, QJsonValue(QStringLiteral("20")), 0, QStringLiteral("回放列表(20)"), 2,
         false, true, 0, {}},
        {"total missing", 3, QJsonValue(QJsonValue::Undefined), 0, QStringLiteral("回放列表(0)"), 1, false, true, 0, {}},
        {"total null", 12, QJsonValue(QJsonValue::Null), 0, QStringLiteral("回放列表(0)"), 1, false, true, 0, {}},
        {"total not a number", 12, QJsonValue(QStringLiteral("many")), 0, QStringLiteral("回放列表(0)"), 1, false, true,
         0, {}},
        // A failure is no empty course: neither the list nor the "no replay" picture, but the
        // failure and a way to try again.
        {"refused", 5, std::nullopt, 1, QStringLiteral("回放列表"), 1, false, false, 0,
         QStringLiteral("回放列表加载失败：不行")},
        {"no answer", 5, std::nullopt, -1, QStringLiteral("回放列表"), 1, false, false, 0,
         QStringLiteral("回放列表加载超时")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts below are per case, so the records of the previous one must go first.
        service.clearRecords();
        replays.clear();
        for (int id = 1; id <= c.replays; ++id)
            replays << replayJson(id);
        serveReplays(c.total);
        // Replaces the list handler that serveReplays() has just installed. `replays` keeps its
        // five entries, ready for the retry further down.
        if (c.ret != 0) {
            FakeCourseService::Answer refused;
            refused.ret = c.ret;
            refused.err = QStringLiteral("不行");
            refused.noAnswer = c.ret < 0;
            service.setHandler(kList, [refused](const FakeCourseService::Request &) { return std::optional(refused); });
        }
        ReplayListPanel *panel = open();
        // Both conditions are needed: the count alone is reached while the last answer is still
        // outstanding, and an idle panel alone may not have made all its requests yet.
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kList) == c.requests && !panel->isLoading(); }));
        ASSERT_TRUE(WebSocketTestKit::flushed());
        // Checked again after the flush, because the wait ends as soon as the count is right and
        // would miss one request too many.
        EXPECT_EQ(service.requestCount(kList), c.requests);
        const Shown s = shown(panel);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.placeholder, c.placeholder);
        EXPECT_EQ(s.list, c.list);
        // A hidden row may still hold dots, so it is counted as 0.
        EXPECT_EQ(s.dotsVisible ? s.dots : 0, c.dots);
        EXPECT_FALSE(s.right);
        EXPECT_FALSE(s.left);
        EXPECT_EQ(s.failure, c.failure);
        if (!c.failure.isEmpty()) {
            if (c.ret > 0) {
                EXPECT_TRUE(panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/replay_list_refused.png")));
            }
            // 重试 asks again; a good answer replaces the failure with the list.
            serveReplays();
            QTest::mouseClick(panel->retryButton(), Qt::LeftButton);
            // The list was hidden by the failure, so its appearance marks the arrival of the good
            // answer.
            ASSERT_TRUE(TestEnv::waitFor([&] { return shown(panel).list; }));
            const Shown again = shown(panel);
            EXPECT_EQ(again.title, QStringLiteral("回放列表(5)"));
            EXPECT_EQ(again.cells, 5);
            EXPECT_TRUE(again.failure.isEmpty());
        }
        // Removes the panel before the next case changes the handlers and the records. TearDown()
        // would come only after the whole table.
        delete panel;
    }
}

// Covers failures that hit a panel already showing replays. Unlike a failed first load, which
// hides the list, these must leave the three replays in place.
TEST_F(ReplayList, AFailedReloadKeepsTheListMarkedAndARefusedDeleteIsTold)
{
    for (int id = 1; id <= 3; ++id)
        replays << replayJson(id);
    serveReplays();
    ReplayListPanel *panel = open();
    // The replays must be on show first, as the delete button belongs to one of their cells.
    ASSERT_TRUE(TestEnv::waitFor([&] { return shown(panel).cells == 3; }));

    // The service refuses the delete: the replay stays and the sheet says why.
    FakeCourseService::Answer refused;
    refused.ret = 3;
    refused.err = QStringLiteral("回放正在转码");
    // Only the delete handler is replaced; the list could still be loaded, so an unwanted reload
    // would show up in the request count below.
    service.setHandler(kDelete, [refused](const FakeCourseService::Request &) { return std::optional(refused); });
    ReplayCollectionViewItem *cell = panel->visibleItems().first();
    QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        alert = AlertQueue::shared().currentAlert();
        return alert && alert->isVisible();
    }));
    for (QAbstractButton *b : alert->buttons())
        if (b->text() == QStringLiteral("删除"))
            QTest::mouseClick(b, Qt::LeftButton);
    ZebToastView *toast = nullptr;
    // The toast is created once the refusal has come back, so it is looked up among the panel's
    // children until it exists.
    ASSERT_TRUE(TestEnv::waitFor([&] {
        toast = panel->findChild<ZebToastView *>();
        return toast != nullptr;
    }));
    EXPECT_EQ(toast->textLabel()->text(), QStringLiteral("删除失败：回放正在转码"));
    EXPECT_FALSE(toast->success());
    EXPECT_EQ(service.requestCount(kList), 1) << "nothing changed, nothing to reload";

    // A reload the service refuses keeps the replays on show, marked as the earlier ones.
    FakeCourseService::Answer listRefused;
    // No error text is set here; the line expected below speaks of the earlier replays instead of
    // giving a reason.
    listRefused.ret = 1;
    service.setHandler(kList, [listRefused](const FakeCourseService::Request &) { return std::optional(listRefused); });
    bool failed = false;
    // Connected before the notification is posted, so the failure cannot slip by unnoticed.
    QObject::connect(panel, &ReplayListPanel::listFailed, panel, [&] { failed = true; });
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.replay.list.should.reload"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return failed; }));
    const Shown s = shown(panel);
    // List and failure line are visible together, a combination that a failed first load never
    // shows.
    EXPECT_TRUE(s.list);
    EXPECT_EQ(s.cells, 3);
    EXPECT_EQ(s.failure, QStringLiteral("回放列表加载失败，显示的是上次加载的回放"));

    // On a 1366×768 screen the line sits between the list and the finish button, apart from both.
    ASSERT_LE(panel->width(), 1366);
    ASSERT_LE(panel->height(), 768 - 60);
    // A widget's own geometry is relative to its parent, and these widgets may have different
    // parents. Mapping each one to the panel makes the rectangles comparable.
    const auto frameIn = [panel](QWidget *w) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); };
    const QRect line = frameIn(panel->failedView());
    struct Part {
        const char *name;
        QWidget *widget;
    };
    for (const Part &part : {Part{"list", panel->collectionView()}, Part{"finish", panel->finishButton()},
                             Part{"title", panel->titleLabel()}}) {
        SCOPED_TRACE(part.name);
        // intersects() is true once a single pixel is shared, so rectangles that merely lie side
        // by side pass.
        EXPECT_FALSE(line.intersects(frameIn(part.widget)));
    }
    EXPECT_TRUE(panel->rect().contains(line));
    EXPECT_TRUE(panel->rect().contains(frameIn(panel->retryButton())));
    EXPECT_TRUE(panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/replay_list_reload_failed.png")));
}

// Follows the path from a course card through the installed opener to the panel, and then checks
// that closing the panel also ends its reaction to notifications.
TEST_F(ReplayList, TheCourseCardOpensItAndEscapeEndsIt)
{
    // The fake service does not filter by room, so this replay is delivered although it carries
    // room 77 and the card asks for 31.
    replays << replayJson(1);
    serveReplays();
    // Fills the opener that the card's replay action goes through. It is shared state outside the
    // fixture and is emptied again at the end of the test.
    ReplayListPanel::installOpener();
    auto *card = new ZebMainCollectionItem(&host);
    // Room 31 differs from the default 77, so the request checked below proves that the card's own
    // course was passed on.
    card->setCourse(course(31));
    card->show();
    card->replay();
    ReplayListPanel *panel = nullptr;
    // The card returns no pointer to what it opened, so the panel is searched for among the
    // top-level windows. There is no wait, as it has to exist once replay() returns.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ReplayListPanel *>(w))
            panel = p;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(TestEnv::waitFor([&] { return shown(panel).cells == 1; }));
    EXPECT_EQ(service.requests(kList).first().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("roomID")),
              QJsonValue(QStringLiteral("31")));

    // Becomes null when the panel is deleted. From the key press on, the raw pointer may dangle,
    // so only this one is used.
    QPointer<ReplayListPanel> alive(panel);
    QTest::keyClick(panel, Qt::Key_Escape);
    // Closing hides the panel first and may delete it later; either state ends this wait, and the
    // next one insists on the deletion.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive || !alive->isVisible(); }));
    // Once gone, the reload notification reaches nothing.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
    NotificationCenter::defaultCenter().post(QStringLiteral("msg.replay.list.should.reload"));
    ASSERT_TRUE(WebSocketTestKit::flushed());
    // The single request is the one from opening. A subscription that outlived the panel would add
    // a second or crash.
    EXPECT_EQ(service.requestCount(kList), 1);
    // Later tests in the same process would otherwise still find this opener installed.
    ZebCourseSheets::openers().replayList = {};
}

TEST(ReplayModel, ListAndLenientFields)
{
    // Three entries, one of which is not an object. That one is dropped, while the last is kept
    // although its title has the wrong type and its id is missing: bad fields fall back singly and
    // do not cost the whole replay.
    const QJsonObject v{{QStringLiteral("data"),
                         QJsonArray{replayJson(4), QStringLiteral("not a replay"),
                                    QJsonObject{{QStringLiteral("roomID"), QStringLiteral("12")},
                                                {QStringLiteral("title"), 5},
                                                {QStringLiteral("duration"), 0}}}},
                        {QStringLiteral("total"), 2}};
    const ReplayInfoArray array = ReplayInfoArray::fromJson(v);
    ASSERT_EQ(array.data.size(), 2);
    EXPECT_EQ(array.data.at(0).id, 4);
    // The text "3725.9" becomes a float, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(array.data.at(0).duration, 3725.9f);
    EXPECT_EQ(array.data.at(1).roomID, 12);
    EXPECT_TRUE(array.data.at(1).title.isEmpty()) << "a number is not a title";
    // A `data` that is not an array gives an empty list and no failure.
    EXPECT_TRUE(ReplayInfoArray::fromJson(QJsonObject{{QStringLiteral("data"), 3}}).data.isEmpty());
}

// The title and the address come from the service, yet they decide a name on the local disk. The
// table fixes how each awkward input is reduced to a plain file name directly inside the download
// folder.
TEST(ReplayModel, LocalFilePathStaysInsideTheDownloadFolder)
{
    const QString folder = TestEnv::downloadDir();
    const QString longTitle = QString(100, QChar(0x8BFE)); // 300 bytes in UTF-8
    struct Case {
        const char *name;
        QString title;
        QString replayUrl;
        // Built as title, dash, room number and extension. When nothing of the title remains, the
        // dash goes too, leaving "12.mp4".
        QString expected; // the file name
    };
    // The extension comes from the path of the address, not its query, in lower case, and anything
    // but a video extension becomes mp4. In titles a slash turns into a dash, and leading dots,
    // dashes and spaces go: "../../etc/x" ends as "etc-x". Control characters vanish. For the long
    // title, "-12.mp4" takes 7 bytes and each character 3, so a limit of 100, say, would leave 93
    // / 3 = 31 characters; the integer division means that none is cut in half.
    const QList<Case> cases{
        {"extension of the address", QStringLiteral("T"), QStringLiteral("https://cdn.example/a/v.flv?x=1"),
         QStringLiteral("T-12.flv")},
        {"no address", QStringLiteral("T"), QString(), QStringLiteral("T-12.mp4")},
        {"no extension", QStringLiteral("T"), QStringLiteral("https://cdn.example/a/v"), QStringLiteral("T-12.mp4")},
        {"upper-case video extension", QStringLiteral("T"), QStringLiteral("https://cdn.example/a/v.MOV"),
         QStringLiteral("T-12.mov")},
        {"not a video extension", QStringLiteral("T"), QStringLiteral("https://cdn.example/a/v.desktop"),
         QStringLiteral("T-12.mp4")},
        {"extension of a query", QStringLiteral("T"), QStringLiteral("https://cdn.example/a/v?f=x.sh"),
         QStringLiteral("T-12.mp4")},
        {"slash", QStringLiteral("A/B"), QString(), QStringLiteral("A-B-12.mp4")},
        {"dot-dot", QStringLiteral("../../etc/x"), QString(), QStringLiteral("etc-x-12.mp4")},
        {"just dot-dot", QStringLiteral(".."), QString(), QStringLiteral("12.mp4")},
        {"hidden-file title", QStringLiteral(".bashrc"), QString(), QStringLiteral("bashrc-12.mp4")},
        {"option-like title", QStringLiteral(" -rf 课程"), QString(), QStringLiteral("rf 课程-12.mp4")},
        {"empty title", QString(), QStringLiteral("https://cdn.example/a/v.flv"), QStringLiteral("12.flv")},
        {"NUL and controls", QStringLiteral("a") + QChar(0) + QStringLiteral("b\n\tc") + QChar(0x7f) + QChar(0x85),
         QString(), QStringLiteral("abc-12.mp4")},
        {"300-byte title", longTitle, QString(),
         QString((ReplayInfo::kMaxFileNameBytes - 7) / 3, QChar(0x8BFE)) + QStringLiteral("-12.mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplayInfo info;
        info.title = c.title;
        info.roomID = 12;
        info.replayUrl = c.replayUrl;
        const auto path = info.localFilePath();
        // The path is dereferenced below, so an absent one must stop the test here.
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, folder + QLatin1Char('/') + c.expected);
        // Measured in UTF-8 bytes, not characters: the long title has 100 characters but 300
        // bytes.
        EXPECT_LE(QFileInfo(*path).fileName().toUtf8().size(), ReplayInfo::kMaxFileNameBytes);
        EXPECT_EQ(QFileInfo(*path).absolutePath(), folder);
    }
}

} // namespace
