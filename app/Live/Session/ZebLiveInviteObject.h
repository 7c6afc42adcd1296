#pragma once

#include "Common/ZNModel.h"
#include "Live/Session/ZebLiveDefines.h"

#include <optional>

// One co-teacher protocol message pushed by the service: an act, who sent it and to whom.
// `from` is "0" or absent when the service itself sends the message; `reason` says why a
// finish was sent; `sequence` names the stream a "stream disconnect" refers to.
struct ZebLiveInviteObject : ZNModel<ZebLiveInviteObject> {
    std::optional<qint64> roomID;
    std::optional<ZebLiveInviteAct> act;
    std::optional<QString> to;
    std::optional<QString> nick;
    std::optional<QString> from;
    std::optional<QString> fromNick;
    std::optional<QString> sequence;
    std::optional<QString> reason;

    static const ZNModelTable<ZebLiveInviteObject> &modelTable();

    // Whether the message is addressed to / was sent by the signed-in user.
    bool isToMe() const;
    bool isFromMe() const;
};
