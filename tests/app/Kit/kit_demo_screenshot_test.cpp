// Builds a small window the way the screens use the kit (a toast, notification cards and an
// alert sheet over a course list) and keeps a picture of it as a test artifact.
#include "../ScreenshotCheck.h"
#include "Kit/AlertQueue.h"
#include "TestEnv.h"
#include "Kit/Buttons/ZebActionButton.h"
#include "Kit/ZebAssets.h"
#include "Kit/Buttons/ZebButtonCursorExtension.h"
#include "Kit/ZebColors.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebNotificationView.h"
#include "Kit/ZebNotificationViewController.h"
#include "Kit/ZebProgressView.h"
#include "Kit/ZebToastView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using ScreenshotCheck::visibleShare;

// Parses a colour string. Text that hexColor does not accept comes out as magenta, so a mistyped
// colour stands out in the picture instead of stopping the test.
QColor hex(const char *text)
{
    return hexColor(QString::fromLatin1(text)).value_or(Qt::magenta);
}

// Builds a text label without a parent; the layout that receives it hands it to the widget it lays
// out, which then deletes it. The size is in pixels rather than points, so the layout does not
// depend on the screen's DPI.
QLabel *label(const QString &text, int px, const QColor &color, bool bold = false)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    // QLabel draws plain text in the WindowText role, so changing that role in a copy of the
    // palette is enough to colour it.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A filled background for other widgets. It paints itself in paintEvent, and child widgets are
// drawn on top. With the default radius of 0 it is a plain rectangle, as for the side bar; the
// course cards pass 8.
class Panel : public QWidget
{
public:
    explicit Panel(const QColor &fill, int radius = 0)
        : m_fill(fill)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    int m_radius;
};

// Stacks a cover, a title row, a time row and a progress bar into one white card. The card has no
// parent until the grid takes it, and its inner widgets become its children through the layouts.
// The callers here pass 62, 0 and 100 as progress.
QWidget *courseCard(const QString &title, const QString &when, const QString &status, const QColor &statusColor,
                    double progress)
{
    auto *card = new Panel(Qt::white, 8);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 12);
    v->setSpacing(8);
    auto *cover = new QLabel;
    // Expanding keeps the picture's proportions and makes it at least 232 by 120, so one side may
    // be larger. setScaledContents below then fits the whole pixmap to the label, whatever width
    // the grid column gives it.
    cover->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("items")).scaled(232, 120, Qt::KeepAspectRatioByExpanding,
                                                                                 Qt::SmoothTransformation)));
    cover->setFixedHeight(120);
    cover->setScaledContents(true);
    v->addWidget(cover);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(label(title, 15, hex("#303033"), true));
    row->addStretch();
    row->addWidget(label(status, 12, statusColor));
    v->addLayout(row);
    auto *meta = new QHBoxLayout;
    meta->setContentsMargins(12, 0, 12, 0);
    auto *clock = new QLabel;
    clock->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-time"))));
    meta->addWidget(clock);
    meta->addWidget(label(when, 12, hex("#8A8D96")));
    meta->addStretch();
    v->addLayout(meta);
    auto *bar = new ZebProgressView;
    bar->setProgressColor(themeColor());
    bar->setFixedHeight(4);
    bar->setDoubleValue(progress);
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(12, 0, 12, 0);
    barRow->addWidget(bar);
    v->addLayout(barRow);
    return card;
}

// The screen derives from the notification controller, so posted cards land on top of the course
// list without further wiring. Its constructor lays out a fixed side bar on the left and a content
// column that takes the remaining width.
class DemoScreen : public ZebNotificationViewController
{
public:
    QWidget *liveButton = nullptr;

    DemoScreen()
    {
        setShowBigModeNotification(true);
        // A child widget does not fill its own background by default, so without this the Window
        // colour set below would not be painted.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, hex("#F2F4F8"));
        setPalette(pal);

        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);

