/*
 * Binds the JSON keys of a WeChat profile to the members that hold them, in one table shared by
 * all profiles.
 */
#include "UserInfo/WXUserInfoModel.h"

const ZNModelTable<WXUserInfoModel> &WXUserInfoModel::modelTable()
{
    using M = WXUserInfoModel;
    // Built once, on the first call, with thread-safe initialisation; being static, it outlives
    // the call, so the returned reference stays valid.
    static const auto table = ZNModelTable<M>()
                                  .field("openid", &M::openid)
                                  .field("city", &M::city)
                                  .field("country", &M::country)
                                  .field("nickname", &M::nickname)
                                  .field("privilege", &M::privilege)
                                  .field("language", &M::language)
                                  .field("headimgurl", &M::headimgurl)
                                  .field("unionid", &M::unionid)
                                  .field("sex", &M::sex)
                                  .field("province", &M::province);
    return table;
}
