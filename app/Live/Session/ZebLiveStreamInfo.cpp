/*
 * Ties a stream message's room, elapsed time and sequence to their keys.
 */
#include "Live/Session/ZebLiveStreamInfo.h"

#include "Kit/Json/Int64FormatterTransform.h"
#include "Kit/Json/StringFormatterTransform.h"
#include "Live/Session/ZebLiveModelFields.h"

const ZNModelTable<ZebLiveStreamInfo> &ZebLiveStreamInfo::modelTable()
{
    using M = ZebLiveStreamInfo;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        transformed<Int64FormatterTransform>(t, "liveTime", &M::liveTime);
        // isStart has no entry, so reading a message leaves it as it was and writing one leaves it
        // out.
        transformed<StringFormatterTransform>(t, "sequence", &M::sequence);
        return t;
    }();
    return table;
}
