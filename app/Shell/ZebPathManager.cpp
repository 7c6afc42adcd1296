/*
 * Builds the folder path of a course from the user, classroom and room numbers and has the folder
 * created. User 7 in classroom 12 with room 345 gives the suffix "7/12/345".
 */
#include "Shell/ZebPathManager.h"

#include "DataRoot.h"
#include "Log/ZNPathManager.h"
#include "UserInfo/ZNUserInfoMgr.h"

std::optional<QString> ZebPathManager::coursePath(const ZebCourseModel &course)
{
    // Holding the shared pointer keeps the user alive during the call below.
    const std::shared_ptr<const ZebUserInfoModel> user = ZNUserInfoMgr::getInstance().userInfo();
    return coursePathForUser(user.get(), course.roomID);
}

std::optional<QString> ZebPathManager::coursePathForUser(const ZebUserInfoModel *user, qint64 roomID)
{
    QString uID = QStringLiteral("Public");
    QString classroom = QStringLiteral("Public");
    if (user) {
        uID = DataRoot::decimalComponent(user->uID);
        classroom = DataRoot::decimalComponent(user->classroom);
    }
    // Checked before the path is built, so a rejected id creates no folder.
    if (uID.isEmpty() || classroom.isEmpty() || roomID < 0)
        return std::nullopt;
    const QString path = ZNPathManager::sharedManager().createFolderWithSuffix(
        QStringLiteral("%1/%2/%3").arg(uID, classroom).arg(roomID));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
