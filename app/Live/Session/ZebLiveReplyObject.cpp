/*
 * Ties the three keys of an outgoing co-teacher act to their fields, so that a reply can be
 * written as request parameters.
 */
#include "Live/Session/ZebLiveReplyObject.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/StringFormatterTransform.h"
#include "Live/Session/ZebLiveInviteActTransform.h"
#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<ZebLiveReplyObject> &ZebLiveReplyObject::modelTable()
{
    using M = ZebLiveReplyObject;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        // Reading takes acts 1 to 5; writing gives the raw number, so cancel goes out as 3.
        transformed<ZebLiveInviteActTransform>(t, "act", &M::act);
        transformed<StringFormatterTransform>(t, "uID", &M::uID);
        return t;
    }();
    return table;
}
