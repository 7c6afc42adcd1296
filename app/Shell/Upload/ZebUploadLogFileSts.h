#pragma once

#include "Common/ZNModel.h"

#include <optional>

// Temporary object-storage credentials from the service. They live only in memory for
// the time of one transfer: never logged, never written to a file.
struct ZebUploadLogFileSts : ZNModel<ZebUploadLogFileSts> {
    std::optional<QString> AccessKeyId;
    std::optional<QString> AccessKeySecret;
    std::optional<QString> Expiration; // passed on as the service writes it
    std::optional<QString> SecurityToken;
    qint64 status = 200;

    static const ZNModelTable<ZebUploadLogFileSts> &modelTable();
};
