/*
 * Binds the keys of the answer's value part to members, in one shared table.
 */
#include "Shell/ZebApiResponseValue.h"

const ZNModelTable<ZebApiResponseValue> &ZebApiResponseValue::modelTable()
{
    using M = ZebApiResponseValue;
    static const auto table = ZNModelTable<M>().field("err", &M::err).field("ret", &M::ret).field("data", &M::data);
    return table;
}
