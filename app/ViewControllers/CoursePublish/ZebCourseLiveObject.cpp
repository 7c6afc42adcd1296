/*
 * Ties one course to its live window and reports room entry, leaving and the stop of a live to the
 * service. create wires the screen to the session and puts the session in the registry;
 * shouldCloseWindow leaves the room and takes the session out again. Answers from the service are
 * only logged, so m_inRoom records the last request, not a confirmed state.
 */
#include "ZebCourseLiveObject.h"

#include "ZNAPIHelper.h"
#include "ZNFileLog.h"
#include "ZebCourseDefines.h"
#include "ZebCoursePublishViewController.h"
#include "ZebCourseResourceManager.h"
#include "ZebVCObjectManager.h"

#include <QTimer>

std::shared_ptr<ZebCourseLiveObject> ZebCourseLiveObject::create(ZebCoursePublishViewController *root,
                                                                  const ZebCourseModelPtr &course)
{
    auto session = std::make_shared<ZebCourseLiveObject>(root, course);
    if (root) {
        root->setCourse(course);
        if (course)
            root->setResourceManager(new ZebCourseResourceManager(*course));
        root->setDelegate(std::static_pointer_cast<ZebCoursePublishVCDelegate>(session));
    }
    // Runs for a null root too, which gives a registered session without a screen.
    ZebVCObjectManager::shared().append(session);
    return session;
}

ZebCourseLiveObject::ZebCourseLiveObject(ZebCoursePublishViewController *root, ZebCourseModelPtr course)
    : m_root(root)
    , m_course(std::move(course))
{
}

QString ZebCourseLiveObject::roomID() const
{
    return m_course ? QString::number(m_course->roomID) : QString();
}

void ZebCourseLiveObject::after(int ms, std::function<void()> work)
{
    if (m_timer)
        m_timer(ms, this, std::move(work));
    else
        QTimer::singleShot(ms, this, std::move(work));
}

void ZebCourseLiveObject::removeFromMemory()
{
    ZebVCObjectManager::shared().removeObject(this);
}

bool ZebCourseLiveObject::shouldCloseWindow()
{
    // Leaving comes first, while the registry still holds the session. With an application object
    // the removal only queues the release, so this call can finish on a live object.
    enterLeaveLiveRoom(false);
    removeFromMemory();
    return true;
}

void ZebCourseLiveObject::enterLeaveLiveRoom(bool isEnter)
{
    m_inRoom = isEnter;
    const QString room = roomID();
    // The callbacks copy the room and the direction and never touch the session, which may be gone
    // when they run.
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
    // A pause, or a stop without sendStopCmd, sends nothing to the service.
    if (isPause || !sendStopCmd)
        return;
    const QString room = roomID();
    after(kStopDelayMs, [room] {
        ZNAPIHelper::coursePlayLive(
            room, static_cast<qint64>(CourseLiveStatusCommand::stop),
            [room](const ZNRequestItem &, bool success, const QVariantMap &) {
                ZN_LOG(QStringLiteral("stop live %1: %2").arg(room, success ? QStringLiteral("ok") : QStringLiteral("failed")));
            },
            [room](const ZNRequestItem &) { ZN_LOG(QStringLiteral("stop live %1: timeout").arg(room)); });
    });
}
