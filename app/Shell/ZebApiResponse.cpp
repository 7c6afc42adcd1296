/*
 * Binds the envelope's one-letter keys, which differ by case, to their members.
 */
#include "Shell/ZebApiResponse.h"

const ZNModelTable<ZebApiResponse> &ZebApiResponse::modelTable()
{
    using M = ZebApiResponse;
    static const auto table =
        ZNModelTable<M>().field("C", &M::C).field("b", &M::b).field("a", &M::a).field("v", &M::v);
    return table;
}
