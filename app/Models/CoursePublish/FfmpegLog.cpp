/*
 * Sends FFmpeg's warnings and errors to the application's log with registered secrets masked. The
 * callback formats a line and passes it through redact(), which shares a mutex-guarded map with
 * the functions that add and remove secrets, as FFmpeg may log from several threads.
 */
#include "FfmpegLog.h"

#include "ZNFileLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QUrl>

#include <cstdarg>
#include <map>
#include <mutex>

namespace FfmpegLog {

namespace {

std::mutex &secretsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<QString, int> &secrets()
{
    static std::map<QString, int> map;
    return map;
}

void bridge(void *object, int level, const char *format, va_list args)
{
    // FFmpeg's levels rise with verbosity, so larger numbers are less serious.
    if (level > AV_LOG_WARNING)
        return;
    // FFmpeg records here whether the next text begins a new line; keeping it per thread stops
    // threads from disturbing each other's prefixes.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty())
        ZNFileLog::standard().logString(QStringLiteral("ffmpeg: ") + redact(text));
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(bridge); });
}

void addSecret(const QString &secret)
{
    if (secret.isEmpty())
        return;
    std::lock_guard lock(secretsMutex());
    // Counted, so a secret added twice stays masked until it is removed twice.
    ++secrets()[secret];
}

void removeSecret(const QString &secret)
{
    std::lock_guard lock(secretsMutex());
    auto it = secrets().find(secret);
    if (it != secrets().end() && --it->second <= 0)
        secrets().erase(it);
}

QString redact(const QString &text)
{
    QString out = text;
    std::lock_guard lock(secretsMutex());
    for (const auto &[secret, count] : secrets())
        out.replace(secret, QStringLiteral("***"));
    return out;
}

QString loggableUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("(invalid address)");
    return redact(parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

} // namespace FfmpegLog
