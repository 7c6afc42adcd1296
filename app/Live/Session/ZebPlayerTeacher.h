#pragma once

#include "Common/ZNModel.h"
#include "Live/Session/ZebLiveDefines.h"

#include <QList>

#include <memory>
#include <optional>

// One teacher of a course or of the organisation. Records are shared objects: the teacher
// controls hand the same objects to their callers (the on-stage panel keeps them as rows), and
// a refresh changes them in place.
struct ZebPlayerTeacher : ZNModel<ZebPlayerTeacher> {
    std::optional<QString> accepttime;
    // The stage and presence as the list said them. A teacher's current stage and presence are
    // the session's stage records: read them through the teacher control.
    ZebPlayerTeacherActStatus actStatus = ZebPlayerTeacherActStatus::none;
    // Prepared for this teacher while the host first leaves the stage; never on the wire.
    ZebPlayerTeacherActStatus prepareActStatus = ZebPlayerTeacherActStatus::none;
    std::optional<double> addtime;
    std::optional<QString> couponID;
    std::optional<QString> income;
    std::optional<QString> name;
    std::optional<QString> nick;
    bool online = false;
    std::optional<QString> phone; // mobile number
    std::optional<qint64> realIncome;
    std::optional<ZebPlayerTeacherRole> role;
    std::optional<qint64> roomID;
    std::optional<int> status;
    std::optional<qint64> uID;
    std::optional<QString> userpic; // avatar address

    static const ZNModelTable<ZebPlayerTeacher> &modelTable();

    // Whether this record is the signed-in user.
    bool isMe() const;
};

using ZebPlayerTeacherList = QList<std::shared_ptr<ZebPlayerTeacher>>;
