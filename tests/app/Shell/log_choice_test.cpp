// Which log files cover a requested time range.
#include "Shell/LogUploadService.h"

#include <gtest/gtest.h>

namespace {

std::optional<QDateTime> at(const char *hhmm)
{
    if (!hhmm)
        return std::nullopt;
    return QDateTime(QDate(2024, 5, 1), QTime::fromString(QString::fromLatin1(hhmm), QStringLiteral("HH:mm")));
}

} // namespace

TEST(LogChoice, FilesStartedInTheRangeAndTheLastOneBeforeIt)
{
    const QStringList files{QStringLiteral("20240501093000_0.log"), QStringLiteral("20240501102000_0.log"),
                            QStringLiteral("20240501105000_0.log"), QStringLiteral("20240501113000_0.log")};
    const QDateTime now = *at("12:00");
    const struct {
        const char *start;
        const char *end;
        QStringList files;
        QStringList chosen;
    } cases[] = {
        {"10:00", "11:00", files, {files[2], files[1], files[0]}},
        {"10:20", "11:00", files, {files[2]}}, // started exactly at the start: neither it nor the one before
        {"08:00", "09:00", files, {}},         // before the oldest file
        {"11:40", "11:50", files, {files[3]}}, // after the newest file was started: the newest alone
        {"13:00", "14:00", files, {}},         // in the future
        {"10:00", nullptr, files, {}},         // no end: only the current file goes
        {"10:00",
         "11:00",
         {files[0], QStringLiteral("notadate_0.log"), files[1], files[2]},
         {files[2], files[1], files[0]}}, // an unreadable name is skipped and does not count as the one before
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogUploadService::chooseLogFiles(c.files, at(c.start), at(c.end), now), c.chosen)
            << c.start << " " << (c.end ? c.end : "none");
}
