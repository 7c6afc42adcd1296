#pragma once

#include "Common/ZNModel.h"

#include <QJsonObject>

#include <optional>

// The "v" part of a service answer or push: an error text, the result code (0 = success;
// the text "0" counts as 0, an absent code stays 0) and the data object.
struct ZebApiResponseValue : ZNModel<ZebApiResponseValue> {
    std::optional<QString> err;
    qint64 ret = 0;
    std::optional<QJsonObject> data;

    static const ZNModelTable<ZebApiResponseValue> &modelTable();
};
