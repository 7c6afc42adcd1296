#pragma once

#include "Common/ZNModel.h"

// A classroom: an organisation's teaching account to which the user belongs.
struct ZebClassroomInfo : ZNModel<ZebClassroomInfo> {
    QString addtime;
    bool anybodyCreatable = false;
    QString balance;
    QString balancePreFee;
    QString bgPicID;
    QString bgPicUrl;
    QString corpID;
    QString costs;
    QString m_description; // JSON key "description"
    QString followCnt;
    QString followed;
    QString headPicID;
    QString headPicUrl;
    QString ID; // read from "id" (else "ID"), written as "id"
    QString income;
    bool isCorp = false;
    qint64 licensenum = 0;
    bool liveEnable = false;
    qint32 solvaFlag = 0;
    QString phone;
    QString qrPicID;
    QString remainderDuration;
    QString remainnum;
    QString status;
    QString submitAuditStatus;
    QString teacherCnt;
    QString terchernum;
    QString title;
    QString todayDuration;
    QString todayIncome;
    QString topup;
    QString tvSeriesID;
    QString uID;
    QString usenum;
    bool current = false; // the user's current classroom, in the classroom list
    qint64 role = 0;      // the user's role in the classroom

    static const ZNModelTable<ZebClassroomInfo> &modelTable();
    bool operator==(const ZebClassroomInfo &other) const { return isEqualFields(other); }
};
