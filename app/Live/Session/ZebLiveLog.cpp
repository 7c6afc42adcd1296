/*
 * Defines the live session's two logging categories and writes its formatted lines to the second.
 */
#include "Live/Session/ZebLiveLog.h"

Q_LOGGING_CATEGORY(lcLiveModels, "orvalis.live.models")
Q_LOGGING_CATEGORY(lcLiveSession, "orvalis.live.session", QtInfoMsg)

void liveLog(const char *operation, const QString &text, std::source_location where)
{
    // The text goes in last, so a "%1" inside it stays as written.
    qCInfo(lcLiveSession).noquote() << QStringLiteral("%1 %2 - %3")
                                           .arg(QString::fromUtf8(operation).trimmed())
                                           .arg(where.line())
                                           .arg(text);
}
