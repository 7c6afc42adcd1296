// The player screen: billing around playback (scripted player, real connection to the fake
// service), its controls, the addresses it opens, and one real playback of a generated video
// served over HTTP with no sound device.
#include "../../../ZebNetwork/WebSocketTestKit.h"
#include "HostileMedia.h"
#include "HttpFixture.h"
#include "HttpFixtureThread.h"
#include "LoopTurns.h"
#include "TestClip.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Replays/Player/MediaPlayback.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindow.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kStart = QStringLiteral("Course.Billing.Start");
const QString kStop = QStringLiteral("Course.Billing.Stop");

// A player whose state the test sets; state changes are signalled at once, like a rate.
class ScriptedPlayback : public MediaPlayback
{
public:
    using MediaPlayback::MediaPlayback;
    void setVideoOutput(QWidget *) override {}
    void setSource(const QUrl &url) override { source = url; }
    void play() override { setPlaying(true); }
    void pause() override { setPlaying(false); }
    bool isPlaying() const override { return playing; }
    void setPosition(qint64 ms) override
    {
        seeks << ms;
        positionMs = ms;
    }
    qint64 position() const override
    {
        ++positionReads; // each tick of the player's clock reads it
        return positionMs;
    }
    qint64 duration() const override { return durationMs; }
    void setVolume(float v) override { volume = v; }

    void setPlaying(bool on)
    {
        if (on == playing)
            return;
        playing = on;
        emit playingChanged(on);
    }
    void fail(const QString &text) { emit errorOccurred(text); }

    QUrl source;
    bool playing = false;
    qint64 positionMs = 0;
    mutable int positionReads = 0;
    qint64 durationMs = 0;
    float volume = -1;
    QList<qint64> seeks;
};

ReplayInfoPtr replay(qint64 room, const QString &url, const QString &title = QStringLiteral("回放"))
{
    auto r = std::make_shared<ReplayInfo>();
    r->roomID = room;
    r->replayUrl = url;
    r->title = title;
    return r;
}

// A generated H.264/AAC video of `seconds` at `path`, an MP4 that can play while it loads.
bool makeVideo(const QString &path, int seconds, QString *error)
{
    return makeTestClip(seconds, {QStringLiteral("-movflags"), QStringLiteral("+faststart"), path}, error);
}

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        service.clearRecords();
    }
    void TearDown() override
    {
        ZebPlayerViewController::setPlaybackFactory({});
        delete controller.data();
        ZNWebSocketMgr::standard().close();
    }

    // A player window whose players are scripted; `players` holds each one made.
    ZebPlayerViewController *openScripted()
    {
        ZebPlayerViewController::setPlaybackFactory([this](QObject *parent) {
            auto *p = new ScriptedPlayback(parent);
            players << p;
            return p;
        });
        return open();
    }
    ZebPlayerViewController *open()
    {
        controller = ZebPlayerWindowController::loadFromStoryboard();
        auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
        view->setBillingManager(&billingManager);
        return view;
    }
    void show(ZebPlayerViewController *view, const Previewable &item)
    {
        view->setInfo(item);
        controller->makeKeyAndOrderFront();
    }
    ScriptedPlayback *current() const { return players.isEmpty() ? nullptr : players.last().data(); }

    // Billing commands received, as "Start 7" / "Stop 9", once the queue is idle.
    QStringList billing()
    {
        EXPECT_TRUE(TestEnv::waitFor(
            [&] { return billingManager.requestQueue().isEmpty() && !billingManager.isRequesting(); }));
        QStringList out;
        for (const auto &r : service.requests()) {
            if (r.command == kStart || r.command == kStop)
                out << QStringLiteral("%1 %2")
                           .arg(r.command == kStart ? QStringLiteral("Start") : QStringLiteral("Stop"))
                           .arg(r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("roomID"))
                                    .toVariant().toString());
        }
        return out;
    }

    FakeCourseService service;
    ZebBillingRequestManager billingManager;
    QPointer<ZebPlayerWindowController> controller;
    QList<QPointer<ScriptedPlayback>> players;
};

