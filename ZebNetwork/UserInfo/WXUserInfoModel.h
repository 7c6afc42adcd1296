#pragma once

#include "Common/ZNModel.h"

// A WeChat profile; kept in memory by the signed-in user holder only.
struct WXUserInfoModel : ZNModel<WXUserInfoModel> {
    QString openid;
    QString city;
    QString country;
    QString nickname;
    QStringList privilege;
    QString language;
    QString headimgurl;
    QString unionid;
    qint64 sex = 0;
    QString province;

    static const ZNModelTable<WXUserInfoModel> &modelTable();
    bool operator==(const WXUserInfoModel &other) const { return isEqualFields(other); }
};
