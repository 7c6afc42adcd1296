#include "ZebCourseLiveObject.h"

#include "ZNAPIHelper.h"
#include "ZNFileLog.h"
#include "ZebCourseDefines.h"

#include <QTimer>

#include <atomic>

namespace {
std::atomic_int stopDelayMs{800};
}

ZebCourseLiveObject::ZebCourseLiveObject(ZebCourseModelPtr course, QObject *parent)
    : QObject(parent)
    , m_course(std::move(course))
{
}

void ZebCourseLiveObject::setStopDelayMs(int ms)
{
    stopDelayMs = ms;
}

QString ZebCourseLiveObject::roomID() const
{
    return m_course ? QString::number(m_course->roomID) : QString();
}

void ZebCourseLiveObject::enterLeaveLiveRoom(bool isEnter)
{
    m_inRoom = isEnter;
    const QString room = roomID();
    auto done = [room, isEnter](const ZNRequestItem &, bool success, const QVariantMap &) {
        ZN_LOG(QStringLiteral("%1 room %2: %3")
                   .arg(isEnter ? QStringLiteral("enter") : QStringLiteral("leave"), room,
                        success ? QStringLiteral("ok") : QStringLiteral("failed")));
    };
    auto timeout = [room, isEnter](const ZNRequestItem &) {
        ZN_LOG(QStringLiteral("%1 room %2: timeout").arg(isEnter ? QStringLiteral("enter") : QStringLiteral("leave"), room));
    };
    if (isEnter)
        ZNAPIHelper::enterRoomWithRoomID(room, done, timeout);
    else
        ZNAPIHelper::leaveLiveRoom(room, done, timeout);
}

void ZebCourseLiveObject::stopLiveStream(bool isPause, bool sendStopCmd, bool, bool, const std::optional<QString> &)
{
    ZN_LOG(QStringLiteral("stop stream"));
    if (isPause || !sendStopCmd)
        return;
    const QString room = roomID();
    QTimer::singleShot(stopDelayMs.load(), this, [room] {
        ZNAPIHelper::coursePlayLive(
            room, static_cast<qint64>(CourseLiveStatusCommand::stop),
            [room](const ZNRequestItem &, bool success, const QVariantMap &) {
                ZN_LOG(QStringLiteral("stop live %1: %2").arg(room, success ? QStringLiteral("ok") : QStringLiteral("failed")));
            },
            [room](const ZNRequestItem &) { ZN_LOG(QStringLiteral("stop live %1: timeout").arg(room)); });
    });
}
