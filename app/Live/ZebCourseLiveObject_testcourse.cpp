// The time limit of a test course: counted from the service's liveDuration each time the
// course goes live, suspended while it is not live, and the course finished when it runs out.

#include "Live/ZebCourseLiveObject.h"

#include "Common/NotificationCenter.h"
#include "Course/ZNCourseManager.h"
#include "Live/Session/ZebLiveLog.h"
#include "Shell/ZebNotificationNames.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Kit/ZebToastView.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kFinishFailedText = QStringLiteral("测试直播已达到限长15分钟，结束课程失败，网络恢复后将自动重试");

// The service's answer as a course's JSON: only the service's keys, never the fields this
// machine keeps for itself.
QVariantMap serviceFields(const QVariantMap &data)
{
    QVariantMap fields = data;
    for (auto it = fields.begin(); it != fields.end();) {
        if (it.key().startsWith(QLatin1String("zeb_")))
            it = fields.erase(it);
        else
            ++it;
    }
    return fields;
}

} // namespace

// The session's core decides when the limit runs out and when the course is finished; this
// carries out what it decides: the check's timer, the count read, the finish sent.
void ZebCourseLiveObject::armTestCourseCheck(int delayMs)
{
    if (isRemoved())
        return;
    if (!m_testCourseTimer) {
        m_testCourseTimer = new QTimer(this);
        m_testCourseTimer->setSingleShot(true);
        connect(m_testCourseTimer, &QTimer::timeout, this, [this] {
            feed(LiveSessionCore::TestCourseCheckDue{.now = now(), .publisherActive = publisherActive()});
        });
    }
    m_testCourseTimer->start(delayMs);
}

void ZebCourseLiveObject::finishTestCourse(const ZebCourseModelPtr &course)
{
    if (isRemoved() || !course)
        return;
    liveLog("finishTestCourse(_:)", QStringLiteral("test course %1 at its limit").arg(course->roomID));
    feed(LiveSessionCore::TestCourseLimitReached{.now = now(), .publisherActive = publisherActive()});
}

void ZebCourseLiveObject::readTestCourseCount()
{
    QPointer<ZebCourseLiveObject> self(this);
    m_readCourse(m_course, [self](const ZebCourseModelPtr &updated) {
        if (!self || self->isRemoved())
            return;
        const double counted = updated ? updated->liveDuration : self->m_course->liveDuration;
        liveLog("testCourseTimer",
                QStringLiteral("test course live for %1 s, limit in %2 s").arg(counted).arg(testCourseLimit - counted));
        self->feed(LiveSessionCore::TestCourseCountRead{.counted = counted, .now = self->now()});
    });
}

void ZebCourseLiveObject::tellTestCourseFinishFailed(const QString &why)
{
    // The live is stopped already; the finish goes out again when the connection reopens.
    liveLog("finishTestCourse(_:)", why);
    if (m_root)
        showMessage(m_root, kFinishFailedText, false, 5);
}

void ZebCourseLiveObject::tellTestCourseLimitReached()
{
    if (m_root)
        showMessage(m_root, QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播"), false, 5);
}

void ZebCourseLiveObject::sendTestCourseFinish()
{
    const QString room = QString::number(m_course->roomID);
    QPointer<ZebCourseLiveObject> self(this);
    const int reloadDelayMs = m_timings.reloadDelayMs;
    const ZebCourseModelPtr course = m_course;
    ZNCourseManager *cache = m_courseCache;
    NotificationCenter *center = m_notifications;
    const RoomRequest count = m_room.count;
    m_room.finishCourse(
        room,
        [self, room, course, reloadDelayMs, cache, center, count](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!success) {
                if (self && !self->isRemoved())
                    self->feed(LiveSessionCore::TestCourseFinishAnswered{.taken = false});
                return;
            }
            if (self && !self->isRemoved())
                self->feed(LiveSessionCore::TestCourseFinishAnswered{.taken = true});
            count(
                room,
                [self, course, reloadDelayMs, cache, center](const ZNRequestItem &, bool success, const QVariantMap &answer) {
                    if (!success)
                        return;
                    const QVariant v = answer.value(QStringLiteral("v"));
                    const QVariant data = v.typeId() == QMetaType::QVariantMap ? v.toMap().value(QStringLiteral("data"))
                                                                               : QVariant();
                    if (data.typeId() == QMetaType::QVariantMap) {
                        // The course changes through a copy that replaces it in the cache and
                        // everywhere the session handed its course: the screen, the teacher
                        // list and the publisher.
                        const ZebCourseModelPtr updated = course->copy();
                        updated->mergeJson(serviceFields(data.toMap()));
                        cache->deleteLiveCourse(course);
                        cache->addLiveCourse(updated);
                        if (self && !self->isRemoved()) {
                            self->setCourse(updated);
                            self->feed(LiveSessionCore::TestCourseFinishCounted{});
                        }
                    }
                    center->post(QString(ZebNotificationMainShouldReloadData), {});
                    // The window may close meanwhile: the second reload does not depend on it.
                    QTimer::singleShot(reloadDelayMs, QCoreApplication::instance(),
                                       [center] { center->post(QString(ZebNotificationMainShouldReloadData), {}); });
                },
                [](const ZNRequestItem &) {});
        },
        [self](const ZNRequestItem &) {
            if (self && !self->isRemoved())
                self->feed(LiveSessionCore::TestCourseFinishAnswered{.taken = false, .timedOut = true});
        });
}

