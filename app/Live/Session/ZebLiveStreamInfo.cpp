#include "ZebLiveStreamInfo.h"

#include "Int64FormatterTransform.h"
#include "StringFormatterTransform.h"
#include "ZebLiveModelFields.h"

const ZNModelTable<ZebLiveStreamInfo> &ZebLiveStreamInfo::modelTable()
{
    using M = ZebLiveStreamInfo;
    using namespace ZebLiveModelFields;
    static const auto table = [] {
        ZNModelTable<M> t;
        transformed<Int64FormatterTransform>(t, "roomID", &M::roomID);
        transformed<Int64FormatterTransform>(t, "liveTime", &M::liveTime);
        transformed<StringFormatterTransform>(t, "sequence", &M::sequence);
        return t;
    }();
    return table;
}
