#include "ZebLiveReplyObject.h"

#include "Int64FormatterTransform.h"
#include "StringFormatterTransform.h"
#include "ZebLiveInviteActTransform.h"
#include "ZebLiveModelFields.h"

const ZNModelTable<ZebLiveReplyObject> &ZebLiveReplyObject::modelTable()
{
    using M = ZebLiveReplyObject;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        transformed<ZebLiveInviteActTransform>(t, "act", &M::act);
        transformed<StringFormatterTransform>(t, "uID", &M::uID);
        return t;
    }();
    return table;
}