TEST_F(PlayerTest, ItemOfAnotherRoomStopsTheOldRoomFirst)
{
    ZebPlayerViewController *view = openScripted();
    show(view, replay(7, QStringLiteral("https://media.example/r/7.mp4")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
    EXPECT_EQ(current()->source, QUrl(QStringLiteral("https://media.example/r/7.mp4")));

    const auto next = replay(9, QStringLiteral("https://media.example/r/9.mp4"));
    view->setInfo(next);
    view->load(next);
    ASSERT_TRUE(TestEnv::waitFor([&] { return players.size() == 2 && current()->playing; }));
    // The reset stop for room 7; the old player paused under the new item; the new start.
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 7"), QStringLiteral("Stop 7"), QStringLiteral("Stop 9"),
                                      QStringLiteral("Start 9")}));

    // The same room again sends no reset stop.
    service.clearRecords();
    const auto same = replay(9, QStringLiteral("https://media.example/r/9b.mp4"));
    view->setInfo(same);
    view->load(same);
    ASSERT_TRUE(TestEnv::waitFor([&] { return players.size() == 3 && current()->playing; }));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Stop 9"), QStringLiteral("Start 9")}));
}

TEST_F(PlayerTest, ClosingEndsTheViewing)
{
    struct Case {
        const char *name;
        bool playing;
        QStringList expected;
    };
    const QList<Case> cases{
        {"while playing: the pause, then the close", true, {QStringLiteral("Stop 7"), QStringLiteral("Stop 7")}},
        {"while paused: the close only", false, {QStringLiteral("Stop 7")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        players.clear();
        ZebPlayerViewController *view = openScripted();
        show(view, replay(7, QStringLiteral("https://media.example/r/7.mp4")));
        ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
        if (!c.playing)
            view->onPlayPause();
        EXPECT_EQ(billing().size(), c.playing ? 1 : 2);
        service.clearRecords();

        controller->window()->close();
        EXPECT_EQ(billing(), c.expected);
        EXPECT_EQ(view->innerPlayer(), nullptr);
        // The closed window's controller goes away, so the next item opens a fresh one.
        EXPECT_TRUE(TestEnv::waitFor([&] { return controller.isNull(); }));
        service.clearRecords();
    }
}

TEST_F(PlayerTest, DownloadedReplaysAndRoomlessItemsAreNeverBilled)
{
    auto downloaded = replay(7, QStringLiteral("https://media.example/r/7.mp4"), QStringLiteral("第七课"));
    QFile file(*downloaded->localFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QList<Previewable> items{
        Previewable(downloaded),
        Previewable(replay(0, QStringLiteral("https://media.example/r/0.mp4"))),
        Previewable(ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), -3},
                                                     {QStringLiteral("videoUrl"), QStringLiteral("https://media.example/v.mp4")}})),
    };
    for (const Previewable &item : items) {
        players.clear();
        ZebPlayerViewController *view = openScripted();
        show(view, item);
        ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
        view->onPlayPause();
        view->onPlayPause();
        controller->window()->close();
        TestEnv::waitFor([&] { return controller.isNull(); });
    }
    EXPECT_EQ(players.size(), 1);
    EXPECT_TRUE(billing().isEmpty());
}

