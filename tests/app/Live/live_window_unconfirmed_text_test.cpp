#include "LiveWindowTestKit.h"
#include "../ChildPerScreen.h"
#include "../ScreenshotCheck.h"

#include "Kit/ZebVectorImageView.h"
#include "Live/ZebLiveStatPanel.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QScreen>

#include <algorithm>
#include <cmath>

// A pause or stop of the teacher's that the service has not confirmed yet is said on the live
// window where the teacher can read it: beside the statistics sheet that opens centred over the
// window after a stop, not under it, and in a colour that stands out from what lies behind it
// whatever the page on the board.

namespace {

QRect globalRect(const QWidget *widget) { return QRect(widget->mapToGlobal(QPoint()), widget->size()); }

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text as it was drawn, read from the pixels of its rectangle: the colour most of them have
// is what lies behind the text; the one that stands out most from it is the text where a glyph
// covers a whole pixel (its edges are blended with what lies behind).
struct Drawn {
    QColor background;
    QColor text;
    int textPixels = 0; // pixels that differ visibly from what lies behind
    double contrast() const { return ::contrast(background, text); }
};

Drawn drawnIn(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    Drawn drawn;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            drawn.background = QColor::fromRgb(it.key());
        }
    }
    drawn.text = drawn.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double against = contrast(drawn.background, QColor::fromRgb(it.key()));
        if (against > 1.2)
            drawn.textPixels += it.value();
        if (against > drawn.contrast())
            drawn.text = QColor::fromRgb(it.key());
    }
    return drawn;
}

QString describe(const Drawn &drawn)
{
    return QStringLiteral("%1 on %2, %3:1 (%4 text pixels)")
        .arg(drawn.text.name(), drawn.background.name())
        .arg(drawn.contrast(), 0, 'f', 2)
        .arg(drawn.textPixels);
}

// The label of `window` itself (not of a sheet over it) that shows `text`, while one does.
QLabel *labelShowing(QWidget *window, const QString &text)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->window() == window && label->isVisible() && label->text().contains(text))
            return label;
    }
    return nullptr;
}

} // namespace

class LiveWindowUnconfirmedText : public LiveWindowTest
{
};

TEST_F(LiveWindowUnconfirmedText, ReadableBesideTheStatisticsSheetOnAnyPage)
{
    if (!ChildPerScreen::inChild())
        return;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(ChildPerScreen::screenSize(), QStringLiteral("%1x%2").arg(available.width()).arg(available.height()));

    ZebCoursePublishViewController *screen = makeScreen();
    window->show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate->calls.contains(QStringLiteral("viewDidAppear")); }));
    // The window, its frame included, takes the whole screen, as a teacher on a small screen
    // has it.
    window->setMinimumSize(0, 0);
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    window->setGeometry(available.marginsRemoved(frame));
    ASSERT_TRUE(TestEnv::waitFor([&] { return window->frameGeometry() == available && screen->size() == window->size(); }))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();

    const QString reconnecting = QStringLiteral("网络不稳定，努力重连中...");
    struct Row {
        const char *name;
        QString unconfirmed;
        std::optional<QString> banner;
        LiveViewState::Card card;
        QColor page;
    };
    const QList<Row> rows{
        {"a stop, on a white page", QStringLiteral("停止直播尚未确认，正在重试..."), std::nullopt, LiveViewState::Card::none,
         QColor(0xFF, 0xFF, 0xFF)},
        {"a pause under the pause card, on a light-blue page", QStringLiteral("暂停直播尚未确认，正在重试..."), std::nullopt,
         LiveViewState::Card::pause, QColor(0xB8, 0xCB, 0xF5)},
        {"a stop while reconnecting, on a light-blue page", QStringLiteral("停止直播尚未确认，正在重试..."), reconnecting,
         LiveViewState::Card::none, QColor(0xB8, 0xCB, 0xF5)},
        {"a close waiting for the service while reconnecting, on a dark page",
         QStringLiteral("正在确认直播状态，确认后关闭窗口..."), reconnecting, LiveViewState::Card::none, QColor(0x2A, 0x33, 0x40)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage page(64, 36, QImage::Format_RGB32);
        page.fill(row.page);
        screen->whiteBoardView()->backgourdImageView()->setImage(page);
        LiveViewState view;
        view.unconfirmed = row.unconfirmed;
        view.banner = row.banner;
        view.card = row.card;
        if (row.card == LiveViewState::Card::pause)
            view.pauseTime = QStringLiteral("暂停剩余 29:58");
        screen->render(view);

        // The statistics sheet after the stop, made and opened as the live session does.
        QPointer<ZebLiveStatPanel> sheet = ZebLiveStatPanel::make(course, window.get());
        sheet->setUnconfirmed(row.unconfirmed);
        sheet->open();
        QLabel *words = nullptr;
        ASSERT_TRUE(TestEnv::waitFor([&] {
            words = labelShowing(window.get(), row.unconfirmed);
            return sheet->isVisible() && words && (!row.banner || labelShowing(window.get(), *row.banner));
        })) << "shown: " << (words ? qPrintable(words->text()) : "nothing");
        // Laid out and painted as the window shows it now.
        ASSERT_TRUE(LiveTestKit::queuedCallsRan());

        const QRect wordsOnScreen = globalRect(words);
        const QRect sheetOnScreen = sheet->frameGeometry();
        EXPECT_FALSE(wordsOnScreen.intersects(sheetOnScreen))
            << "the words at " << wordsOnScreen.x() << "," << wordsOnScreen.y() << " " << wordsOnScreen.width() << "x"
            << wordsOnScreen.height() << " lie under the sheet at " << sheetOnScreen.x() << "," << sheetOnScreen.y() << " "
            << sheetOnScreen.width() << "x" << sheetOnScreen.height();
        EXPECT_TRUE(globalRect(screen).contains(wordsOnScreen));
        EXPECT_TRUE(available.contains(wordsOnScreen));
        // Nothing of the window lies over them: all of their rectangle is drawn by them.
        EXPECT_GE(ScreenshotCheck::visibleShare(*window, words), 0.9);

        const Drawn onWindow = drawnIn(window->grab(QRect(words->mapTo(window.get(), QPoint()), words->size())).toImage());
        EXPECT_GE(onWindow.textPixels, 20) << qPrintable(describe(onWindow));
        EXPECT_GE(onWindow.contrast(), 4.5) << qPrintable(describe(onWindow));

        // The sheet's own copy of the words, on the sheet's white.
        ASSERT_TRUE(sheet->unconfirmedLabel->isVisible());
        const Drawn onSheet = drawnIn(sheet->grab(sheet->unconfirmedLabel->geometry()).toImage());
        EXPECT_GE(onSheet.textPixels, 20) << qPrintable(describe(onSheet));
        EXPECT_GE(onSheet.contrast(), 4.5) << qPrintable(describe(onSheet));

        sheet->close();
        ASSERT_TRUE(TestEnv::waitFor([&] { return !sheet; }));
    }
}
