// The player's volume pop-up on a real X11 screen (tests/kit/x11-screen.sh): the picture is a
// native window of its own, which X stacks above every widget drawn in the player's window, so
// only what the X server shows and delivers tells whether the pop-up can be seen and used. The
// pointer is moved and pressed through the X server (warps and XTest), and the pixels are read
// back from the screen.
#include "HttpFixtureThread.h"
#include "Media/BackgroundMediaPlayer.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Replays/Player/QtMediaPlayback.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/Player/ZebProgressSlider.h"
#include "Replays/ReplayInfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The real player, which also notes every volume it is handed.
class VolumeNotingPlayback final : public MediaPlayback
{
public:
    explicit VolumeNotingPlayback(QObject *parent)
        : MediaPlayback(parent)
        , m_inner(new QtMediaPlayback(this))
    {
        connect(m_inner, &MediaPlayback::playingChanged, this, &MediaPlayback::playingChanged);
        connect(m_inner, &MediaPlayback::durationChanged, this, &MediaPlayback::durationChanged);
        connect(m_inner, &MediaPlayback::errorOccurred, this, &MediaPlayback::errorOccurred);
        connect(m_inner, &MediaPlayback::networkStalled, this, &MediaPlayback::networkStalled);
    }
    void setVideoOutput(QWidget *output) override { m_inner->setVideoOutput(output); }
    void setSource(const QUrl &url) override { m_inner->setSource(url); }
    void play() override { m_inner->play(); }
    void pause() override { m_inner->pause(); }
    bool isPlaying() const override { return m_inner->isPlaying(); }
    void setPosition(qint64 ms) override { m_inner->setPosition(ms); }
    qint64 position() const override { return m_inner->position(); }
    qint64 duration() const override { return m_inner->duration(); }
    void setVolume(float volume) override
    {
        volumes << volume;
        m_inner->setVolume(volume);
    }
    qint64 framesShown() const { return m_inner->player()->framesShown(); }

    QList<float> volumes;

private:
    QtMediaPlayback *m_inner;
};

// Pointer moves and presses through the X server, as a person's mouse makes them.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool movePointer(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// What the screen shows inside `rect` (global coordinates).
QImage screenPixels(const QRect &rect)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of `image`'s pixels within `tolerance` of `colour` (sum of the channel differences).
double shareNear(const QImage &image, const QColor &colour, int tolerance = 60)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                    std::abs(qBlue(p) - colour.blue()) <=
                tolerance)
                ++near;
        }
    }
    return double(near) / (image.width() * image.height());
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

const QColor kPicture(0xFF, 0x00, 0xFF); // the clip's colour, found nowhere in the player's controls

} // namespace