TEST_F(PlayerTest, PlayerErrorStopsBillingAndSaysSo)
{
    ZebPlayerViewController *view = openScripted();
    show(view, replay(7, QStringLiteral("https://media.example/r/7.mp4")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
    ASSERT_EQ(billing(), QStringList{QStringLiteral("Start 7")});
    service.clearRecords();

    current()->fail(QStringLiteral("404 Not Found"));
    EXPECT_EQ(billing(), QStringList{QStringLiteral("Stop 7")});
    EXPECT_TRUE(view->messageLabel()->isVisible());
    EXPECT_TRUE(view->messageLabel()->text().contains(QStringLiteral("404 Not Found")));
    EXPECT_EQ(view->messageLabel()->textFormat(), Qt::PlainText);
    // The tick has stopped: the position no longer moves the slider, nor is it read, for as
    // long as a few ticks would have taken.
    current()->positionMs = 2000;
    const int reads = current()->positionReads;
    TestEnv::waitPast(200);
    EXPECT_EQ(current()->positionReads, reads);
    EXPECT_DOUBLE_EQ(view->progressSlider()->value(), 0);
}

TEST_F(PlayerTest, EndPlayRestartAndSeek)
{
    ZebPlayerViewController *view = openScripted();
    auto course = ZebCourseModel::make(QVariantMap{{QStringLiteral("roomID"), 4},
                                                    {QStringLiteral("duration"), 3},
                                                    {QStringLiteral("videoUrl"), QStringLiteral("https://media.example/v/4.mp4")}});
    show(view, course);
    ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
    ScriptedPlayback *player = current();
    player->durationMs = 3000;
    emit player->durationChanged(3000);
    EXPECT_EQ(view->totalLabel()->text(), QStringLiteral(" / 00:00:03"));

    player->positionMs = 1500;
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->progressSlider()->value() == 1.5; }));
    EXPECT_EQ(view->currentLabel()->text(), QStringLiteral("00:00:01"));
    EXPECT_EQ(view->playPauseImageName(), QStringLiteral("P-pause"));

    // Reaching the end stops the player.
    player->positionMs = 3000;
    ASSERT_TRUE(TestEnv::waitFor([&] { return !player->playing; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->playPauseImageName() == QStringLiteral("P-play"); }));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 4"), QStringLiteral("Stop 4")}));

    // Play at the end restarts from 0; elsewhere it resumes from the slider.
    view->onPlayPause();
    EXPECT_EQ(player->seeks.last(), 0);
    EXPECT_TRUE(player->playing);
    view->onPlayPause();
    view->progressSlider()->setValue(1.25);
    view->onPlayPause();
    EXPECT_EQ(player->seeks.last(), 1250);

    // Releasing the slider beyond the duration seeks to the duration.
    player->pause();
    view->progressSlider()->setMaximum(10);
    view->progressSlider()->setValue(8);
    view->durationDidChange();
    EXPECT_EQ(player->seeks.last(), 3000);
    EXPECT_TRUE(player->playing);
}

