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
    if (m_testCourseTimer)
        m_testCourseTimer->stop();
    m_testCourseFireDate.reset();
    const bool live = m_liveStatus == CourseLiveStatusCommand::start
                      || m_liveControlStatus == ZebCourseLiveControlStatus::connecting || publisherActive()
                      || m_core.reconnecting;
    liveLog("finishTestCourse(_:)", QStringLiteral("test course %1 at its limit").arg(course->roomID));
    testCourseFeed(LiveSessionCore::TestCourseEvent::limitReached, QString(), live);
}

void ZebCourseLiveObject::testCourseFeed(LiveSessionCore::TestCourseEvent event, const QString &why, bool live)
{
    using namespace LiveSessionCore;
    const TestCourseResult result = testCourseStep(m_testCourse, event, live);
    m_testCourse = result.state;
    for (const TestCourseEffect effect : result.effects) {
        switch (effect) {
        case TestCourseEffect::stopLive:
            stopLiveStream(StopReason::testCourseEnded);
            break;
        case TestCourseEffect::sendFinish:
            sendTestCourseFinish();
            break;
        case TestCourseEffect::tellFailed:
            // The live is stopped already; the finish goes out again when the connection reopens.
            liveLog("finishTestCourse(_:)", why);
            if (m_root)
                showMessage(m_root, kFinishFailedText, false, 5);
            break;
        }
    }
}

void ZebCourseLiveObject::sendTestCourseFinish()
{
    const QString room = QString::number(m_course->roomID);
    QPointer<ZebCourseLiveObject> self(this);
    const int reloadDelayMs = m_timings.reloadDelayMs;
    const ZebCourseModelPtr course = m_course;
    ZNAPIHelper::courseFinish(
        room,
        [self, room, course, reloadDelayMs](const ZNRequestItem &, bool success, const QVariantMap &) {
            if (!success) {
                if (self && !self->m_removed)
                    self->testCourseFeed(LiveSessionCore::TestCourseEvent::finishRefused, QStringLiteral("course finish refused"));
                return;
            }
            if (self && !self->m_removed)
                self->testCourseFeed(LiveSessionCore::TestCourseEvent::finishTaken);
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
                self->testCourseFeed(LiveSessionCore::TestCourseEvent::finishRefused, QStringLiteral("course finish timed out"));
        });
}

