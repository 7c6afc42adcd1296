#pragma once

#include "Common/ZNModel.h"
#include "Shell/ZebApiResponseValue.h"

#include <optional>

// The envelope of a service answer or push: command "C", identifier-like "b", "a", and
// the value "v". Made from any JSON object without failing; what is missing stays none.
struct ZebApiResponse : ZNModel<ZebApiResponse> {
    std::optional<QString> C;
    std::optional<QString> b;
    std::optional<qint64> a;
    std::optional<ZebApiResponseValue> v;

    static const ZNModelTable<ZebApiResponse> &modelTable();
};