TEST_F(PlayerTest, ControlsVolumeAndPreview)
{
    ZebPlayerViewController *view = openScripted();
    show(view, replay(7, QStringLiteral("https://media.example/r/7.mp4")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
    EXPECT_FALSE(view->editable());
    EXPECT_EQ(view->volume(), 1.0f);
    EXPECT_EQ(current()->volume, 1.0f);
    EXPECT_EQ(view->volumeImageName(), QStringLiteral("P-volume"));
    view->setVolume(0);
    EXPECT_EQ(view->volumeImageName(), QStringLiteral("P-volume-silence"));
    EXPECT_EQ(current()->volume, 0.0f);
    EXPECT_DOUBLE_EQ(view->volumeSlider()->value(), 0);
    view->setVolume(0.3f);
    EXPECT_EQ(view->volumeImageName(), QStringLiteral("P-volume"));

    // The volume pop-up opens over the volume button.
    EXPECT_FALSE(view->volumeContainer()->isVisible());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view->volumeButton(), &enter);
    EXPECT_TRUE(view->volumeContainer()->isVisible());

    // The preview label never leaves the slider's frame.
    ZebProgressSlider *slider = view->progressSlider();
    slider->setMaximum(100);
    QLabel *preview = view->currentProgressLabel();
    const QRect frame(slider->mapTo(view, QPoint(0, 0)), slider->size());
    for (double v : {0.0, 50.0, 100.0}) {
        view->didChangeValueTo(v);
        EXPECT_GE(preview->x(), frame.left());
        EXPECT_LE(preview->x() + preview->width(), frame.left() + frame.width());
    }
    view->didChangeValueTo(3725.9);
    EXPECT_EQ(preview->text(), QStringLiteral("01:02:05"));
    view->didMoveInWithoutDragging();
    EXPECT_TRUE(preview->isVisible());
    view->didMoveOutWithoutDragging();
    EXPECT_FALSE(preview->isVisible());

    // There is no next item, so no next button.
    EXPECT_FALSE(view->nextButton()->isVisibleTo(view));
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(PlayerTest, TheBarsIconsStandOutAndTheTimeFollowsTheDraggedThumb)
{
    ZebPlayerViewController *view = openScripted();
    const ReplayInfoPtr item = replay(7, QStringLiteral("https://media.example/r/7.mp4"));
    item->duration = 100; // the slider's length, kept by every tick of the player's clock
    show(view, item);
    ASSERT_TRUE(TestEnv::waitFor([&] { return current() && current()->playing; }));
    view->window()->resize(1000, 640);
    TestEnv::waitPast(0); // the window's new size reaches it, and the layouts it asked for run

    // Each icon, as painted on the bar, against the bar's own colour next to it: at least the
    // 3:1 that a control's graphic needs.
    const QImage bar = view->bottomView()->grab().toImage();
    EXPECT_TRUE(bar.save(TestEnv::artifactsDir() + QStringLiteral("/player_bar.png")));
    const QColor background = bar.pixelColor(2, 2);
    for (QPushButton *button : {view->playPauseButton(), view->volumeButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        ASSERT_TRUE(button->isVisible());
        const QRect area(button->mapTo(view->bottomView(), QPoint(0, 0)), button->size());
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(bar.pixelColor(x * bar.width() / view->bottomView()->width(),
                                                              y * bar.height() / view->bottomView()->height()),
                                               background));
        EXPECT_GE(best, 3.0) << "the icon all but vanishes on its bar";
    }

    // Dragging the thumb: the time beside the bar shows the thumb's time at every step, the
    // player's position (still 0) does not take it back, and releasing seeks there.
    ZebProgressSlider *slider = view->progressSlider();
    ASSERT_TRUE(TestEnv::waitFor([&] { return slider->maximum() == 100; }));
    current()->positionMs = 0;
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    for (const int x : {slider->width() / 2, slider->width() * 3 / 4}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
        EXPECT_NEAR(slider->value(), 100.0 * x / slider->width(), 1.0);
        const int reads = current()->positionReads;
        ASSERT_TRUE(TestEnv::waitFor([&] { return current()->positionReads >= reads + 3; })) // ticks of the player's clock
            << "the player's clock stopped while the thumb is dragged";
        EXPECT_EQ(view->currentLabel()->text(), ZebPlayerViewController::timeText(slider->value()));
        EXPECT_NE(view->currentLabel()->text(), QStringLiteral("00:00:00"));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, y));
    ASSERT_FALSE(current()->seeks.isEmpty());
    EXPECT_EQ(current()->seeks.last(), std::llround(slider->value() * 1000));
}

TEST(PlayerTexts, TimesAndAddresses)
{
    EXPECT_EQ(ZebPlayerViewController::timeText(3725.9), QStringLiteral("01:02:05"));
    EXPECT_EQ(ZebPlayerViewController::totalText(59.99), QStringLiteral(" / 00:00:59"));
    EXPECT_EQ(ZebPlayerViewController::timeText(-2), QStringLiteral("00:00:00"));

    const QString inside = TestEnv::downloadDir() + QStringLiteral("/a.mp4");
    QFile(inside).open(QIODevice::WriteOnly);
    const QString outside = TestEnv::dataDir() + QStringLiteral("/b.mp4");
    QFile(outside).open(QIODevice::WriteOnly);
    struct Case {
        QUrl url;
        bool playable;
    };
    const QList<Case> cases{
        {QUrl(QStringLiteral("https://media.example/r.mp4")), true},
        {QUrl(QStringLiteral("http://127.0.0.1:8080/r.mp4")), true},
        {QUrl(QStringLiteral("http://media.example/r.mp4")), false},
        {QUrl(QStringLiteral("rtmp://media.example/live")), false},
        {QUrl::fromLocalFile(inside), true},
        {QUrl::fromLocalFile(outside), false},
        {QUrl::fromLocalFile(TestEnv::downloadDir() + QStringLiteral("/../b.mp4")), false},
        {QUrl::fromLocalFile(TestEnv::downloadDir() + QStringLiteral("/missing.mp4")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZebPlayerViewController::isPlayableSource(c.url), c.playable) << qPrintable(c.url.toString());
}

// A real video: 3 s of H.264 with an AAC track, served over HTTP, played offscreen through
// Qt Multimedia with no sound device attached.
TEST_F(PlayerTest, RealPlaybackOfAServedVideo)
{
    QString error;
    const QString video = TestEnv::dataDir() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(makeVideo(video, 3, &error)) << qPrintable(error);
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    http.run([&](HttpFixture &server) {
        server.serve(QStringLiteral("/replay/clip.mp4"), HttpFixture::Response(200, body, "video/mp4"));
    });
    const QUrl address = http.url(QStringLiteral("/replay/clip.mp4"));

    ZebPlayerViewController *view = open();
    auto item = replay(5, address.toString(), QStringLiteral("示例回放"));
    show(view, item);
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->progressSlider()->value() > 1.0; }, 60000));
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("示例回放"));
    QDir().mkpath(TestEnv::artifactsDir());
    controller->window()->grab().save(TestEnv::artifactsDir() + QStringLiteral("/player.png"));

    // The end stops playback.
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->innerPlayer() && !view->innerPlayer()->isPlaying(); }, 60000));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 5"), QStringLiteral("Stop 5")}));
    EXPECT_TRUE(view->durationInfo().contains(item->replayUrl));
    EXPECT_NEAR(view->durationInfo().value(item->replayUrl), 3.0, 0.2);
    EXPECT_FALSE(view->messageLabel()->isVisible());
}

