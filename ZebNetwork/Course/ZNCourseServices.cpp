/*
 * Connects the course cache's hooks to the shared managers and the API helper. Each hook looks up
 * its shared instance when it is called, so the struct built here holds no user or connection
 * state of its own. The three course commands pass their callbacks through two adapters, which
 * drop the request item and forward the rest. File writes go through the property-list codec,
 * which also reports how many characters it had to replace.
 */
#include "Course/ZNCourseServices.h"

#include "PlistCodec.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Log/ZNLogging.h"
#include "Log/ZNPathManager.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"

#include <QDateTime>

namespace {

// An empty answer is accepted and ignored; calling an empty std::function would throw.
ZNRequestItem::CompleteBlock completion(ZNCourseServices::Answer answer)
{
    return [answer = std::move(answer)](const ZNRequestItem &, bool success, const QVariantMap &message) {
        if (answer)
            answer(success, message);
    };
}

ZNRequestItem::TimeoutBlock timeout(ZNCourseServices::Timeout timeout)
{
    return [timeout = std::move(timeout)](const ZNRequestItem &) {
        if (timeout)
            timeout();
    };
}

} // namespace

ZNCourseServices ZNCourseServices::standard()
{
    ZNCourseServices s;
    s.currentUser = []() -> std::optional<User> {
        const auto user = ZNUserInfoMgr::getInstance().userInfo();
        if (!user)
            return std::nullopt;
        // Without classroom info the title stays empty, but the user still counts as signed in.
        return User{user->uID, user->classroom, user->classroominfo ? user->classroominfo->title : QString()};
    };
    s.isConnectionOpen = [] { return ZNWebSocketMgr::standard().isOpen(); };
    s.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    s.getRecordPage = [](const QString &classroomID, qint64 page, qint64 limit, qint64 uID, Answer answer,
                         Timeout onTimeout) {
        ZNAPIHelper::filterCourseWithClassroomID(classroomID, 2, page, limit, false, uID, QString(), QDateTime(),
                                                 QDateTime(), completion(std::move(answer)),
                                                 timeout(std::move(onTimeout)));
    };
    s.getLivePage = [](qint64 page, qint64 limit, qint64 classroomID, qint64 uID, bool containTest, quint64 status,
                       Answer answer, Timeout onTimeout) {
        ZNAPIHelper::getMyCourseWithStart(page, limit, classroomID, uID, containTest, qint64(status),
                                          completion(std::move(answer)), timeout(std::move(onTimeout)));
    };
    s.getCourseInfo = [](const QString &roomID, Answer answer, Timeout onTimeout) {
        ZNAPIHelper::getCourseInfo(roomID, completion(std::move(answer)), timeout(std::move(onTimeout)));
    };
    // A plain static function, so it can run on the writer thread without any captured state.
    s.writeFile = &ZNCourseServices::writeCourseFile;
    s.removePath = [](const QString &path) { ZNPathManager::sharedManager().removeFolderOrFile(path); };
    return s;
}

bool ZNCourseServices::writeCourseFile(const QString &path, const QVariant &value, QString *error)
{
    qsizetype replaced = 0;
    const bool written = PlistCodec::writeFile(path, value, error, PlistCodec::Nul::Replace, &replaced);
    // Warns only after a successful write: two replaced characters give one warning with the count
    // 2, while a failure is reported just through the result and error.
    if (written && replaced > 0)
        qCWarning(lcZNFiles).noquote()
            << QStringLiteral("course file %1: %2 characters U+0000, which a property list cannot hold, were written as U+FFFD")
                   .arg(path)
                   .arg(replaced);
    return written;
}
