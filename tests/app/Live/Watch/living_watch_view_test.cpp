#include "Media/BackgroundMediaPlayer.h"
#include "../LiveTestKit.h"
#include "HttpFixtureThread.h"
#include "LoopTurns.h"
#include "TestClip.h"
#include "Live/Watch/QtLiveStreamPlayer.h"
#include "TestEnv.h"
#include "Live/Watch/ZebLivingWatchView.h"
#include "Kit/ZebProgressIndicator.h"

#include <QAudioDevice>
#include <QDir>
#include <QLabel>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Status = LiveStreamPlayer::TimeControlStatus;

// A player whose status the test sets; it records what the view asks of it.
class ScriptedPlayer final : public LiveStreamPlayer
{
public:
    using LiveStreamPlayer::LiveStreamPlayer;

    void setVideoOutput(QWidget *) override {}
    void replaceSource(const QUrl &url) override { sources << url; }
    void play() override { ++plays; }
    void pause() override { ++pauses; }
    TimeControlStatus timeControlStatus() const override { return status; }

    // The player's own change, reported as Qt Multimedia would.
    void change(Status s)
    {
        status = s;
        emit timeControlStatusChanged(s);
    }

    Status status = Status::paused;
    QList<QUrl> sources;
    int plays = 0;
    int pauses = 0;
};

ZebCourseModelPtr courseWith(const QString &hlsUrl)
{
    auto course = std::make_shared<ZebCourseModel>();
    course->roomID = 7;
    course->hlsUrl = hlsUrl;
    return course;
}

const QString kStream = QStringLiteral("https://media.example/live/7.m3u8");

class WatchView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LiveStreamPlayer::setFactory([this](QObject *parent) {
            auto *p = new ScriptedPlayer(parent);
            player = p;
            return p;
        });
        ZebLivingWatchView::Timings t;
        t.buttonLockMs = 150;
        t.retryMs = kRetryMs;
        ZebLivingWatchView::setTimings(t);
        window.resize(1400, 800);
        board = new QWidget(&window);
        board->setGeometry(60, 40, 1280, 720);
        window.show();
    }
    void TearDown() override
    {
        LiveStreamPlayer::setFactory({});
        ZebLivingWatchView::setTimings({});
    }

    // A view placed as the live session places it, already playing `course`.
    ZebLivingWatchView *open(CourseLiveStatusCommand status, const ZebCourseModelPtr &course = courseWith(kStream))
    {
        auto *view = new ZebLivingWatchView(board->rect(), &window);
        view->setNextStatus(status);
        view->setSnpView(board);
        view->setSmallLayout();
        view->dismissHandler = [this] { ++dismissed; };
        EXPECT_TRUE(view->load(course));
        view->show();
        EXPECT_TRUE(TestEnv::waitFor([&] { return player->plays > 0; }));
        return view;
    }
    // The calls queued so far have run, and those they queued in turn.
    static void turn() { ASSERT_TRUE(LiveTestKit::queuedCallsRan()); }
    // A retry of the view would have come by now: every timer of at most one retry period
    // started before has fired.
    static void retryPeriodPassed()
    {
        ASSERT_TRUE(LiveTestKit::timersDueWithin(kRetryMs));
        turn();
    }

    static constexpr int kRetryMs = 50;

    QWidget window;
    QWidget *board = nullptr;
    QPointer<ScriptedPlayer> player;
    int dismissed = 0;
};

} // namespace

