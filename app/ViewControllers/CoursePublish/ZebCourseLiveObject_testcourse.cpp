// The time limit of a test course: counted from the service's liveDuration each time the
// course goes live, suspended while it is not live, and the course finished when it runs out.

#include "ZebCourseLiveObject.h"

#include "NotificationCenter.h"
#include "ZNAPIHelper.h"
#include "ZNCourseManager.h"
#include "ZebLiveLog.h"
#include "ZebCoursePublishViewController.h"
#include "ZebToastView.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kReloadLists = QStringLiteral("msg.main.should.reload.data");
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

void ZebCourseLiveObject::armTestCourseTimer()
{
    if (!m_course->test || m_removed)
        return;
    if (!m_testCourseTimer) {
        m_testCourseTimer = new QTimer(this);
        m_testCourseTimer->setSingleShot(true);
        connect(m_testCourseTimer, &QTimer::timeout, this, [this] {
            if (m_removed || !m_testCourseFireDate)
                return;
            if (now() < *m_testCourseFireDate) {
                scheduleTestCourseCheck();
                return;
            }
            m_testCourseFireDate.reset();
            finishTestCourse(m_course);
        });
    }
    m_testCourseTimer->stop();
    m_testCourseFireDate.reset();
    if (m_liveStatus != CourseLiveStatusCommand::start)
        return; // suspended: the limit does not run out while the course is not live
    QPointer<ZebCourseLiveObject> self(this);
    const ZebCourseModelPtr course = m_course;
    ZNCourseManager::getInstance().updateCourse(course, [self](const ZebCourseModelPtr &updated) {
        if (!self || self->m_removed || self->m_liveStatus != CourseLiveStatusCommand::start)
            return;
        const double counted = updated ? updated->liveDuration : self->m_course->liveDuration;
        self->m_testCourseFireDate = self->now() + testCourseLimit - counted;
        liveLog("testCourseTimer", QStringLiteral("test course live for %1 s, limit in %2 s")
                                          .arg(counted)
                                          .arg(testCourseLimit - counted));
        self->scheduleTestCourseCheck();
    });
}

// Wakes at the fire date, at the latest after one clock tick, and checks the clock then: the
// session's clock, not the timer, decides when the limit is reached.
void ZebCourseLiveObject::scheduleTestCourseCheck()
{
    if (!m_testCourseTimer || !m_testCourseFireDate)
        return;
    const double remainingMs = std::max(0.0, (*m_testCourseFireDate - now()) * 1000.0);
    m_testCourseTimer->start(int(std::min<double>(remainingMs, m_timings.clockTickMs)));
}

void ZebCourseLiveObject::finishTestCourse(const ZebCourseModelPtr &course)
{
    if (m_removed || !course)
        return;
    const bool first = !m_testCourseDidFinishTag;
    m_testCourseDidFinishTag = true;
    if (m_testCourseTimer)
        m_testCourseTimer->stop();
    m_testCourseFireDate.reset();
    // The limit ends the live whenever it is reached, also after a finish that has not gone
    // through yet and the teacher started again meanwhile.
    const bool live = m_liveStatus == CourseLiveStatusCommand::start
                      || m_liveControlStatus == ZebCourseLiveControlStatus::connecting || publisherActive()
                      || m_core.reconnecting;
    if (!first && !live)
        return;
    liveLog("finishTestCourse(_:)", QStringLiteral("finish test course %1").arg(course->roomID));
    stopLiveStream(LiveSessionCore::StopReason::testCourseEnded);
    if (m_testCourseFinish == TestCourseFinish::none || m_testCourseFinish == TestCourseFinish::failed)
        sendTestCourseFinish();
}

void ZebCourseLiveObject::sendTestCourseFinish()
{
    m_testCourseFinish = TestCourseFinish::sending;
    const QString room = QString::number(m_course->roomID);
    QPointer<ZebCourseLiveObject> self(this);
    const int reloadDelayMs = m_timings.reloadDelayMs;
    const ZebCourseModelPtr course = m_course;
    ZNAPIHelper::courseFinish(
        room,
        [self, room, course, reloadDelayMs](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!success) {
                if (self && !self->m_removed)
                    self->testCourseFinishFailed(QStringLiteral("course finish refused"));
                return;
            }
            if (self)
                self->m_testCourseFinish = TestCourseFinish::done;
            ZNAPIHelper::getRoomCountRoomID(
                room,
                [self, course, reloadDelayMs](const ZNRequestItem &, bool success, const QVariantMap &answer) {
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
                        ZNCourseManager &cache = ZNCourseManager::getInstance();
                        cache.deleteLiveCourse(course);
                        cache.addLiveCourse(updated);
                        if (self && !self->m_removed) {
                            self->setCourse(updated);
                            self->stopLiveStream(LiveSessionCore::StopReason::testCourseFinished);
                        }
                    }
                    NotificationCenter::defaultCenter().post(kReloadLists, {});
                    // The window may close meanwhile: the second reload does not depend on it.
                    QTimer::singleShot(reloadDelayMs, QCoreApplication::instance(),
                                       [] { NotificationCenter::defaultCenter().post(kReloadLists, {}); });
                },
                [](const ZNRequestItem &) {});
        },
        [self](const ZNRequestItem &) {
            if (self && !self->m_removed)
                self->testCourseFinishFailed(QStringLiteral("course finish timed out"));
        });
}

// The live is stopped already; the teacher is told, and the finish goes out again when the
// connection reopens.
void ZebCourseLiveObject::testCourseFinishFailed(const QString &why)
{
    m_testCourseFinish = TestCourseFinish::failed;
    liveLog("finishTestCourse(_:)", why);
    if (m_root)
        showMessage(m_root, kFinishFailedText, false, 5);
}
