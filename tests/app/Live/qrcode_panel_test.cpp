/*
 * These tests drive the share sheet with its QR code: opening it, loading and caching the picture,
 * refreshing after a failure, and copying the link. A test chooses the service's answer with
 * answerWith(), opens a panel for a course, then polls the panel's widgets, because the picture
 * and the toasts arrive later through the event loop. The connection, the signed-in user, the
 * panel timings, the sheet opener and the clipboard are all process-wide, so the fixture sets what
 * a test needs and puts it back afterwards.
 */
#include "../../ZebNetwork/WebSocketTestKit.h"
#include "../ScreenshotCheck.h"
#include "Shell/Clipboard.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Shell/ZebCourseSheets.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebProgressIndicator.h"
#include "Live/ZebQrcodePanel.h"
#include "Kit/ZebToastView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kQr = QStringLiteral("Course.Get.Qr");

// A QR-like picture: a checker of 10-pixel modules on white.
QImage qrPicture()
{
    QImage image(150, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Black needs an even sum of module indexes and a place inside the 10-pixel white border. (15,
    // 15) has 1 + 1 = 2 and is black; (5, 5) has 0 but lies in the border and stays white.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x)
            if ((x / 10 + y / 10) % 2 == 0 && x >= 10 && y >= 10 && x < 140 && y < 140)
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// PNG is lossless, so a test can compare exact pixel colours after the round trip through the
// service.
QString qrBase64()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    qrPicture().save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A clipboard that loses what it is given.
class LosingClipboard final : public Clipboard
{
public:
    // Reports the failure through its return value, which is what the copy button has to notice.
    bool setText(const QString &) override { return false; }
    QString text() const override { return QString(); }
};

class QrcodePanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        // Without a signed-in user showQrcodePanel returns null and no test would get a sheet.
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = QStringLiteral("501");
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        ZebQrcodePanel::Timings t;
        // The refresh button appears only after this delay, so a short one keeps the failure test
        // quick.
        t.refreshButtonDelayMs = 50;
        ZebQrcodePanel::setTimings(t);
        window.resize(900, 600);
        window.show();
    }
    void TearDown() override
    {
        // Sheets are top-level windows, so they are looked up through the application. The list is
        // a copy, which lets the loop delete panels while walking it.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ZebQrcodePanel *>(w))
                delete w;
        ZebQrcodePanel::setTimings({});
        // Takes out the opener that installOpener() registered in the first test.
        ZebCourseSheets::openers().share = {};
        Clipboard::setShared(nullptr);
        ZNWebSocketMgr::standard().close();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    // Replaces the handler, so a test can change the answer between two loads of the same panel.
    // The data is captured by value because the handler runs after this call has returned.
    void answerWith(const QJsonValue &data)
    {
        service.setHandler(kQr, [data](const FakeCourseService::Request &) {
            FakeCourseService::Answer a;
            a.data = data; // "v": {"ret": 0, "data": ...}
            return std::optional<FakeCourseService::Answer>(a);
        });
    }

    // Each test its own room, so that the image cache of one does not answer another.
    static ZebCourseModelPtr course(qint64 roomID, const QString &title = QString())
    {
        auto c = std::make_shared<ZebCourseModel>();
        c->roomID = roomID;
        c->title = title;
        return c;
    }

    // Lists the texts of either the success or the failure toasts. The search covers all
    // descendants, so asking the window also finds toasts on a sheet that is its child.
    static QStringList toasts(QWidget *container, bool success)
    {
        QStringList texts;
        for (ZebToastView *toast : container->findChildren<ZebToastView *>())
            if (toast->success() == success)
                texts << toast->textLabel()->text();
        return texts;
    }

    // Tests shownImage() first, so that no pixel is read from an empty pixmap. The pixel check
    // expects the picture at its own size: at double size, (15, 15) would fall on (7, 7) of the
    // source, which is white border.
    static bool shows(ZebQrcodePanel *panel)
    {
        return panel->shownImage() && panel->imageView()->pixmap().toImage().pixel(15, 15) == qRgb(0, 0, 0);
    }

    FakeCourseService service;
    QWidget window;
};

} // namespace

TEST_F(QrcodePanel, ShowsTheServedCodeKeepsItAndTheNextSheetShowsItAtOnce)
{
    answerWith(qrBase64());
    // Registers the panel as the share sheet, so the call through ZebCourseSheets below ends up
    // here; the other tests open the panel directly.
    ZebQrcodePanel::installOpener();
    // The tags in the title must appear as typed, which is why the label's text format is checked
    // as well as its text.
    const ZebCourseModelPtr c = course(811, QStringLiteral("<b>代数</b> 第一课"));
    // The first flag selects the "now live" instruction text, the second the application-modal
    // form; both other values are tried further down.
    ZebCourseSheets::showQrcodePanel(&window, c, true, false);
    ZebQrcodePanel *panel = window.findChild<ZebQrcodePanel *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->closeButton()->isVisible());
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("《<b>代数</b> 第一课》"));
    EXPECT_EQ(panel->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->instructLabel()->text(), QStringLiteral("课程正在直播中，可通过微信或网页观看"));
    EXPECT_EQ(panel->urlTextField()->text(), courseShareLink(*c).value());
    // Checked before the first wait, while the answer has not yet been handled.
    EXPECT_TRUE(panel->indicator()->isAnimating());

    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(panel); }));
    EXPECT_FALSE(panel->indicator()->isVisible());
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    ASSERT_TRUE(cachedShareQRCode(*c).has_value());
    EXPECT_EQ(cachedShareQRCode(*c)->pixel(15, 15), qRgb(0, 0, 0));
    // value(0) gives a default request when the list is empty, so a missing request fails the
    // check below instead of crashing.
    const auto request = service.requests(kQr).value(0).envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QStringLiteral("page/intro/index?roomID=811"));

    // What a person sees: the code takes a real part of the sheet.
    EXPECT_GT(ScreenshotCheck::visibleShare(*panel, panel->imageView()), 0.25);
    // QPixmap::save does not create directories, so the path has to exist first.
    QDir().mkpath(TestEnv::artifactsDir());
    panel->grab().save(TestEnv::artifactsDir() + QStringLiteral("/share_sheet.png"));

    // Escape ends the sheet as the close button does.
    QPointer<ZebQrcodePanel> first(panel);
    // The QPointer turns null only when the panel is deleted, so the wait shows that the sheet is
    // destroyed and not merely hidden.
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !first; }));

    // From the cache: at once, without a spinner or a request; no title gives the placeholder.
    ZebQrcodePanel *second = ZebQrcodePanel::showQrcodePanel(&window, course(811), false, false);
    ASSERT_TRUE(second);
    // There is no wait before this, so the picture must already be in place when showQrcodePanel
    // returns. course(811) is a new object, so the cache goes by the room and not by the course
    // instance.
    EXPECT_TRUE(shows(second));
    EXPECT_FALSE(second->indicator()->isAnimating());
    EXPECT_EQ(second->titleLabel()->text(), QStringLiteral("《课程名》"));
    EXPECT_EQ(second->instructLabel()->text(), QStringLiteral("使用微信扫码，分享给微信好友"));
    second->closeButton()->click();
    // Leaves 50 ms for a stray request to arrive; the one counted is from the first sheet.
    TestEnv::waitFor([] { return false; }, 50);
    EXPECT_EQ(service.requestCount(kQr), 1);

    // The modal form keeps its close button hidden and still ends with Escape.
    QPointer<ZebQrcodePanel> modal = ZebQrcodePanel::showQrcodePanel(&window, course(811), false, true);
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(modal->closeButton()->isVisible());
    QTest::keyClick(modal, Qt::Key_Escape);
    EXPECT_TRUE(TestEnv::waitFor([&] { return !modal; }));

    // Signed out: no sheet.
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    EXPECT_EQ(ZebQrcodePanel::showQrcodePanel(&window, course(811), false, false), nullptr);
}

