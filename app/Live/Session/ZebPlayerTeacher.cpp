/*
 * Ties a teacher record's keys to its fields, each through a transform that fits its type, and
 * checks the record's id against the signed-in user's.
 */
#include "Live/Session/ZebPlayerTeacher.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Live/Session/ZebTeacherActStatusTransform.h"
#include "Live/Session/ZebTeacherRoleTransform.h"

const ZNModelTable<ZebPlayerTeacher> &ZebPlayerTeacher::modelTable()
{
    using M = ZebPlayerTeacher;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<StringOnly>(t, "accepttime", &M::accepttime);
        transformed<ZebTeacherActStatusTransform>(t, "actStatus", &M::actStatus);
        transformed<NumberOnly>(t, "addtime", &M::addtime);
        transformed<StringOnly>(t, "couponID", &M::couponID);
        transformed<StringOnly>(t, "income", &M::income);
        transformed<StringOnly>(t, "name", &M::name);
        transformed<StringOnly>(t, "nick", &M::nick);
        transformed<BoolOnly>(t, "online", &M::online);
        transformed<StringOnly>(t, "phone", &M::phone);
        transformed<WholeNumberOnly<qint64>>(t, "realIncome", &M::realIncome);
        transformed<ZebTeacherRoleTransform>(t, "role", &M::role);
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        // 3000000000 is a whole number but does not fit an int, so WholeNumberOnly rejects it and
        // status keeps its value.
        transformed<WholeNumberOnly<int>>(t, "status", &M::status);
        transformed<Int64FormatterTransform>(t, "uID", &M::uID);
        transformed<StringOnly>(t, "userpic", &M::userpic);
        return t;
    }();
    return table;
}

bool ZebPlayerTeacher::isMe() const
{
    const auto me = ZebLiveModelFields::signedInUserID();
    // The number is turned into decimal text: id 7 matches "7" but not "007". A missing id on
    // either side gives false, where sameUser would give true for two missing ones.
    return uID && me && QString::number(*uID) == *me;
}