TEST_F(WatchView, StatusTable)
{
    const struct Row {
        CourseLiveStatusCommand live;
        Status player;
        QString text; // empty: the view closes
        bool pausesPlayer;
        bool reloads;
    } rows[] = {
        {CourseLiveStatusCommand::start, Status::playing, QStringLiteral("直播中"), false, false},
        {CourseLiveStatusCommand::start, Status::waitingToPlayAtSpecifiedRate, QStringLiteral("连接中..."), false, true},
        {CourseLiveStatusCommand::start, Status::paused, QStringLiteral("连接中..."), false, false},
        {CourseLiveStatusCommand::pause, Status::paused, QStringLiteral("已暂停"), true, false},
        {CourseLiveStatusCommand::pause, Status::waitingToPlayAtSpecifiedRate, QStringLiteral("连接中..."), true, false},
        {CourseLiveStatusCommand::pause, Status::playing, QStringLiteral("直播中"), false, false},
        {CourseLiveStatusCommand::none, Status::playing, QString(), true, false},
        {CourseLiveStatusCommand::stop, Status::waitingToPlayAtSpecifiedRate, QString(), true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("live %1, player %2").arg(int(row.live)).arg(int(row.player)).toStdString());
        dismissed = 0;
        // The live status is told after the view started playing, as the live session does.
        QPointer<ZebLivingWatchView> view = open(CourseLiveStatusCommand::start);
        EXPECT_EQ(view->label()->text(), QStringLiteral("连接中..."));
        EXPECT_TRUE(view->progress()->isAnimating());
        view->setNextStatus(row.live);
        turn();
        const int pausesBefore = player->pauses;
        const qsizetype loadsBefore = player->sources.size();
        player->change(row.player);
        turn(); // the report is handled on the next turn

        if (row.text.isEmpty()) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }));
            EXPECT_EQ(dismissed, 1);
            EXPECT_EQ(player, nullptr) << "the player goes with the view";
            continue;
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return view->label()->text() == row.text; }));
        EXPECT_EQ(view->progress()->isAnimating(), row.player != Status::playing);
        // A reload pauses the player before it loads the source again; on a busy machine the
        // retry may come before this look, so its pause is not counted as the status's.
        const qsizetype reloadsSoFar = player->sources.size() - loadsBefore;
        EXPECT_EQ(player->pauses - pausesBefore > reloadsSoFar, row.pausesPlayer);
        if (row.reloads) {
            // Again and again, about once a second, while the stream is not there.
            ASSERT_TRUE(TestEnv::waitFor([&] { return player->sources.size() == loadsBefore + 1; }));
            player->change(Status::waitingToPlayAtSpecifiedRate);
            ASSERT_TRUE(TestEnv::waitFor([&] { return player->sources.size() == loadsBefore + 2; }));
            player->change(Status::playing);
            ASSERT_TRUE(TestEnv::waitFor([&] { return view->label()->text() == QStringLiteral("直播中"); }));
        }
        retryPeriodPassed();
        if (!row.reloads) {
            EXPECT_EQ(player->sources.size(), loadsBefore);
        }
        EXPECT_EQ(dismissed, 0);
        delete view;
    }
}

TEST_F(WatchView, StartReloadsOnlyAPlayerWaitingForTheStream)
{
    const struct {
        Status player;
        bool reloads;
    } cases[] = {{Status::waitingToPlayAtSpecifiedRate, true}, {Status::paused, false}, {Status::playing, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.player));
        // Under a paused live the player's changes only pause it; then the live starts again.
        QPointer<ZebLivingWatchView> view = open(CourseLiveStatusCommand::pause);
        player->status = c.player;
        const qsizetype loadsBefore = player->sources.size();
        view->setNextStatus(CourseLiveStatusCommand::start);
        turn();
        EXPECT_EQ(player->sources.size(), loadsBefore + (c.reloads ? 1 : 0));
        // The stop alone closes nothing; the next change of the player does.
        view->setNextStatus(CourseLiveStatusCommand::stop);
        turn();
        ASSERT_TRUE(view);
        player->change(Status::paused);
        EXPECT_TRUE(TestEnv::waitFor([&] { return !view; }));
    }
}