// Sources that stall while the player pauses, seeks back and closes: every call returns at
// once, the interface thread keeps turning, and the player says "网络异常" and offers a retry.
// The server runs on the interface thread itself, so a call that waited on the network there
// would never see its answer.
TEST_F(PlayerTest, StalledSourcesNeverHoldTheInterface)
{
    QString error;
    const QString video = TestEnv::dataDir() + QStringLiteral("/long.mp4");
    ASSERT_TRUE(makeVideo(video, 20, &error)) << qPrintable(error);
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    BackgroundMediaPlayer::Timings timings;
    timings.probeTimeoutMs = 1500;
    timings.answerTimeoutMs = 1500;
    BackgroundMediaPlayer::setTimings(timings);
    auto restore = qScopeGuard([] { BackgroundMediaPlayer::setTimings({}); });

    HttpFixture http;
    ASSERT_TRUE(http.listen());
    HttpFixture::Response stalls(200, body, "video/mp4");
    stalls.stallAfterBytes = body.size() / 3; // some seconds play, then nothing more comes
    http.serve(QStringLiteral("/r/stalls.mp4"), stalls);
    HttpFixture::Response silent;
    silent.noResponse = true;
    http.serve(QStringLiteral("/r/silent.mp4"), silent);

    LoopTurns loop;
    struct Case {
        const char *name;
        QString path;
        bool playsFirst;
    };
    for (const Case &c : {Case{"stops sending after a third", QStringLiteral("/r/stalls.mp4"), true},
                          Case{"never answers", QStringLiteral("/r/silent.mp4"), false}}) {
        SCOPED_TRACE(c.name);
        ZebPlayerViewController *view = open();
        show(view, replay(5, http.url(c.path).toString()));
        const auto playback = [&] { return qobject_cast<QtMediaPlayback *>(view->innerPlayer()); };
        if (c.playsFirst) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return view->progressSlider()->value() > 1.0; }, 60000));
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return playback() != nullptr; }));

        // Pause, then seek back to a quarter from the slider, as a person does.
        QTest::mouseClick(view->playPauseButton(), Qt::LeftButton);
        EXPECT_TRUE(loop.keepTurning());
        ZebProgressSlider *slider = view->progressSlider();
        const QPoint quarter(slider->width() / 4, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
        EXPECT_TRUE(loop.keepTurning());

        ASSERT_TRUE(TestEnv::waitFor([&] { return view->messageLabel()->isVisible(); }, 30000));
        EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("网络异常"));
        EXPECT_TRUE(view->retryButton()->isVisible());
        EXPECT_TRUE(playback()->player()->isStalled());
        EXPECT_TRUE(loop.keepTurning());

        // Retrying makes a new player, which meets the same stall and says so again.
        QPointer<MediaPlayback> stalled = view->innerPlayer();
        QTest::mouseClick(view->retryButton(), Qt::LeftButton);
        EXPECT_NE(view->innerPlayer(), stalled.data());
        EXPECT_FALSE(view->messageLabel()->isVisible());
        ASSERT_TRUE(TestEnv::waitFor([&] { return view->messageLabel()->isVisible(); }, 30000));
        EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("网络异常"));

        // Closing and destroying return while the source still stalls.
        controller->window()->close();
        EXPECT_EQ(view->innerPlayer(), nullptr);
        EXPECT_TRUE(TestEnv::waitFor([&] { return controller.isNull(); }));
        EXPECT_TRUE(loop.keepTurning());
    }
}

