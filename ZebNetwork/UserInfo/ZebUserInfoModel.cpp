/*
 * Ties the JSON keys of the signed-in user to the members that hold them, in one shared table
 * built on first use. ZNUserInfoMgr turns the user into JSON to save it and to compare an old user
 * with a new one, and merges session answers into a copy, so the key names matter to the stored
 * file as well as to the service.
 */
#include "UserInfo/ZebUserInfoModel.h"

const ZNModelTable<ZebUserInfoModel> &ZebUserInfoModel::modelTable()
{
    using M = ZebUserInfoModel;
    // The key "token" has to match kTokenField in ZNUserInfoMgr.cpp: saveUser() removes that key
    // before writing, so under another name the session token would land in userInfo.plist.
    // Likewise, sessionAnswered() drops "classroominfo" by name before merging an answer.
    static const auto table = ZNModelTable<M>()
                                  .field("videoID", &M::videoID)
                                  .field("white", &M::white)
                                  .field("userpic", &M::userpic)
                                  .field("province", &M::province)
                                  .field("classroom", &M::classroom)
                                  .field("corpType", &M::corpType)
                                  .field("pictureID", &M::pictureID)
                                  .field("corpID", &M::corpID)
                                  .field("followCnt", &M::followCnt)
                                  .field("uID", &M::uID)
                                  .field("city", &M::city)
                                  .field("bio", &M::bio)
                                  .field("fansCnt", &M::fansCnt)
                                  .field("onlineID", &M::onlineID)
                                  .field("tvEnable", &M::tvEnable)
                                  .field("mcoin", &M::mcoin)
                                  .field("coverID", &M::coverID)
                                  .field("gender", &M::gender)
                                  .field("token", &M::token)
                                  .field("nick", &M::nick)
                                  .field("phone", &M::phone)
                                  .field("classroominfo", &M::classroominfo)
                                  .field("role", &M::role)
                                  .field("subscriptionFlag", &M::subscriptionFlag)
                                  .field("lastNotiUID", &M::lastNotiUID)
                                  .field("notifyCnt", &M::notifyCnt)
                                  .field("otherDeviceLogin", &M::otherDeviceLogin)
                                  .field("teacher", &M::teacher);
    return table;
}