TEST_F(WatchView, ClosingOrHidingItAsAnyWidgetTearsItDown)
{
    const struct {
        const char *name;
        std::function<void(QWidget *)> end;
    } cases[] = {
        {"quit button", [](QWidget *w) {
             auto *view = static_cast<ZebLivingWatchView *>(w);
             QTest::mouseClick(view->quitButton(), Qt::LeftButton);
         }},
        {"QWidget::close", [](QWidget *w) { w->close(); }},
        {"QWidget::hide", [](QWidget *w) { w->hide(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dismissed = 0;
        QPointer<ZebLivingWatchView> view = open(CourseLiveStatusCommand::start);
        player->change(Status::waitingToPlayAtSpecifiedRate); // retrying
        turn();
        const int pausesBefore = player->pauses;
        c.end(view.data());
        EXPECT_EQ(dismissed, 1);
        EXPECT_GT(player->pauses, pausesBefore);
        EXPECT_TRUE(TestEnv::waitFor([&] { return !view; }));
    }
    // Minimising the live window is not closing the view.
    QPointer<ZebLivingWatchView> view = open(CourseLiveStatusCommand::start);
    dismissed = 0;
    window.hide();
    turn();
    EXPECT_TRUE(view);
    EXPECT_EQ(dismissed, 0);
    window.show();
}

TEST_F(WatchView, OnlyHttpsHlsAddressesArePlayed)
{
    const struct {
        QString url;
        bool plays;
    } cases[] = {
        {kStream, true},
        {QStringLiteral("http://127.0.0.1:8080/live/7.m3u8"), true},
        {QString(), false},
        {QStringLiteral("file:///tmp/live/7.m3u8"), false},
        {QStringLiteral("http://media.example/live/7.m3u8"), false},
        {QStringLiteral("rtmp://media.example/live/7"), false},
        {QStringLiteral("https://media.example/live/7.mp4"), false},
        {QStringLiteral("https:///7.m3u8"), false},
        {QStringLiteral("not an address"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ZebLivingWatchView view(board->rect(), &window);
        EXPECT_EQ(view.load(courseWith(c.url)), c.plays);
        turn();
        EXPECT_EQ(player->sources.size(), c.plays ? 1 : 0);
        EXPECT_EQ(player->plays, c.plays ? 1 : 0);
        EXPECT_EQ(view.course() != nullptr, c.plays);
    }
    ZebLivingWatchView view(board->rect(), &window);
    EXPECT_FALSE(view.load(nullptr));
}

TEST_F(WatchView, FullButtonSwitchesLayoutsAndEveryButtonButQuitIsLockedForAMoment)
{
    ZebLivingWatchView *view = open(CourseLiveStatusCommand::start);
    const QRect boardRect(board->pos(), board->size());
    EXPECT_EQ(view->geometry(), QRect(boardRect.topLeft(), QSize(640, 360)));
    EXPECT_EQ(view->fullButtonImage(), QStringLiteral("P-full-screen"));
    EXPECT_FALSE(view->playButton()->isVisible());

    view->fullButton()->click();
    EXPECT_EQ(view->geometry(), boardRect);
    EXPECT_EQ(view->fullButtonImage(), QStringLiteral("P-normal-screen"));
    EXPECT_FALSE(view->fullButton()->isEnabled());
    view->fullButton()->click(); // locked: nothing
    EXPECT_EQ(view->geometry(), boardRect);
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->fullButton()->isEnabled(); }));

    // Both layouts follow the whiteboard.
    board->setGeometry(20, 30, 1000, 500);
    EXPECT_EQ(view->geometry(), QRect(20, 30, 1000, 500));
    view->fullButton()->click();
    EXPECT_EQ(view->geometry(), QRect(20, 30, 500, 250));
    EXPECT_EQ(view->fullButtonImage(), QStringLiteral("P-full-screen"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->fullButton()->isEnabled(); }));

    // Without the whiteboard the click changes nothing but still locks the button.
    delete board;
    board = nullptr;
    const QRect before = view->geometry();
    view->onClick(view->fullButton());
    EXPECT_EQ(view->geometry(), before);
    EXPECT_FALSE(view->fullButton()->isEnabled());

    // The hidden play button reloads only a player that is not playing.
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->fullButton()->isEnabled(); }));
    const qsizetype loads = player->sources.size();
    player->status = Status::playing;
    view->onClick(view->playButton());
    EXPECT_EQ(player->sources.size(), loads);
    EXPECT_FALSE(view->playButton()->isEnabled());
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->playButton()->isEnabled(); }));
    player->status = Status::paused;
    view->onClick(view->playButton());
    EXPECT_EQ(player->sources.size(), loads + 1);

    // Quit is never locked: it pauses, tells its owner and goes.
    QPointer<ZebLivingWatchView> alive(view);
    const int pauses = player->pauses;
    view->quitButton()->click();
    EXPECT_TRUE(view->quitButton()->isEnabled());
    EXPECT_GT(player->pauses, pauses);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !alive; }));
}

