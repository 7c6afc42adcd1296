#pragma once

#include "Common/ZNModel.h"
#include "Live/Session/ZebLiveDefines.h"

#include <optional>

// The client's co-teacher act, sent as the whole parameter object of
// "Multiplayer.Course.Teachercontrol": {"roomID": 1234, "act": 5, "uID": "5678"}.
struct ZebLiveReplyObject : ZNModel<ZebLiveReplyObject> {
    std::optional<qint64> roomID;
    std::optional<ZebLiveInviteAct> act;
    std::optional<QString> uID; // the teacher the act concerns

    static const ZNModelTable<ZebLiveReplyObject> &modelTable();
};
