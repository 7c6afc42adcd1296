#pragma once

#include "Replays/ReplayInfo.h"

#include <QList>

// The replay list as the service sends it: the replays under "data", in the service's order.
// Elements that are not objects are skipped.
struct ReplayInfoArray : ZNModel<ReplayInfoArray> {
    QList<ReplayInfo> data;

    static const ZNModelTable<ReplayInfoArray> &modelTable();
};
