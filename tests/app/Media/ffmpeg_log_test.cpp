// Stream names never reach the log through FFmpeg's messages, in whatever form they appear.

#include "Media/FfmpegLog.h"
#include "PusherTestKit.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

namespace {

// Registered for the length of one test.
class Secret
{
public:
    explicit Secret(QString value) : m_value(std::move(value)) { FfmpegLog::addSecret(m_value); }
    ~Secret() { FfmpegLog::removeSecret(m_value); }
    const QString &value() const { return m_value; }

private:
    QString m_value;
};

} // namespace

TEST(FfmpegLog, SecretIsRedactedInEveryEncoding)
{
    const Secret secret(QStringLiteral("ke y/ä7"));
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"publish ke y/ä7 now", "publish *** now"},
        {"rtmp://h/live/ke%20y%2F%C3%A47", "rtmp://h/live/***"},
        {"rtmp://h/live/ke%20y%2f%c3%a47", "rtmp://h/live/***"},
        {"rtmp://h/live/k%65+y/%C3%a4%37?x", "rtmp://h/live/***?x"},
        {"two: ke y/ä7 and ke%20y%2Fä7", "two: *** and ***"},
        {"ke y/ä", "ke y/ä"},                   // only the whole name is the secret
        {"KE Y/Ä7", "KE Y/Ä7"},                 // its letters keep their case
        {"ke%2520y%2F%C3%A47", "ke%2520y%2F%C3%A47"}, // encoded twice is not the name
    };
    for (const Case &c : cases)
        EXPECT_EQ(FfmpegLog::redact(QString::fromUtf8(c.text)).toStdString(), std::string(c.expected));
}

TEST(FfmpegLog, SecretsAreCountedPerUser)
{
    const QString name = QStringLiteral("shared-name");
    FfmpegLog::addSecret(name);
    FfmpegLog::addSecret(name);
    FfmpegLog::removeSecret(name);
    EXPECT_EQ(FfmpegLog::redact(name), QStringLiteral("***"));
    FfmpegLog::removeSecret(name);
    EXPECT_EQ(FfmpegLog::redact(name), name);
}

// FFmpeg's messages are formatted into lines of a fixed length; a name that straddles the
// end of such a line must still be recognised.
TEST(FfmpegLog, NameAtTheEndOfAnOverlongLineIsRedacted)
{
    FfmpegLog::install();
    const Secret secret(QStringLiteral("lesson-9f3a7c5e1b"));
    for (const int fill : {1000, 1005, 1016, 3000}) {
        const QByteArray filler(fill, 'x');
        av_log(nullptr, AV_LOG_ERROR, "%s/live/%s tail%d\n", filler.constData(), secret.value().toUtf8().constData(), fill);
        av_log(nullptr, AV_LOG_ERROR, "%s/live/%s\n", filler.constData(),
               QUrl::toPercentEncoding(secret.value(), QByteArray(), "-").constData());
    }
    const QString log = allLogText();
    ASSERT_TRUE(log.contains(QStringLiteral("/live/*** tail1000"))) << "the lines reached the log";
    EXPECT_FALSE(log.contains(QStringLiteral("lesson-"))) << "a part of the name reached the log";
    EXPECT_FALSE(log.contains(QStringLiteral("lesson%2D"))) << "a part of the encoded name reached the log";
}