TEST_F(QrcodePanel, AFailedLoadOffersARefreshThatDoesNotFillTheCache)
{
    answerWith(QString()); // no picture text
    const ZebCourseModelPtr c = course(812);
    ZebQrcodePanel *panel = ZebQrcodePanel::showQrcodePanel(&window, c, false, false);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->refreshButton()->isVisible(); }));
    EXPECT_FALSE(panel->indicator()->isVisible());
    EXPECT_FALSE(panel->shownImage());
    // The bad answer is reported on the window that asked, the failed load on the sheet.
    EXPECT_TRUE(TestEnv::waitFor([&] { return toasts(panel, false).contains(ZebQrcodePanel::kLoadFailed); }));
    EXPECT_TRUE(TestEnv::waitFor([&] { return toasts(&window, false).contains(QStringLiteral("获取小程序码错误")); }));

    // A refresh that fails again brings the button back.
    answerWith(QStringLiteral("@@@ not base64"));
    // The first answer had no text, this one has text that is no picture, so both kinds of failure
    // must lead back to the button.
    panel->refreshButton()->click();
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    EXPECT_TRUE(panel->indicator()->isAnimating());
    // Waiting for the second request first makes sure the click really started a new load before
    // the button's return is judged.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kQr) == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return panel->refreshButton()->isVisible(); }));
    EXPECT_FALSE(panel->indicator()->isVisible());

    // A refresh that works shows the code but leaves the cache as it was.
    answerWith(qrBase64());
    panel->refreshButton()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return shows(panel); }));
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    EXPECT_FALSE(panel->indicator()->isVisible());
    EXPECT_FALSE(cachedShareQRCode(*c).has_value());
}

