#include "LiveWindowTestKit.h"
#include "../ChildPerScreen.h"

#include "Media/MediaAuthorization.h"
#include "Media/TestPatternCameraSource.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Media/ZebCameraCapture.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/ZebAudioListViewController.h"
#include "Materials/ZebPageSwitchViewController.h"
#include "Materials/ZebResourceSwitchViewController.h"
#include "Materials/ZebResourseAddViewController.h"
#include "Kit/Buttons/ZebSelectedToolButton.h"
#include "Live/ZebUserIconListView.h"
#include "Board/ZebWBToolDetailView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>

// The live window on screens of the sizes teachers have. Each size runs in a child process of
// this program whose offscreen platform has exactly one screen of that size.

namespace {

QRect globalRect(QWidget *widget) { return QRect(widget->mapToGlobal(QPoint()), widget->size()); }

class LiveWindowOnScreens : public LiveWindowTest
{
protected:
    // In the parent: runs the current test again in a child per screen size; false there.
    static bool inChildPerScreen() { return ChildPerScreen::inChild(); }
};

} // namespace

TEST_F(LiveWindowOnScreens, EveryWindowLiesInsideTheScreenAndNoneCoversTheBoard)
{
    if (!inChildPerScreen())
        return;

    QScreen *screenOfTest = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screenOfTest);
    const QRect available = screenOfTest->availableGeometry();
    ASSERT_EQ(ChildPerScreen::screenSize(),
              QStringLiteral("%1x%2").arg(available.width()).arg(available.height()));
    MediaAuthorization authorization;
    ZebCoursePublishViewController *screen = makeScreen();
    screen->whiteBoardView()->setCaptureFactory([&authorization] {
        return std::make_unique<ZebCameraCapture>(std::make_unique<TestPatternCameraSource>(), &authorization);
    });
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // The discussion window opens as the live session opens it when the window shows.
    screen->toggleBarrageWindow();
    QWidget *discussion = screen->barrageWindow();
    ASSERT_TRUE(discussion);
    ASSERT_TRUE(TestEnv::waitFor([&] { return discussion->isVisible(); }));
    // Both windows find their places on the screen, side by side.
    EXPECT_TRUE(TestEnv::waitFor([&] {
        return available.contains(window->frameGeometry()) && available.contains(discussion->frameGeometry())
               && !discussion->frameGeometry().intersects(globalRect(screen->whiteBoardView()));
    }));

    const QRect board = globalRect(screen->whiteBoardView());
    EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_TRUE(available.contains(discussion->frameGeometry()));
    EXPECT_FALSE(discussion->frameGeometry().intersects(board));
    EXPECT_FALSE(discussion->frameGeometry().intersects(globalRect(screen->userIconListView())));
    // Nothing of the bars is cut: the clock shows all its digits.
    screen->videoDurationLabel()->setText(QStringLiteral("00:00:08"));
    EXPECT_TRUE(TestEnv::waitFor([&] {
        return screen->videoDurationLabel()->width()
               >= screen->videoDurationLabel()->fontMetrics().horizontalAdvance(QStringLiteral("00:00:08"));
    })) << screen->videoDurationLabel()->width();
    for (QWidget *part : {screen->toolsView(), screen->networkStatusBgView(), screen->resourceControlBgView(),
                          screen->pageControlBgView(), screen->videoControlBgView(), screen->courseControlBgView(),
                          screen->peopleOnlieBgView()}) {
        if (part->isVisible()) {
            EXPECT_TRUE(globalRect(screen).contains(globalRect(part))) << part->objectName().toStdString();
            // Laid out at no less than it needs: no text runs into the next button.
            EXPECT_GE(part->width(), part->minimumSizeHint().width())
                << part->objectName().toStdString() << " " << part->width() << " < " << part->minimumSizeHint().width();
        }
    }

    // The whole screen as a teacher sees it, for the record: a PDF material with a note on
    // it and the camera column open.
    {
        auto pdf = std::make_shared<ZebWhiteBoardResource>();
        pdf->setFileID(77);
        pdf->setWBID(7077);
        pdf->setFileUrl(QStringLiteral("https://files.example/course/浮力.pdf"));
        pdf->setTitle(QStringLiteral("浮力"));
        pdf->setWidth(1280);
        pdf->setHeight(720);
        pdf->setTotalPage(3);
        showFirstPage(screen, pdf);
        ZebWhiteBoardView *board = screen->whiteBoardView();
        TestEnv::waitFor([&] { return ZWBToolManager::sharedManager().wbSize() == QSizeF(board->whiteBoardView()->size()); });
        ZWBToolManager::sharedManager().setTool(ZebWhiteBoardTool::pencil);
        ZWBToolManager::sharedManager().setLineColor(QStringLiteral("#1F5FD6FF"));
        const QSizeF area = board->whiteBoardView()->size();
        board->externalMouseDown(QPointF(area.width() * 0.2, area.height() * 0.6));
        board->externalMouseDragged(QPointF(area.width() * 0.35, area.height() * 0.4));
        board->externalMouseUp(QPointF(area.width() * 0.5, area.height() * 0.55));
        QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return board->cameraCapture() && !board->cameraCapture()->cgImage().isNull() && screen->toolCameraButton()->isEnabled()
                   && board->cameraColumnShown();
        }));
        // The board makes room for the column on a later turn.
        ASSERT_TRUE(LiveTestKit::queuedCallsRan());
        EXPECT_FALSE(discussion->frameGeometry().intersects(globalRect(board)));
        QImage desktop(available.size(), QImage::Format_RGB32);
        desktop.fill(QColor(0x2E, 0x34, 0x40));
        QPainter painter(&desktop);
        painter.drawImage(window->geometry().topLeft() - available.topLeft(), window->grab().toImage());
        painter.drawImage(discussion->geometry().topLeft() - available.topLeft(), discussion->grab().toImage());
        painter.end();
        // The wide screen's picture is the live window's own; the small one carries its size.
        const QString name = available.width() >= 1920
            ? QStringLiteral("live_window.png")
            : QStringLiteral("live_window_%1x%2.png").arg(available.width()).arg(available.height());
        desktop.save(QDir(TestEnv::artifactsDir()).filePath(name));
        QTest::mouseClick(screen->toolCameraButton(), Qt::LeftButton, {}, screen->toolCameraButton()->rect().center());
        ASSERT_TRUE(TestEnv::waitFor([&] { return !board->cameraColumnShown() && screen->toolCameraButton()->isEnabled(); }));
    }

    // The popovers and the sheet open at their buttons, inside the screen and the window.
    const auto press = [](QWidget *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); };
    press(screen->resourceSwitchTitleButton());
    ZebResourceSwitchViewController *resources = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        resources = screen->findChild<ZebResourceSwitchViewController *>();
        return resources && resources->isVisible();
    }));
    EXPECT_TRUE(available.contains(resources->frameGeometry()));
    EXPECT_TRUE(window->frameGeometry().contains(resources->frameGeometry()));
    EXPECT_GT(resources->geometry().top(), globalRect(screen->resourceSwitchTitleButton()).bottom());
    resources->close();

    press(screen->pageControlButton());
    ZebPageSwitchViewController *pages = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        pages = screen->findChild<ZebPageSwitchViewController *>();
        return pages && pages->isVisible();
    }));
    EXPECT_TRUE(available.contains(pages->frameGeometry()));
    pages->close();

    press(screen->audioDeviceButton());
    ZebAudioListViewController *microphones = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        microphones = screen->findChild<ZebAudioListViewController *>();
        return microphones && microphones->isVisible();
    }));
    EXPECT_TRUE(available.contains(microphones->frameGeometry()))
        << microphones->frameGeometry().x() << "," << microphones->frameGeometry().y();
    microphones->close();

    press(screen->toolPencilButton());
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->toolDetailView()->isVisible(); }));
    EXPECT_TRUE(globalRect(screen).contains(globalRect(screen->toolDetailView())));

    press(screen->resourceAddButton());
    ZebResourseAddViewController *sheet = nullptr;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<ZebResourseAddViewController *>(w); s && s->isVisible())
                sheet = s;
        return sheet != nullptr;
    }));
    EXPECT_TRUE(available.contains(sheet->frameGeometry()));
    // Over the live window, as a sheet is.
    EXPECT_TRUE(window->frameGeometry().contains(sheet->frameGeometry().center()));
    sheet->close();
}