TEST(PlayerVolumeOnScreen, ThePopUpShowsAboveThePictureAndItsSliderSetsTheVolume)
{
    ORVALIS_SKIP_UNLESS(QGuiApplication::platformName() == QLatin1String("xcb"),
                        "an X11 screen with a window manager (tests/kit/x11-screen.sh)");

    // Twenty seconds of a plain magenta picture, served over HTTP.
    QString error;
    const QString clip = TestEnv::dataDir() + QStringLiteral("/magenta.mp4");
    ASSERT_TRUE(makeTestClip(20, {QStringLiteral("-movflags"), QStringLiteral("+faststart"), clip}, &error,
                             QStringLiteral("color=c=0xFF00FF")))
        << qPrintable(error);
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    HttpFixtureThread http;
    ASSERT_TRUE(http.isListening());
    http.run([&](HttpFixture &server) {
        server.serve(QStringLiteral("/replay/magenta.mp4"), HttpFixture::Response(200, body, "video/mp4"));
    });

    QPointer<VolumeNotingPlayback> playback;
    ZebPlayerViewController::setPlaybackFactory([&playback](QObject *parent) {
        playback = new VolumeNotingPlayback(parent);
        return playback.data();
    });
    std::unique_ptr<ZebPlayerWindowController> controller(ZebPlayerWindowController::loadFromStoryboard());
    auto cleanup = qScopeGuard([&] {
        controller.reset();
        ZebPlayerViewController::setPlaybackFactory({});
    });
    auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
    ASSERT_TRUE(view);
    auto item = std::make_shared<ReplayInfo>();
    item->roomID = 0; // nothing to bill
    item->title = QStringLiteral("音量");
    item->replayUrl = http.url(QStringLiteral("/replay/magenta.mp4")).toString();
    view->setInfo(item);
    // The pointer starts away from the window, as a person's would.
    ASSERT_TRUE(movePointer(QPoint(2, 2)));
    controller->makeKeyAndOrderFront();
    QWidget *window = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The picture is on the screen: the middle of the video area shows the clip's colour.
    QPushButton *button = view->volumeButton();
    const QRect bar = globalRect(view->bottomView());
    const QRect picture(globalRect(view).topLeft(), QSize(view->width(), bar.top() - globalRect(view).top()));
    const QRect middle(picture.center() - QPoint(10, 10), QSize(20, 20));
    ASSERT_TRUE(TestEnv::waitFor([&] { return shareNear(screenPixels(middle), kPicture) > 0.9; }, 60000))
        << "the clip's picture never showed";
    ASSERT_TRUE(playback);
    const int handedBefore = int(playback->volumes.size());
    const float volumeBefore = view->volume();

    // Hovering the volume button opens the pop-up over the picture, fully visible.
    QWidget *popup = view->volumeContainer();
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(TestEnv::waitFor([&] { return popup->isVisible(); })) << "hovering the button opened nothing";
    // A few frames of the picture, which would paint over a pop-up beneath it.
    const qint64 framesBefore = playback->framesShown();
    ASSERT_TRUE(TestEnv::waitFor([&] { return playback && playback->framesShown() >= framesBefore + 3; }))
        << "the picture stopped";
    const QRect shown = globalRect(popup);
    EXPECT_LE(shown.bottom(), globalRect(button).top()) << "the pop-up stands above the button";
    EXPECT_GT(shown.intersected(picture).height(), shown.height() / 2) << "the pop-up reaches into the picture";
    EXPECT_TRUE(window->screen()->availableGeometry().contains(shown));
    const QImage pixels = screenPixels(shown);
    QDir().mkpath(TestEnv::artifactsDir());
    screenPixels(globalRect(window).adjusted(-40, -40, 40, 40))
        .save(TestEnv::artifactsDir() + QStringLiteral("/player-volume-popup.png"));
    EXPECT_LT(shareNear(pixels, kPicture), 0.02) << "the picture shows where the pop-up must be";
    EXPECT_GT(shareNear(pixels, Qt::white, 30), 0.5) << "the pop-up's white face is not on the screen";

    // Dragging its thumb down through the X server turns the volume down.
    ZebProgressSlider *slider = view->volumeSlider();
    const QRect track = globalRect(slider);
    const QPoint top(track.center().x(), track.top() + 4);
    const QPoint low(track.center().x(), track.top() + track.height() * 3 / 4);
    ASSERT_TRUE(movePointer(top));
    QTest::qWait(100);
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTest::qWait(50);
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(movePointer(top + (low - top) * step / 5));
        QTest::qWait(30);
    }
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return view->volume() < 0.5f; }))
        << "the drag left the volume at " << view->volume() << " (it was " << volumeBefore << ")";
    EXPECT_GT(view->volume(), 0.0f);
    ASSERT_TRUE(playback);
    ASSERT_GT(playback->volumes.size(), handedBefore) << "the player was never handed the new volume";
    EXPECT_FLOAT_EQ(playback->volumes.last(), view->volume());
    EXPECT_TRUE(popup->isVisible()) << "the pop-up stays open while the pointer is on it";

    // Leaving the pop-up for the picture closes it.
    ASSERT_TRUE(movePointer(picture.topLeft() + QPoint(20, 20)));
    EXPECT_TRUE(TestEnv::waitFor([&] { return !popup->isVisible(); }));
}