        auto *side = new Panel(hex("#FFFFFF"));
        side->setFixedWidth(200);
        auto *sv = new QVBoxLayout(side);
        sv->setContentsMargins(20, 24, 20, 20);
        sv->setSpacing(14);
        auto *logoRow = new QHBoxLayout;
        auto *logo = new QLabel;
        logo->setPixmap(QPixmap::fromImage(assetImage(QStringLiteral("M-logo")).scaled(36, 36, Qt::KeepAspectRatio,
                                                                                     Qt::SmoothTransformation)));
        logoRow->addWidget(logo);
        logoRow->addWidget(label(QStringLiteral("星火课堂"), 16, hex("#303033"), true));
        logoRow->addStretch();
        sv->addLayout(logoRow);
        sv->addSpacing(10);
        const char *items[] = {"直播课", "录播课", "回放", "我的"};
        // The count must match the items array. Entry 0 is drawn bold in the theme colour as the
        // selected page, and its text matches the heading of the content column.
        for (int i = 0; i < 4; ++i) {
            auto *item = label(QString::fromUtf8(items[i]), 14, i == 0 ? themeColor() : hex("#606266"), i == 0);
            sv->addWidget(item);
        }
        sv->addStretch();
        sv->addWidget(label(QStringLiteral("版本 1.0.0"), 11, hex("#A0A4B0")));
        h->addWidget(side);

        auto *content = new QWidget;
        auto *cv = new QVBoxLayout(content);
        cv->setContentsMargins(28, 24, 28, 24);
        cv->setSpacing(18);
        auto *head = new QHBoxLayout;
        head->addWidget(label(QStringLiteral("直播课"), 22, hex("#303033"), true));
        head->addStretch();
        auto *create = new ZebActionButton;
        setTitle(create, QStringLiteral("创建直播课"), std::nullopt, QColor(Qt::white));
        create->setStyleSheet(QStringLiteral("QPushButton { background: #6F8EEB; border: none; border-radius: 4px;"
                                             " padding: 7px 16px; }"));
        head->addWidget(create);
        liveButton = create;
        cv->addLayout(head);

        auto *grid = new QGridLayout;
        grid->setSpacing(18);
        grid->addWidget(courseCard(QStringLiteral("高一数学：函数与导数"), QStringLiteral("今天 19:30"),
                                   QStringLiteral("进行中"), hex("#F56C6C"), 62), 0, 0);
        grid->addWidget(courseCard(QStringLiteral("英语口语晨读"), QStringLiteral("明天 07:00"),
                                   QStringLiteral("预告中"), themeColor(), 0), 0, 1);
        grid->addWidget(courseCard(QStringLiteral("物理实验专题"), QStringLiteral("12月20日 14:00"),
                                   QStringLiteral("已结束"), hex("#A0A4B0"), 100), 0, 2);
        cv->addLayout(grid);
        cv->addStretch();
        // Stretch 1 gives this column the width the fixed side bar leaves: 880 of the 1080 pixels
        // the test's window has.
        h->addWidget(content, 1);
    }
};

// The text drawn in black on white at 32 px with the application's font.
QImage rendered(const QString &text)
{
    // Both glyph images have this same size and format, which lets the test below compare them as
    // whole images. The format has no alpha, so just the colours count.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont f;
    f.setPixelSize(32);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

} // namespace