// A teacher who maximised the live window and then opens the discussion window still sees the
// whole board; the material's name in the bar shows whole characters only.
TEST_F(LiveWindowOnScreens, TheDiscussionWindowBesideAMaximisedWindowAndTheMaterialNameUncut)
{
    if (!inChildPerScreen())
        return;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ZebCoursePublishViewController *screen = makeScreen();
    window->showMaximized();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return window->isMaximized() && window->frameGeometry().width() == available.width(); }));
    // The title's limit for this screen, as fitting the window to the screen sets it.
    screen->setResourceTitleMaxWidth(
        ZebCoursePublishViewController::windowFit(available.width(), window->minimumSize(), true).titleMaxWidth);

    auto pdf = std::make_shared<ZebWhiteBoardResource>();
    pdf->setFileID(78);
    pdf->setWBID(7078);
    pdf->setFileUrl(QStringLiteral("https://files.example/course/review.pdf"));
    pdf->setTitle(QStringLiteral("复习讲义：函数与导数（第三章）"));
    pdf->setWidth(1280);
    pdf->setHeight(720);
    pdf->setTotalPage(2);
    showFirstPage(screen, pdf);
    QLabel *title = screen->resourceTitleLabel();
    // The name, whole or cut at a whole character, fits its label, and the label its bar, once
    // the bar is laid out.
    EXPECT_TRUE(TestEnv::waitFor([&] {
        const QString shown = title->text();
        return (shown == pdf->title() || (shown.endsWith(QChar(0x2026)) && pdf->title().startsWith(shown.chopped(1))))
               && title->fontMetrics().horizontalAdvance(shown) <= title->width()
               && screen->resourceSwitchTitleButton()->rect().contains(title->geometry())
               && globalRect(screen->resourceControlBgView()).contains(globalRect(screen->resourceSwitchTitleButton()));
    })) << title->text().toStdString() << " in " << title->width();
    EXPECT_TRUE(screen->resourceSwitchTitleButton()->rect().contains(title->geometry()));
    EXPECT_TRUE(globalRect(screen->resourceControlBgView()).contains(globalRect(screen->resourceSwitchTitleButton())));

    ASSERT_TRUE(window->isMaximized());
    screen->toggleBarrageWindow();
    QWidget *discussion = screen->barrageWindow();
    ASSERT_TRUE(discussion);
    ASSERT_TRUE(TestEnv::waitFor([&] { return discussion->isVisible() && !window->isMaximized(); }));
    EXPECT_TRUE(TestEnv::waitFor([&] {
        return available.contains(window->frameGeometry()) && available.contains(discussion->frameGeometry())
               && !discussion->frameGeometry().intersects(globalRect(screen->whiteBoardView()));
    }));
    const QRect board = globalRect(screen->whiteBoardView());
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    EXPECT_TRUE(available.contains(discussion->frameGeometry()));
    EXPECT_FALSE(discussion->frameGeometry().intersects(board))
        << board.x() << "+" << board.width() << " / " << discussion->frameGeometry().x();
}

