/*
 * Binds the JSON key "data" to the replay list, in one table built on first use.
 */
#include "Replays/ReplayInfoArray.h"

const ZNModelTable<ReplayInfoArray> &ReplayInfoArray::modelTable()
{
    static const auto table = ZNModelTable<ReplayInfoArray>().field("data", &ReplayInfoArray::data);
    return table;
}