// Puts the toast, two cards and the alert up together, waits until they are there, stops the toast
// and then measures and photographs the result. The order matters: the cards need a visible
// screen, and the toast must stand still before anything is measured.
TEST(KitDemo, ToastCardAndAlertOverACourseList)
{
    ZebButtonCursorExtension::install();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("首页"));
    // The window takes ownership through setCentralWidget, so the screen goes away with the window
    // at the end of the test.
    auto *screen = new DemoScreen;
    window.setCentralWidget(screen);
    window.resize(1080, 620);
    window.show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->isVisible(); }));

    // Five seconds leave room for the wait below; a short toast could be gone before the cards and
    // the alert are up.
    showMessage(screen, QStringLiteral("课程创建成功"), true, 5);

    // A dismiss time of 0 keeps the card up, so neither card can time out before the picture is
    // taken.
    auto invite = std::make_shared<ZebNotificationInfo>(QStringLiteral("上台邀请"), QStringLiteral("王老师邀请你上台直播"), 0);
    invite->actions = {QStringLiteral("上台"), QStringLiteral("拒绝")};
    invite->post();
    auto done = std::make_shared<ZebNotificationInfo>(QStringLiteral("回放下载完成"),
                                                      QStringLiteral("《高一数学：函数与导数》已保存到下载文件夹"), 0);
    done->post();

    AlertQueue::shared().post(QStringLiteral("关闭窗口失败"), QStringLiteral("直播进行中，请先结束直播再关闭窗口。"),
                              assetImage(QStringLiteral("M-alert-logo")), {QStringLiteral("确定")},
                              AlertQueue::Style::Warning, &window);

    ASSERT_TRUE(TestEnv::waitFor([&] {
        return screen->nitificationViews().size() == 2 && screen->findChild<ZebToastView *>() &&
               AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible();
    }));
    // Freeze the toast where it rests.
    auto *toast = screen->findChild<ZebToastView *>();
    // 1000 ms lies after the quarter-second slide in and well before a five-second toast leaves.
    // Pausing first keeps the animation from moving on between the checks and the grab.
    toast->animation()->pause();
    toast->animation()->setCurrentTime(1000);
    QMessageBox *alert = AlertQueue::shared().currentAlert();
    alert->adjustSize();

    // What a person would notice: the toast covers its rectangle, each card shows its text,
    // and the side bar's Chinese title is drawn.
    EXPECT_GT(visibleShare(window, toast), 0.3);
    // The limit is far below the toast's 0.3 because the strokes of a text fill just a small part
    // of its label's rectangle.
    for (ZebNotificationView *card : screen->nitificationViews()) {
        EXPECT_GT(visibleShare(window, card->titleLabel()), 0.02) << qPrintable(card->titleLabel()->text());
        EXPECT_GT(visibleShare(window, card->textLabel()), 0.02) << qPrintable(card->textLabel()->text());
    }
    // The screen keeps no pointer to this label, so it is looked up by its text. The assertion
    // after the loop stops the test before a null label could be measured.
    QLabel *brand = nullptr;
    for (QLabel *l : screen->findChildren<QLabel *>()) {
        if (l->text() == QStringLiteral("星火课堂"))
            brand = l;
    }
    ASSERT_TRUE(brand);
    EXPECT_GT(visibleShare(window, brand), 0.02);

    // The window with its sheet: the sheet drawn over the window's upper middle, as the
    // window system would show it.
    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The alert is a window of its own and is missing from the window's grab, so it is grabbed
    // separately and painted in.
    const QImage sheet = alert->grab().toImage();
    {
        QPainter p(&shot);
        p.setRenderHint(QPainter::Antialiasing);
        // A grab is measured in device pixels, while the painter on shot works in logical ones. At
        // a ratio of 2, a sheet image of 840 by 400 is placed as 420 by 200, with its left edge at
        // (1080 - 420) / 2 = 330.
        const QSize s = sheet.size() / sheet.devicePixelRatio();
        const QRect r((window.width() - s.width()) / 2, 150, s.width(), s.height());
        // Twelve faint layers add up to a soft shadow, darkest near the sheet where they overlap.
        // The offset of 4 pushes it down: the largest layer reaches 8 points above the sheet and
        // 16 below.
        for (int i = 12; i > 0; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 5));
            p.drawRoundedRect(QRectF(r).adjusted(-i, -i + 4, i, i + 4), 8 + i, 8 + i);
        }
        p.drawImage(r, sheet);
        p.setPen(QColor(0, 0, 0, 40));
        p.setBrush(Qt::NoBrush);
        // Half a point outwards centres the one-point pen just outside the sheet, so the outline
        // does not cover its edge.
        p.drawRect(QRectF(r).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    const QString path = TestEnv::artifactsDir() + QStringLiteral("/kit_demo.png");
    ASSERT_TRUE(shot.save(path));
    // The image counts device pixels: at a ratio of 2, a window of 1080 by 620 gives 2160 by 1240.
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());

    // The queue is shared by the whole process and outlives this window, so the alert is answered
    // here to leave it idle for later tests.
    alert->buttons().first()->click();
    TestEnv::waitFor([&] { return AlertQueue::shared().currentAlert() == nullptr; });
}

// A Chinese glyph comes out as itself: drawn, and unlike the box of a character no font has.
TEST(KitDemo, ChineseTextIsDrawnWithARealGlyph)
{
    const QImage glyph = rendered(QStringLiteral("课"));
    // This is a private-use code point with no standard character behind it. It lies beyond 16
    // bits, so it is built from UCS-4 and becomes a surrogate pair in the string.
    const QImage missing = rendered(QString::fromUcs4(U"\U0010FFFD"));
    // Saved before the checks, so a failing run still leaves the picture to look at.
    ASSERT_TRUE(glyph.save(TestEnv::artifactsDir() + QStringLiteral("/chinese_glyph.png")));
    // Counts the pixels darker than middle grey. An empty image gives 0, but the outline of a
    // missing-character box could also pass 40, so the comparison with that box is needed as well.
    int dark = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x)
            dark += qGray(glyph.pixel(x, y)) < 128;
    }
    EXPECT_GT(dark, 40);
    EXPECT_NE(glyph, missing);
}
