/*
 * Binds the four request parameters to their keys, each through a whole-number transform, in a
 * table that is built on the first call and shared by every later one.
 */
#include "Live/Session/MultiPlayerTeacherRequest.h"

#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<MultiPlayerTeacherRequest> &MultiPlayerTeacherRequest::modelTable()
{
    using M = MultiPlayerTeacherRequest;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<WholeNumberOnly<qint64>>(t, "classroomID", &M::classroomID);
        transformed<WholeNumberOnly<qint64>>(t, "roomID", &M::roomID);
        transformed<WholeNumberOnly<int>>(t, "start", &M::start);
        transformed<WholeNumberOnly<int>>(t, "limit", &M::limit);
        return t;
    }();
    return table;
}
