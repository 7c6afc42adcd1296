/*
 * Ties a new teacher's four text fields to their request keys.
 */
#include "Live/Session/ZebPlayerEmployee.h"

#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<ZebPlayerEmployee> &ZebPlayerEmployee::modelTable()
{
    using M = ZebPlayerEmployee;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<StringOnly>(t, "classroomID", &M::classroomID);
        transformed<StringOnly>(t, "mobile", &M::mobile);
        transformed<StringOnly>(t, "name", &M::name);
        // A plain QString, so it is written even when untouched, as "0"; the other three are left
        // out while empty.
        transformed<StringOnly>(t, "avatar", &M::avatar);
        return t;
    }();
    return table;
}