// The first live window goes on screen beside the place where its discussion window opens,
// which the session opens once the live window has appeared: placed beside it only then, the
// window manager may leave it where it was mapped, under the discussion window.
TEST_F(LiveWindowOnScreens, TheFirstLiveWindowGoesOnScreenBesideItsDiscussionWindow)
{
    if (!inChildPerScreen())
        return;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ZebCoursePublishViewController *screen = makeFirstLiveScreen();
    // Where the window is as it is handed to the window system: its own show event comes after
    // its content's, right before.
    struct FirstShow : QObject {
        std::optional<QRect> mapped;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && !mapped)
                mapped = static_cast<QWidget *>(watched)->frameGeometry();
            return false;
        }
    } firstShow;
    window->installEventFilter(&firstShow);
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->barrageWindow() && screen->barrageWindow()->isVisible(); }));
    ASSERT_TRUE(firstShow.mapped);
    const QRect mapped = *firstShow.mapped;
    const QRect discussion = screen->barrageWindow()->frameGeometry();
    EXPECT_TRUE(available.contains(mapped));
    EXPECT_FALSE(mapped.intersects(discussion))
        << "mapped at " << mapped.x() << "," << mapped.y() << " " << mapped.width() << "x" << mapped.height()
        << ", the discussion window at " << discussion.x() << "," << discussion.y();
    EXPECT_FALSE(window->frameGeometry().intersects(discussion));
}
