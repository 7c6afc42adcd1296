/*
 * Gives the signed-in user's ID as text, or as a number parsed from it.
 */
#include "ZebLiveModelFields.h"

#include "ZNUserInfoMgr.h"
#include "ZebUserInfoModel.h"

namespace ZebLiveModelFields {

std::optional<QString> signedInUserID()
{
    const auto user = ZNUserInfoMgr::getInstance().userInfo();
    if (!user)
        return std::nullopt;
    // Null becomes empty, so nullopt means only that there is no user.
    return user->uID.isNull() ? QString(QLatin1String("")) : user->uID;
}

std::optional<qint64> signedInUserNumber()
{
    const auto id = signedInUserID();
    if (!id)
        return std::nullopt;
    return JsonNumber::integerText(*id);
}

} // namespace ZebLiveModelFields
