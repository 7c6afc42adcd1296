/*
 * Reads the begin and end texts of a log request as dates and lists both fields under their wire
 * names.
 */
#include "Shell/Upload/ZebSystemUploadLog.h"

static std::optional<QDateTime> readTime(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // A text of the right shape can still be no date: month 13 gives an invalid value and so
    // nullopt.
    const QDateTime date = QDateTime::fromString(*text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> ZebSystemUploadLog::beginDate() const { return readTime(begin_time); }
std::optional<QDateTime> ZebSystemUploadLog::endDate() const { return readTime(end_time); }

const ZNModelTable<ZebSystemUploadLog> &ZebSystemUploadLog::modelTable()
{
    using M = ZebSystemUploadLog;
    static const auto table = ZNModelTable<M>().field("begin_time", &M::begin_time).field("end_time", &M::end_time);
    return table;
}
