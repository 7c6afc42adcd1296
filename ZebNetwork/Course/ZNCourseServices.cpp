#include "ZNCourseServices.h"

#include "ZNWebSocketMgr.h"

#include <QDateTime>

ZNCourseServices ZNCourseServices::standard()
{
    ZNCourseServices s;
    s.currentUser = []() -> std::optional<User> { return std::nullopt; };
    s.isConnectionOpen = [] { return ZNWebSocketMgr::standard().isOpen(); };
    s.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    s.getRecordPage = [](const QString &, qint64, qint64, qint64, Answer, Timeout timeout) { timeout(); };
    s.getLivePage = [](qint64, qint64, qint64, qint64, bool, quint64, Answer, Timeout timeout) { timeout(); };
    s.getCourseInfo = [](const QString &, Answer, Timeout timeout) { timeout(); };
    return s;
}