// A replay downloaded under its Chinese title plays from the download folder: pictures come.
TEST_F(PlayerTest, ADownloadedReplayWithAChineseTitlePlays)
{
    auto item = replay(6, QStringLiteral("https://media.example/r/6.mp4"), QStringLiteral("第六课：复习《函数》"));
    const std::optional<QString> path = item->localFilePath();
    ASSERT_TRUE(path);
    ASSERT_TRUE(path->startsWith(TestEnv::downloadDir()));
    QString error;
    ASSERT_TRUE(makeVideo(*path, 3, &error)) << qPrintable(error);

    ZebPlayerViewController *view = open();
    show(view, item);
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->innerPlayer() != nullptr; }));
    EXPECT_TRUE(view->currentSource().isLocalFile());
    auto *playback = qobject_cast<QtMediaPlayback *>(view->innerPlayer());
    ASSERT_TRUE(playback);
    ASSERT_TRUE(TestEnv::waitFor([&] { return playback->player()->framesShown() > 10; }, 60000))
        << qPrintable(view->messageLabel()->text());
    EXPECT_EQ(playback->player()->videoSize(), QSize(320, 180));
    EXPECT_FALSE(view->messageLabel()->isVisible());
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("第六课：复习《函数》"));
    controller->window()->close();
    EXPECT_TRUE(billing().isEmpty());
}

