/*
 * Pairs the two other-device flags with their JSON keys in one table, built on first use.
 */
#include "UserInfo/ZebOtherDeviceLoginInfo.h"

const ZNModelTable<ZebOtherDeviceLoginInfo> &ZebOtherDeviceLoginInfo::modelTable()
{
    using M = ZebOtherDeviceLoginInfo;
    static const auto table = ZNModelTable<M>().field("isLogin", &M::isLogin).field("liveStatus", &M::liveStatus);
    return table;
}