// A real HLS stream with an AAC track, made by the ffmpeg program and served over HTTP,
// played offscreen through Qt Multimedia whether or not the machine has a sound device.
TEST(WatchViewPlayback, ARealHlsStreamReachesLive)
{
    const QString folder = TestEnv::dataDir() + QStringLiteral("/hls");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    ASSERT_TRUE(makeTestClip(6,
                             {QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-f"), QStringLiteral("hls"),
                              QStringLiteral("-hls_time"), QStringLiteral("1"), QStringLiteral("-hls_list_size"),
                              QStringLiteral("0"), QStringLiteral("-hls_segment_filename"),
                              folder + QStringLiteral("/seg%d.ts"), folder + QStringLiteral("/index.m3u8")},
                             &error))
        << qPrintable(error);

    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    bool served = true;
    http.run([&](HttpFixture &server) {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        for (const QString &name : files) {
            QFile file(folder + QLatin1Char('/') + name);
            served = served && file.open(QIODevice::ReadOnly);
            const QByteArray type = name.endsWith(QStringLiteral(".m3u8")) ? "application/vnd.apple.mpegurl"
                                                                           : "video/mp2t";
            server.serve(QStringLiteral("/live/") + name, HttpFixture::Response(200, file.readAll(), type));
        }
    });
    ASSERT_TRUE(served);
    const QUrl address = http.url(QStringLiteral("/live/index.m3u8"));

    QWidget window;
    window.resize(1000, 600);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 960, 540);
    window.show();
    QPointer<ZebLivingWatchView> view = new ZebLivingWatchView(board->rect(), &window);
    auto *player = qobject_cast<QtLiveStreamPlayer *>(view->innerPlayer());
    ASSERT_TRUE(player);
    view->setNextStatus(CourseLiveStatusCommand::start);
    view->setSnpView(board);
    view->setSmallLayout();
    view->show();
    ASSERT_TRUE(view->load(courseWith(address.toString())));
    ASSERT_TRUE(TestEnv::waitFor([&] { return view && view->label()->text() == QStringLiteral("直播中"); }, 60000));
    EXPECT_FALSE(view->progress()->isAnimating());
    EXPECT_EQ(player->hasAudioOutput(), !QMediaDevices::audioOutputs().isEmpty());
    QDir().mkpath(TestEnv::artifactsDir());
    window.grab().save(TestEnv::artifactsDir() + QStringLiteral("/watch_view.png"));

    // The live stops: the next change of the player closes the view.
    int dismissed = 0;
    view->dismissHandler = [&] { ++dismissed; };
    view->setNextStatus(CourseLiveStatusCommand::stop);
    player->pause();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }, 20000));
    EXPECT_EQ(dismissed, 1);
}