// A replay's file left in the download folder by an older version that is not a video (a
// playlist naming files on this machine or segments elsewhere, a web page) is refused with a
// message: nothing plays, and nothing it names is opened or fetched.
TEST_F(PlayerTest, ADownloadedFileThatIsNotAVideoIsRefusedWithAMessage)
{
    OutsideCanary canary;
    ASSERT_TRUE(canary.isReady()) << qPrintable(canary.error());
    ASSERT_TRUE(canary.isOutsideTheApplicationsFolders());
    HttpFixture segments;
    ASSERT_TRUE(segments.listen());
    QFile clip(canary.path());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    segments.serve(QStringLiteral("/seg0.ts"), HttpFixture::Response(200, clip.readAll(), "video/mp2t"));
    canary.touched(); // the read just above

    struct Case {
        const char *name;
        QString address;
        QByteArray content;
    };
    const QList<Case> cases{
        {"a playlist naming files on this machine", QStringLiteral("https://media.example/r/31.m3u8"),
         hlsPlaylistNaming({canary.path(), QUrl::fromLocalFile(canary.path()).toString()})},
        {"a playlist naming segments elsewhere", QStringLiteral("https://media.example/r/32.mp4"),
         hlsPlaylistNaming({segments.url(QStringLiteral("/seg0.ts")).toString()})},
        {"a web page", QStringLiteral("https://media.example/r/33.mp4"), htmlPage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = replay(31 + (&c - cases.data()), c.address, QStringLiteral("旧版下载"));
        QFile file(*item->localFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();

        ZebPlayerViewController *view = open();
        show(view, item);
        ASSERT_TRUE(TestEnv::waitFor([&] { return view->innerPlayer() != nullptr; }));
        EXPECT_EQ(view->currentSource(), QUrl::fromLocalFile(file.fileName()));
        EXPECT_TRUE(TestEnv::waitFor([&] { return view->messageLabel()->isVisible(); }, 15000));
        EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("视频无法播放：不是可播放的视频文件"));
        auto *playback = qobject_cast<QtMediaPlayback *>(view->innerPlayer());
        ASSERT_TRUE(playback);
        EXPECT_EQ(playback->player()->framesShown(), 0);
        EXPECT_FALSE(view->innerPlayer()->isPlaying());
        controller->window()->close();
        EXPECT_TRUE(TestEnv::waitFor([&] { return controller.isNull(); }));
    }
    const QStringList touched = canary.touched();
    EXPECT_TRUE(touched.isEmpty()) << touched.size() << " opens or reads: " << qPrintable(touched.join(','));
    EXPECT_TRUE(segments.requests().isEmpty());
    EXPECT_TRUE(billing().isEmpty());
}

// The application quits while a replay plays: the program ends cleanly, and its player's
// thread has ended before the application object is gone (a separate program, as only the
// end of a process shows it).
TEST(PlayerLifetime, TheProgramEndsCleanlyWhileAReplayPlays)
{
    QString error;
    const QString video = TestEnv::dataDir() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(makeVideo(video, 3, &error)) << qPrintable(error);
    // A few times: what goes wrong at the end of a process is a race with the player's thread.
    for (int i = 0; i < 3; ++i) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/player_exit_program"), {video});
        ASSERT_TRUE(program.waitForFinished(90000));
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed";
        // 4: a player thread outlived the application object.
        EXPECT_EQ(program.exitCode(), 0);
    }
}

// A player made while the environment names the GStreamer back end (which crashes making a
// player for these sources): the media code keeps to the back end it is built for, says so,
// and plays.
TEST(PlayerLifetime, APlayerPlaysWhateverBackEndTheEnvironmentNames)
{
    QString error;
    const QString video = TestEnv::dataDir() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(makeVideo(video, 3, &error)) << qPrintable(error);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/player_exit_program"), {video});
    ASSERT_TRUE(program.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed:\n" << qPrintable(output);
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("gstreamer named by QT_MEDIA_BACKEND is not supported")))
        << qPrintable(output);
}

