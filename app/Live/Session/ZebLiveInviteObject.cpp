/*
 * Ties the keys of a co-teacher message to its fields and compares its two user ids with the
 * signed-in user's id text.
 */
#include "Live/Session/ZebLiveInviteObject.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/StringFormatterTransform.h"
#include "Live/Session/ZebLiveInviteActTransform.h"
#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<ZebLiveInviteObject> &ZebLiveInviteObject::modelTable()
{
    using M = ZebLiveInviteObject;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        transformed<ZebLiveInviteActTransform>(t, "act", &M::act);
        transformed<StringFormatterTransform>(t, "to", &M::to);
        // Nicknames must be JSON strings: a number here leaves the field as it was, since
        // StringOnly does not convert.
        transformed<StringOnly>(t, "nick", &M::nick);
        transformed<StringFormatterTransform>(t, "from", &M::from);
        transformed<StringOnly>(t, "fromNick", &M::fromNick);
        transformed<StringFormatterTransform>(t, "sequence", &M::sequence);
        transformed<StringFormatterTransform>(t, "reason", &M::reason);
        return t;
    }();
    return table;
}

bool ZebLiveInviteObject::isToMe() const
{
    // With no `to` and nobody signed in, sameUser gives true.
    return ZebLiveModelFields::sameUser(to, ZebLiveModelFields::signedInUserID());
}

bool ZebLiveInviteObject::isFromMe() const
{
    // A `from` of "0" is compared like any other id text.
    return ZebLiveModelFields::sameUser(from, ZebLiveModelFields::signedInUserID());
}
