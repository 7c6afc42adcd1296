#pragma once

#include "Common/ZNModel.h"
#include "UserInfo/ZebClassroomInfo.h"
#include "UserInfo/ZebOtherDeviceLoginInfo.h"

#include <optional>

// The signed-in user as the service describes it. `token` is the session token: it is
// kept in memory and in the credential store, never in a file or a log.
struct ZebUserInfoModel : ZNModel<ZebUserInfoModel> {
    QString videoID;
    qint64 white = 0;
    QString userpic;
    QString province;
    QString classroom; // id of the user's current classroom
    qint64 corpType = 0;
    QString pictureID;
    qint64 corpID = 0;
    QString followCnt;
    QString uID;
    QString city;
    QString bio;
    QString fansCnt;
    QString onlineID;
    qint64 tvEnable = 0;
    QString mcoin;
    QString coverID;
    quint64 gender = 0;
    QString token;
    QString nick;
    QString phone;
    std::optional<ZebClassroomInfo> classroominfo;
    qint64 role = 0;
    qint64 subscriptionFlag = 0;
    QString lastNotiUID;
    QString notifyCnt;
    std::optional<ZebOtherDeviceLoginInfo> otherDeviceLogin;
    qint64 teacher = 0;

    static const ZNModelTable<ZebUserInfoModel> &modelTable();
    bool operator==(const ZebUserInfoModel &other) const { return isEqualFields(other); }
};