// The application quits while a replay's server has stopped sending, a watch view waits for a
// segment that never comes whole and a reading of a replay's tracks waits for a server that
// never answers: every media thread is released and joined before the application object is
// gone (a separate program, as only the end of a process shows it). The time the exit took is
// printed.
TEST(PlayerLifetime, TheProgramEndsWithStalledPlayersAndAProbeInFlight)
{
    QString error;
    const QString video = TestEnv::dataDir() + QStringLiteral("/long.mp4");
    ASSERT_TRUE(makeVideo(video, 20, &error)) << qPrintable(error);
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();

    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    QList<HttpFixture::Request> asked;
    http.run([&](HttpFixture &server) {
        HttpFixture::Response stalls(200, body, "video/mp4");
        stalls.stallAfterBytes = body.size() / 3;
        server.serve(QStringLiteral("/r/stalls.mp4"), stalls);
        server.serve(QStringLiteral("/live/index.m3u8"),
                     HttpFixture::Response(200,
                                           "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                           "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nseg0.ts\n",
                                           "application/vnd.apple.mpegurl"));
        HttpFixture::Response segment(200, QByteArray(188 * 400, '\x47'), "video/mp2t");
        segment.stallAfterBytes = 188 * 4;
        server.serve(QStringLiteral("/live/seg0.ts"), segment);
        HttpFixture::Response silent;
        silent.noResponse = true;
        server.serve(QStringLiteral("/r/silent.mp4"), silent);
    });

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/player_exit_program"),
                  {QStringLiteral("--stalled"), http.url(QStringLiteral("/r/stalls.mp4")).toString(),
                   http.url(QStringLiteral("/live/index.m3u8")).toString(),
                   http.url(QStringLiteral("/r/silent.mp4")).toString()});
    ASSERT_TRUE(program.waitForFinished(90000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed:\n" << qPrintable(output);
    // 4: a media thread outlived the application object.
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(output);
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("exit took")) || line.startsWith(QStringLiteral("in flight"))
            || line.startsWith(QStringLiteral("probe readings")))
            std::printf("%s\n", qPrintable(line));
    }
    EXPECT_TRUE(output.contains(QStringLiteral("in flight at the exit: probe yes"))) << qPrintable(output);
    // All three were waiting on the server when the program quit.
    http.run([&](HttpFixture &server) { asked = server.requests(); });
    const auto askedFor = [&](const QString &path) {
        return std::any_of(asked.cbegin(), asked.cend(), [&](const HttpFixture::Request &r) { return r.path == path; });
    };
    EXPECT_TRUE(askedFor(QStringLiteral("/r/stalls.mp4")));
    EXPECT_TRUE(askedFor(QStringLiteral("/live/seg0.ts")));
    EXPECT_TRUE(askedFor(QStringLiteral("/r/silent.mp4")));
}

// The window fits the screen's available area with a 16:9 video area over the bar, and is
// placed inside it, on small, common and scaled screens.
TEST(PlayerWindow, FitsTheAvailableAreaKeepingTheVideoAspect)
{
    const QMargins frame = ZebPlayerWindow::kAssumedFrame;
    struct Case {
        const char *name;
        QRect available;
        QSize aspect;
    };
    const QList<Case> cases{
        {"1366x768 with a 40-point panel", QRect(0, 0, 1366, 728), QSize(16, 9)},
        {"1920x1080 at 150 %", QRect(0, 0, 1280, 680), QSize(16, 9)},
        {"1920x1080 with a left dock", QRect(64, 0, 1856, 1080), QSize(16, 9)},
        {"2560x1440", QRect(0, 27, 2560, 1413), QSize(16, 9)},
        {"portrait video on 1366x768", QRect(0, 0, 1366, 728), QSize(9, 16)},
        {"second screen to the right", QRect(1920, 0, 1366, 768), QSize(4, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect content = ZebPlayerWindow::placedContent(c.available, frame, c.aspect, 64);
        EXPECT_TRUE(c.available.contains(content.marginsAdded(frame)))
            << content.x() << "," << content.y() << " " << content.width() << "x" << content.height();
        EXPECT_LE(content.width(), ZebPlayerWindow::kPreferredVideoWidth);
        const double videoAspect = double(content.width()) / (content.height() - 64);
        EXPECT_NEAR(videoAspect, double(c.aspect.width()) / c.aspect.height(), 0.01);
    }
    // A large screen gets the preferred size.
    EXPECT_EQ(ZebPlayerWindow::placedContent(QRect(0, 0, 2560, 1440), frame, QSize(16, 9), 64).width(),
              ZebPlayerWindow::kPreferredVideoWidth);

    // The real window on this screen.
    QPointer<ZebPlayerWindowController> controller = ZebPlayerWindowController::loadFromStoryboard();
    controller->makeKeyAndOrderFront();
    QMainWindow *window = controller->window();
    ASSERT_TRUE(window->screen());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    window->close();
    delete controller.data();
}

} // namespace
