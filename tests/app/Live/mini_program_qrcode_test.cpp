/*
 * These tests run fetchMiniProgramQrcode against a fake course service, over the process-wide web
 * socket manager. A test first sets what the service answers to Course.Get.Qr, then calls fetch(),
 * which waits for the callback and returns the picture, if any, for the test to judge. What the
 * user would be told is read separately, from the toast on the window that was passed in. The
 * manager outlives each test, so the fixture reconnects it before a test and resets its timings
 * after.
 */
#include "../../ZebNetwork/WebSocketTestKit.h"
#include "TestImages.h"
#include "Live/ZebMiniProgramQrcode.h"
#include "Kit/ZebToastView.h"

#include <QJsonObject>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Draws a checker of 10-pixel squares: rows start at x = 0 or x = 10 in turn, and i runs through
// the 100 pixels of one square. So (5, 5) is black and (15, 5) is white, which the first test
// relies on.
QByteArray qrPng()
{
    QImage image(150, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 150; y += 10)
        for (int x = (y / 10) % 2 * 10; x < 150; x += 20)
            for (int i = 0; i < 100; ++i)
                image.setPixel(x + i % 10, y + i / 10, qRgb(0, 0, 0));
    return TestImages::encoded(image);
}

class MiniProgramQrcode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        window.resize(400, 300);
    }
    // The timeout test shortens the request timeout on the shared manager; without this the next
    // test would inherit it.
    void TearDown() override { ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings()); }

    struct Outcome {
        int calls = 0;
        std::optional<QImage> image;
    };
    // Runs one fetch and checks the callback's contract for each test: it comes exactly once, and
    // not from inside the call, since `returned` turns true only afterwards.
    Outcome fetch(qint64 roomID)
    {
        ZebCourseModel course;
        course.roomID = roomID;
        Outcome out;
        bool returned = false;
        fetchMiniProgramQrcode(&window, course, [&](const std::optional<QImage> &image) {
            EXPECT_TRUE(returned) << "never before the call returns";
            ++out.calls;
            out.image = image;
        });
        returned = true;
        EXPECT_TRUE(TestEnv::waitFor([&] { return out.calls > 0; }));
        // The condition is never true, so this just spends 50 ms in which a second callback would
        // still be counted.
        TestEnv::waitFor([] { return false; }, 50);
        EXPECT_EQ(out.calls, 1);
        return out;
    }
    // Gives an empty text when there is no toast, so isEmpty() stands for "nothing was reported".
    QString toast() const
    {
        const auto *t = window.findChild<ZebToastView *>();
        return t ? t->textLabel()->text() : QString();
    }

    FakeCourseService service;
    QWidget window;
};

} // namespace

TEST_F(MiniProgramQrcode, DecodesTheAnswersPictureEvenWithLineBreaks)
{
    QString base64 = QString::fromLatin1(qrPng().toBase64());
    // Puts a break at 76, 153, 230 and so on. The step is odd, so spaces and line ends alternate,
    // and the decoder has to skip both kinds.
    for (int i = 76; i < base64.size(); i += 77)
        base64.insert(i, i % 2 ? QStringLiteral("\r\n") : QStringLiteral(" "));
    service.setHandler(QStringLiteral("Course.Get.Qr"), [base64](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.data = base64;
        return std::optional<FakeCourseService::Answer>(a);
    });
    const Outcome out = fetch(42);
    ASSERT_TRUE(out.image.has_value());
    EXPECT_EQ(out.image->size(), QSize(150, 150));
    EXPECT_EQ(out.image->pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(out.image->pixel(15, 5), qRgb(255, 255, 255));
    EXPECT_TRUE(toast().isEmpty());

    const auto requests = service.requests(QStringLiteral("Course.Get.Qr"));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject params = requests.first().envelope.value(QStringLiteral("v")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("path")).toString(), QStringLiteral("page/intro/index?roomID=42"));
    EXPECT_EQ(params.value(QStringLiteral("width")).toDouble(), 150);
}

TEST_F(MiniProgramQrcode, BadAnswersGiveNoPicture)
{
    // One bit per pixel keeps the PNG small although the picture is 5000 wide. The fill is needed
    // because a new QImage starts with undefined pixels.
    QImage huge(5000, 10, QImage::Format_Mono);
    huge.fill(0);
    const QByteArray hugePng = TestImages::encoded(huge);
    // `toast` is true where the answer holds no text at all, and false where there is text that
    // does not lead to a picture.
    const struct {
        const char *name;
        QJsonValue data;
        bool toast;
    } cases[] = {
        {"data is null", QJsonValue(QJsonValue::Null), true},
        {"data is not text", QJsonValue(12), true},
        {"empty text", QJsonValue(QString()), true},
        {"not Base64", QJsonValue(QStringLiteral("@@@@")), false},
        {"Base64 of text", QJsonValue(QString::fromLatin1(QByteArray("hello, world").toBase64())), false},
        {"SVG is not a QR picture format",
         QJsonValue(QString::fromLatin1(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
                                                   "height=\"9\"/>")
                                            .toBase64())),
         false},
        {"over the pixel cap", QJsonValue(QString::fromLatin1(hugePng.toBase64())), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Toasts of the case before would otherwise still be found by toast().
        qDeleteAll(window.findChildren<ZebToastView *>());
        service.setHandler(QStringLiteral("Course.Get.Qr"), [&c](const FakeCourseService::Request &) {
            FakeCourseService::Answer a;
            a.data = c.data;
            return std::optional<FakeCourseService::Answer>(a);
        });
        EXPECT_FALSE(fetch(42).image.has_value());
        if (c.toast)
            EXPECT_TRUE(TestEnv::waitFor([&] { return toast() == QStringLiteral("获取小程序码错误"); }));
        else
            EXPECT_TRUE(toast().isEmpty());
    }
}

TEST_F(MiniProgramQrcode, NoAnswerAndNoRoomGiveNoPictureWithoutAToast)
{
    // With a silent service only the timeout ends the request, so 300 ms keeps the wait in fetch()
    // short.
    ZNWebSocketMgr::Timings t = WebSocketTestKit::fastTimings();
    t.requestTimeoutMs = 300;
    ZNWebSocketMgr::standard().setTimings(t);
    FakeCourseService::Answer silent;
    silent.noAnswer = true;
    service.setAnswer(QStringLiteral("Course.Get.Qr"), silent);
    EXPECT_FALSE(fetch(42).image.has_value());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Qr")), 1);

    // fetch() still expects its one callback here, so a room ID of zero or below must report "no
    // picture" rather than stay silent. The count staying at 1 shows that neither call reached the
    // service.
    EXPECT_FALSE(fetch(0).image.has_value());
    EXPECT_FALSE(fetch(-3).image.has_value());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Qr")), 1) << "no request without a room";
    EXPECT_TRUE(toast().isEmpty());
}