TEST_F(QrcodePanel, CopyPutsTheLinkOnTheClipboardOrSaysItFailed)
{
    answerWith(qrBase64());
    auto share = course(813);
    share->shareUrl = QStringLiteral("https://web.example/share/813");
    const struct {
        const char *name;
        std::shared_ptr<Clipboard> clipboard;
        bool copied;
    } cases[] = {
        {"the desktop's clipboard", std::make_shared<SystemClipboard>(), true},
        {"a clipboard that loses the text", std::make_shared<LosingClipboard>(), false},
        {"no clipboard", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clipboard::setShared(c.clipboard);
        // Known text, so that finding the link afterwards proves this click put it there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ZebQrcodePanel *panel = ZebQrcodePanel::showQrcodePanel(&window, share, false, false);
        ASSERT_TRUE(panel);
        panel->copyButton()->click();
        if (c.copied) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://web.example/share/813"));
            // Comparing whole lists also demands that there is exactly one toast.
            EXPECT_TRUE(TestEnv::waitFor([&] { return toasts(panel, true) == QStringList{ZebQrcodePanel::kCopied}; }));
        } else {
            EXPECT_TRUE(
                TestEnv::waitFor([&] { return toasts(panel, false) == QStringList{ZebQrcodePanel::kCopyFailed}; }));
            EXPECT_TRUE(toasts(panel, true).isEmpty());
        }
        // Each case gets a new panel, so its toast lists start empty.
        delete panel;
    }

    // An empty link is still copied (as an empty text).
    Clipboard::setShared(std::make_shared<SystemClipboard>());
    ZebQrcodePanel *panel = ZebQrcodePanel::showQrcodePanel(&window, share, false, false);
    ASSERT_TRUE(panel);
    // The button copies what the field holds now, not the course's link.
    panel->urlTextField()->clear();
    panel->copyButton()->click();
    // The last case left "before" on the desktop's clipboard, so an empty text here means the copy
    // did take place.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(TestEnv::waitFor([&] { return toasts(panel, true) == QStringList{ZebQrcodePanel::kCopied}; }));
}
