/*
 * Sends FFmpeg's warnings and errors to the application log with registered secrets masked.
 * install() makes bridge() FFmpeg's log callback; bridge() formats each message and passes it
 * through redact(), which loggableUrl() uses too. The secrets sit in one map behind a mutex, since
 * FFmpeg may log from several threads. A secret must be registered before the text that holds it
 * is logged.
 */
#include "Media/FfmpegLog.h"

#include "Log/ZNFileLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QRegularExpression>
#include <QUrl>

#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

namespace FfmpegLog {

namespace {

// Longest line written to the log; longer ones are cut after redaction.
constexpr qsizetype maxLineChars = 1024;

// A registered secret: how many users registered it, and a pattern that finds it in any mix
// of plain and percent-encoded characters (either case of hex digits, "+" for a space).
struct Secret {
    int count = 0;
    QRegularExpression pattern;
};

// Digits stay as they are, letters match in both cases: 7 gives 7, 15 gives [Ff].
QString hexDigitPattern(int digit)
{
    const QChar upper = QLatin1Char("0123456789ABCDEF"[digit]);
    if (digit < 10)
        return QString(upper);
    return QStringLiteral("[%1%2]").arg(upper, upper.toLower());
}

// Builds one alternative group per character, plain or as its percent-encoded UTF-8 bytes. A slash
// (byte 2F) also matches %2[Ff], and é (C3 A9) matches %[Cc]3%[Aa]9.
QRegularExpression patternFor(const QString &secret)
{
    QString pattern;
    const QList<uint> codePoints = secret.toUcs4();
    for (const uint codePoint : codePoints) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
        QString encoded;
        for (const char byte : character.toUtf8()) {
            const auto b = static_cast<unsigned char>(byte);
            encoded += QLatin1Char('%') + hexDigitPattern(b >> 4) + hexDigitPattern(b & 0xf);
        }
        pattern += QStringLiteral("(?:") + QRegularExpression::escape(character) + QLatin1Char('|') + encoded;
        if (codePoint == ' ')
            pattern += QStringLiteral("|\\+");
        pattern += QLatin1Char(')');
    }
    return QRegularExpression(pattern);
}

std::mutex &secretsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, Secret> &secrets()
{
    static std::map<QString, Secret> map;
    return map;
}

void bridge(void *object, int level, const char *format, va_list args)
{
    // FFmpeg's levels grow as messages matter less, so this drops info and debug output.
    if (level > AV_LOG_WARNING)
        return;
    // FFmpeg keeps here whether the next message starts a new line; per thread, so that threads do
    // not disturb each other.
    thread_local int printPrefix = 1;
    // The whole line is formatted before it is redacted: a secret cut at a buffer's end
    // would no longer be recognised.
    va_list again;
    // The first formatting uses up args, so a second attempt needs its own copy.
    va_copy(again, args);
    const int prefixBefore = printPrefix;
    std::vector<char> line(1024);
    const int needed = av_log_format_line2(object, level, format, args, line.data(), int(line.size()), &printPrefix);
    // The length returned leaves out the terminating zero: a text of 1024 characters does not fit
    // in 1024 bytes and is formatted again in 1025, from the same prefix state.
    if (needed >= int(line.size())) {
        line.resize(size_t(needed) + 1);
        printPrefix = prefixBefore;
        av_log_format_line2(object, level, format, again, line.data(), int(line.size()), &printPrefix);
    }
    va_end(again);
    const QString text = redact(QString::fromUtf8(line.data()).trimmed()).left(maxLineChars);
    if (!text.isEmpty())
        ZNFileLog::standard().logString(QStringLiteral("ffmpeg: ") + text);
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(bridge); });
}

void addSecret(const QString &secret)
{
    // An empty pattern would match between all characters and fill the text with asterisks.
    if (secret.isEmpty())
        return;
    std::lock_guard lock(secretsMutex());
    Secret &entry = secrets()[secret];
    // Only the first registration compiles the pattern; the secret stays masked until
    // removeSecret() has been called as often as addSecret().
    if (entry.count++ == 0)
        entry.pattern = patternFor(secret);
}

void removeSecret(const QString &secret)
{
    std::lock_guard lock(secretsMutex());
    auto it = secrets().find(secret);
    if (it != secrets().end() && --it->second.count <= 0)
        secrets().erase(it);
}

// Takes the secrets mutex, which is not recursive, so it must not be called with that lock held.
QString redact(const QString &text)
{
    QString out = text;
    std::lock_guard lock(secretsMutex());
    for (const auto &[secret, entry] : secrets())
        out.replace(entry.pattern, QStringLiteral("***"));
    return out;
}

QString loggableUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("(invalid address)");
    // User info, query and fragment are dropped whole; a secret in the remaining path is masked
    // only if registered.
    return redact(parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

} // namespace FfmpegLog
