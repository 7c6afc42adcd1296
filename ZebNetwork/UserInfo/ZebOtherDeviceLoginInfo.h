#pragma once

#include "Common/ZNModel.h"

// Whether the signed-in account is also used on another device.
struct ZebOtherDeviceLoginInfo : ZNModel<ZebOtherDeviceLoginInfo> {
    bool isLogin = false;    // another device is logged in with this account
    bool liveStatus = false; // that device is giving a live course

    static const ZNModelTable<ZebOtherDeviceLoginInfo> &modelTable();
    bool operator==(const ZebOtherDeviceLoginInfo &other) const { return isEqualFields(other); }
};