// The real player against a stream that is not up (404) and one whose server never answers:
// the view keeps retrying without ever holding the interface thread (the server runs on that
// same thread), says "连接中..." for the first and "网络异常" with the reload button for the
// second.
TEST(WatchViewPlayback, AStreamNotUpKeepsConnectingAndASilentServerIsANetworkFailure)
{
    BackgroundMediaPlayer::Timings playerTimings;
    playerTimings.probeTimeoutMs = 600;
    playerTimings.answerTimeoutMs = 600;
    BackgroundMediaPlayer::setTimings(playerTimings);
    ZebLivingWatchView::Timings viewTimings;
    viewTimings.retryMs = 100;
    viewTimings.buttonLockMs = 100;
    ZebLivingWatchView::setTimings(viewTimings);
    auto restore = qScopeGuard([] {
        BackgroundMediaPlayer::setTimings({});
        ZebLivingWatchView::setTimings({});
    });
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve(QStringLiteral("/live/notup.m3u8"), HttpFixture::Response(404, "no stream", "text/plain"));
    HttpFixture::Response silent;
    silent.noResponse = true;
    http.serve(QStringLiteral("/live/silent.m3u8"), silent);

    LoopTurns loop;

    QWidget window;
    window.resize(1000, 600);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 960, 540);
    window.show();
    const auto openOn = [&](const QString &path) {
        auto *view = new ZebLivingWatchView(board->rect(), &window);
        view->setNextStatus(CourseLiveStatusCommand::start);
        view->setSnpView(board);
        view->setSmallLayout();
        view->show();
        EXPECT_TRUE(view->load(courseWith(http.url(path).toString())));
        return QPointer<ZebLivingWatchView>(view);
    };

    // Not up: it keeps asking for the playlist, connecting, with no reload button.
    QPointer<ZebLivingWatchView> view = openOn(QStringLiteral("/live/notup.m3u8"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return http.requests(QStringLiteral("/live/notup.m3u8")).size() >= 3; }));
    EXPECT_EQ(view->label()->text(), QStringLiteral("连接中..."));
    EXPECT_FALSE(view->playButton()->isVisible());
    EXPECT_TRUE(loop.keepTurning());
    QTest::mouseClick(view->quitButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }));

    // Silent: a network failure, and the reload button asks again.
    view = openOn(QStringLiteral("/live/silent.m3u8"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->label()->text() == QStringLiteral("网络异常"); }));
    EXPECT_TRUE(view->playButton()->isVisible());
    EXPECT_TRUE(loop.keepTurning());
    const qsizetype asked = http.requests(QStringLiteral("/live/silent.m3u8")).size();
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->playButton()->isEnabled(); }));
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return http.requests(QStringLiteral("/live/silent.m3u8")).size() > asked; }));
    EXPECT_TRUE(loop.keepTurning());
    QTest::mouseClick(view->quitButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }));
    EXPECT_TRUE(loop.keepTurning());
}

// A stream whose playlist leads to an address the application does not open (plain http to
// another host): the view says so and stops asking; its reload button asks again.
TEST(WatchViewPlayback, AStreamLeadingToAnAddressNotAllowedIsToldAndNotRetried)
{
    ZebLivingWatchView::Timings viewTimings;
    viewTimings.retryMs = 100;
    viewTimings.buttonLockMs = 100;
    ZebLivingWatchView::setTimings(viewTimings);
    auto restore = qScopeGuard([] { ZebLivingWatchView::setTimings({}); });
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    const QString playlist = QStringLiteral("/live/elsewhere.m3u8");
    http.serve(playlist, HttpFixture::Response(200,
                                               "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                               "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\nhttp://192.0.2.7/live/seg0.ts\n",
                                               "application/vnd.apple.mpegurl"));

    QWidget window;
    window.resize(1000, 600);
    auto *board = new QWidget(&window);
    board->setGeometry(0, 0, 960, 540);
    window.show();
    QPointer<ZebLivingWatchView> view = new ZebLivingWatchView(board->rect(), &window);
    view->setNextStatus(CourseLiveStatusCommand::start);
    view->setSnpView(board);
    view->setSmallLayout();
    view->show();
    ASSERT_TRUE(view->load(courseWith(http.url(playlist).toString())));
    const QString refused = QStringLiteral("直播地址不安全，无法观看");
    ASSERT_TRUE(TestEnv::waitFor([&] { return view && view->label()->text() == refused; }));
    EXPECT_TRUE(view->playButton()->isVisible());
    EXPECT_FALSE(view->progress()->isAnimating());

    // Several retry periods later nothing more was asked and the text stays.
    const qsizetype asked = http.requests(playlist).size();
    TestEnv::waitFor([] { return false; }, 1000);
    EXPECT_EQ(http.requests(playlist).size(), asked);
    EXPECT_EQ(view->label()->text(), refused);

    ASSERT_TRUE(TestEnv::waitFor([&] { return view->playButton()->isEnabled(); }));
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return http.requests(playlist).size() > asked; }));
    QTest::mouseClick(view->quitButton(), Qt::LeftButton);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !view; }));
}
