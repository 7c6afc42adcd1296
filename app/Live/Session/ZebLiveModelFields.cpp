/*
 * Reads the signed-in user's id as text and turns id texts into numbers.
 */
#include "Live/Session/ZebLiveModelFields.h"

#include "UserInfo/ZNUserInfoMgr.h"
#include "UserInfo/ZebUserInfoModel.h"

namespace ZebLiveModelFields {

std::optional<QString> signedInUserID()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user)
        return std::nullopt;
    // A null QString becomes an empty one that is not null; the optional stays set, as a user is
    // signed in.
    return user->uID.isNull() ? QString(QLatin1String("")) : user->uID;
}

std::optional<qint64> signedInUserNumber()
{
    return userNumber(signedInUserID());
}

std::optional<qint64> userNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return JsonNumber::integerText(*text);
}

} // namespace ZebLiveModelFields
