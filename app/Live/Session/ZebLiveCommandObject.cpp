/*
 * Ties the JSON keys of a pushed status command to its fields through one shared table, and
 * compares the sender's id with the signed-in user's.
 */
#include "Live/Session/ZebLiveCommandObject.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/StringFormatterTransform.h"
#include "Live/Session/ZebLiveCommandTransform.h"
#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<ZebLiveCommandObject> &ZebLiveCommandObject::modelTable()
{
    using M = ZebLiveCommandObject;
    using namespace ZebLiveModelFields;
    // Built on the first call; later calls return the same table by reference.
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        transformed<ZebLiveCommandTransform>(t, "command", &M::command);
        transformed<StringFormatterTransform>(t, "nick", &M::nick);
        transformed<StringFormatterTransform>(t, "name", &M::name);
        transformed<StringFormatterTransform>(t, "uID", &M::uID);
        transformed<StringFormatterTransform>(t, "sequence", &M::sequence);
        return t;
    }();
    return table;
}

bool ZebLiveCommandObject::isFromMe() const
{
    // Ids are compared as text: "07" is not "7".
    return ZebLiveModelFields::sameUser(uID, ZebLiveModelFields::signedInUserID());
}
