// The player's loading overlay on a real X11 screen (tests/kit/x11-screen.sh): the picture is a
// native window of its own, which X stacks above every widget drawn in the player's window, so
// only the pixels the X server shows tell whether a person waiting for a slow source sees that
// it is loading.
#include "HttpFixtureThread.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebLoadingView.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Replays/Player/ZebPlayerViewController.h"
#include "Replays/Player/ZebPlayerWindowController.h"
#include "Replays/ReplayInfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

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
            if (std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green())
                    + std::abs(qBlue(p) - colour.blue())
                <= tolerance)
                ++near;
        }
    }
    return double(near) / (image.width() * image.height());
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

const QColor kPicture(0xFF, 0x00, 0xFF); // the clip's colour, found nowhere in the overlay

} // namespace

// A replay whose server stops sending a while into it, then goes on: while the wait lasts the
// screen shows the loading overlay where the picture stood still, and then the picture again.
TEST(PlayerLoadingOnScreen, AWaitForTheSourceShowsTheLoadingOverlayAboveThePicture)
{
    ORVALIS_SKIP_UNLESS(QGuiApplication::platformName() == QLatin1String("xcb"),
                        "an X11 screen with a window manager (tests/kit/x11-screen.sh)");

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
    // Some seconds play, then nothing more comes until the test says so.
    std::atomic<bool> goOn{false};
    http.run([&](HttpFixture &server) {
        HttpFixture::Response pauses(200, body, "video/mp4");
        pauses.chunkBytes = 16384;
        pauses.chunkIntervalMs = 10;
        pauses.sendNextWhen = [&goOn, third = body.size() / 3](qint64 sent) { return sent < third || goOn; };
        server.serve(QStringLiteral("/replay/magenta.mp4"), pauses);
    });

    std::unique_ptr<ZebPlayerWindowController> controller(ZebPlayerWindowController::loadFromStoryboard());
    auto *view = qobject_cast<ZebPlayerViewController *>(controller->contentViewController());
    ASSERT_TRUE(view);
    auto item = std::make_shared<ReplayInfo>();
    item->roomID = 0; // nothing to bill
    item->title = QStringLiteral("加载");
    item->replayUrl = http.url(QStringLiteral("/replay/magenta.mp4")).toString();
    view->setInfo(item);
    controller->makeKeyAndOrderFront();
    QWidget *window = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The picture is on the screen.
    const QRect bar = globalRect(view->bottomView());
    const QRect picture(globalRect(view).topLeft(), QSize(view->width(), bar.top() - globalRect(view).top()));
    const QRect middle(picture.center() - QPoint(10, 10), QSize(20, 20));
    ASSERT_TRUE(TestEnv::waitFor([&] { return shareNear(screenPixels(middle), kPicture) > 0.9; }, 60000))
        << "the clip's picture never showed";

    // The source stops: the overlay comes, and the screen shows it where it stands, its ring and
    // text in the theme's colour, not the picture.
    auto *loading = view->findChild<ZebLoadingView *>();
    ASSERT_TRUE(loading) << "the player has no loading overlay";
    ASSERT_TRUE(TestEnv::waitFor([&] { return loading->isVisible() || view->messageLabel()->isVisible(); }, 60000));
    ASSERT_TRUE(loading->isVisible()) << "no loading shown before " << qPrintable(view->messageLabel()->text());
    QImage shown;
    const bool seen = TestEnv::waitFor(
        [&] {
            if (!loading->isVisible())
                return false;
            shown = screenPixels(globalRect(loading));
            return shareNear(shown, kPicture) < 0.02 && shareNear(shown, themeColor()) > 0.01;
        },
        5000);
    QDir().mkpath(TestEnv::artifactsDir());
    screenPixels(globalRect(window)).save(TestEnv::artifactsDir() + QStringLiteral("/player-loading.png"));
    EXPECT_TRUE(seen) << "over the overlay the screen shows " << shareNear(shown, kPicture) * 100
                      << " % picture and " << shareNear(shown, themeColor()) * 100 << " % of the overlay's colour";
    EXPECT_TRUE(picture.contains(globalRect(loading))) << "the overlay is not over the picture";

    // The source goes on: the overlay goes, and the picture is on the screen again.
    goOn = true;
    EXPECT_TRUE(TestEnv::waitFor(
        [&] { return !loading->isVisible() && shareNear(screenPixels(middle), kPicture) > 0.9; }, 30000))
        << "after the wait the screen shows " << shareNear(screenPixels(middle), kPicture) * 100
        << " % picture, the overlay " << (loading->isVisible() ? "shown" : "hidden") << ", "
        << qPrintable(view->messageLabel()->text());
}
