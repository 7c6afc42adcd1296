#pragma once

#include "Common/ZNModel.h"
#include "Shell/Upload/ZebUploadLogFileSts.h"

#include <optional>

// The upload target the service hands out: where the object goes (bucket, region
// endpoint name, object key `path`), where it can be read afterwards (`fileUrl`), its id
// in the service (`fileID`, a number sent as text or not) and the credentials.
struct ZebUploadLogFileInfo : ZNModel<ZebUploadLogFileInfo> {
    std::optional<QString> bucket;
    std::optional<QString> endpoint;
    std::optional<QString> fileUrl;
    QString fileID = QStringLiteral("");
    std::optional<QString> name;
    std::optional<QString> path;
    std::optional<ZebUploadLogFileSts> sts;

    static const ZNModelTable<ZebUploadLogFileInfo> &modelTable();
};
