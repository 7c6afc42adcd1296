#pragma once

#include "Common/ZNModel.h"

#include <optional>

// A post-policy upload target as the service once described it. Kept for the shape of
// the service's answers; nothing uploads with it. Its policy and signature are secrets.
struct ZebUploadFileInfo : ZNModel<ZebUploadFileInfo> {
    std::optional<QString> accessid;
    std::optional<QString> dir;
    qint64 expire = 0;
    std::optional<qint64> fileID;
    std::optional<QString> host;
    std::optional<QString> iconUrl;
    std::optional<QString> name;
    std::optional<QString> policy;
    std::optional<QString> signature;

    static const ZNModelTable<ZebUploadFileInfo> &modelTable();
};
