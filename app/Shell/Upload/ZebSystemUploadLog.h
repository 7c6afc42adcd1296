#pragma once

#include "Common/ZNModel.h"

#include <QDateTime>

#include <optional>

// The service's request for the logs of a time range: two local times written
// "yyyy-MM-dd HH:mm:ss".
struct ZebSystemUploadLog : ZNModel<ZebSystemUploadLog> {
    std::optional<QString> begin_time;
    std::optional<QString> end_time;

    // The times read in the machine's time zone; none when absent or not of the pattern.
    std::optional<QDateTime> beginDate() const;
    std::optional<QDateTime> endDate() const;

    static const ZNModelTable<ZebSystemUploadLog> &modelTable();
};
