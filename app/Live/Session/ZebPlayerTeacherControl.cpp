/*
 * Keeps a course's teacher list with each teacher's stage and presence, and sends the co-teacher
 * acts. A reload or refresh walks the list page by page, writes the stages it brought, updates the
 * list and then tells the delegate from a queued call. Stages of teachers with an id live in
 * records keyed by that id, held here until a stage writer is set and by the writer's side
 * afterwards; a teacher without an id carries them on the object itself. The list without the
 * creater is derived from the full one and has to follow its changes.
 */
#include "Live/Session/ZebPlayerTeacherControl.h"

#include "Live/Session/MultiPlayerTeacherRequest.h"
#include "APIHelper/ZNAPIHelper.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Course/ZebCourseModel.h"
#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebLiveModelFields.h"
#include "Live/Session/ZebTeacherPages.h"

#include <QJsonDocument>

#include <limits>

// State of one walk over the pages. The page callbacks share it, so it lives until the last of
// them is gone.
struct ZebPlayerTeacherControl::Walk {
    ZebPlayerTeacherList accumulated;
    // (every page arrived, the pages' records)
    std::function<void(bool complete, const ZebPlayerTeacherList &teachers)> done;
};

ZebPlayerTeacherControl::ZebPlayerTeacherControl(std::shared_ptr<const ZebCourseModel> course, QObject *parent)
    : QObject(parent)
    , m_course(std::move(course))
{
    Q_ASSERT(m_course);
}

ZebPlayerTeacherControl::~ZebPlayerTeacherControl() = default;

void ZebPlayerTeacherControl::setDelegate(QObject *lifetime, ZebPlayerTeacherControlDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

ZebPlayerTeacherControlDelegate *ZebPlayerTeacherControl::delegate() const
{
    return m_delegate.get();
}

// Replaces the held list, but only once every page has arrived; after a failed page the old list
// stays. Either way the delegate is told.
void ZebPlayerTeacherControl::reloadTeachers()
{
    auto walk = std::make_shared<Walk>();
    // Read before the first page is requested: a later reading would make stages changed during
    // the walk look older than the list.
    const quint64 askedAt = revision();
    walk->done = [this, askedAt](bool complete, const ZebPlayerTeacherList &teachers) {
        m_lastListLoaded = complete;
        if (complete) {
            // Stages changed here since the list was asked for keep that change.
            takeStages(teachers, askedAt);
            m_teachers = teachers;
            const bool hasCreater = std::any_of(m_teachers.cbegin(), m_teachers.cend(), [](const auto &t) {
                return t->role == ZebPlayerTeacherRole::creater;
            });
            // leader() falls back to the creater when there is no host, so a list without one gets
            // a minimal record made from the course's uID.
            if (!hasCreater) {
                auto creater = std::make_shared<ZebPlayerTeacher>();
                creater->uID = m_course->uID;
                creater->role = ZebPlayerTeacherRole::creater;
                m_teachers.prepend(creater);
            }
            rebuildWithoutCreater();
        } else {
            qCWarning(lcLiveModels) << "reloadTeachers: the list of room" << m_course->roomID
                                    << "could not be loaded; the current list stays";
        }
        tellDelegateLater();
    };
    walkPage(walk, 0);
}

// Merges into the held list instead of replacing it: held objects stay the same objects, and
// teachers missing from the answer stay listed.
void ZebPlayerTeacherControl::refreshTeachers(bool abnormal, quint64 pendingStatus)
{
    auto walk = std::make_shared<Walk>();
    const quint64 askedAt = revision();
    walk->done = [this, abnormal, pendingStatus, askedAt](bool complete, const ZebPlayerTeacherList &teachers) {
        m_lastListLoaded = complete;
        if (complete) {
            mergeTeachers(teachers, askedAt);
        } else {
            qCWarning(lcLiveModels) << "refreshTeachers: the list of room" << m_course->roomID
                                    << "could not be loaded; the current records stay";
        }
        // The own stage has ended whatever the service could tell us: end it on the records held.
        if (abnormal)
            endOwnStage(pendingStatus);
        tellDelegateLater();
    };
    walkPage(walk, 0);
}

// Asks for one page at a time; a full page means there may be another. If m_limit were 20, 45
// teachers would take pages of 20, 20 and 5, and 40 teachers a third, empty page to end the walk.
void ZebPlayerTeacherControl::walkPage(const std::shared_ptr<Walk> &walk, int start)
{
    requestTeachers(start, 0, [this, walk, start](const std::optional<ZebPlayerTeacherList> &page) {
        // requestTeachers answers only while this control exists.
        if (!page) {
            walk->done(false, walk->accumulated);
            return;
        }
        walk->accumulated.append(*page);
        if (page->size() >= m_limit)
            walkPage(walk, start + 1);
        else
            walk->done(true, walk->accumulated);
    });
}

void ZebPlayerTeacherControl::requestTeachers(int start, int retryCount, PageCompletion completion)
{
    MultiPlayerTeacherRequest request;
    request.roomID = m_course->roomID;
    // Pages count from 0 here and from 1 in the request.
    request.start = start + 1;
    request.limit = m_limit;
    ZebTeacherPages::request(QStringLiteral("Multiplayer.Course.Teachers"), request.toVariantMap(), this, retryCount,
                             std::move(completion));
}

// Compares pointers, so another object with the same uID stays. Both lists are changed directly,
// and the teacher's stage record is left alone.
void ZebPlayerTeacherControl::removeTeacher(const std::shared_ptr<ZebPlayerTeacher> &teacher)
{
    m_teachers.removeAll(teacher);
    m_teachersWithoutCreater.removeAll(teacher);
}

void ZebPlayerTeacherControl::mergeTeachers(const ZebPlayerTeacherList &teachers, quint64 askedAt)
{
    takeStages(teachers, askedAt);
    for (const auto &fresh : teachers) {
        // Two missing ids compare equal, so a fresh record without an id matches the first held
        // one without an id.
        const auto it = std::find_if(m_teachers.begin(), m_teachers.end(),
                                     [&](const auto &held) { return held->uID == fresh->uID; });
        if (it != m_teachers.end()) {
            // For a teacher with an id, takeStages has already written the stage. Other fields,
            // such as the name, stay as held.
            if (!fresh->uID) { // no stage records without an id: the list's word
                (*it)->actStatus = fresh->actStatus;
                (*it)->online = fresh->online;
            }
        } else {
            m_teachers.append(fresh);
        }
    }
    rebuildWithoutCreater();
}

void ZebPlayerTeacherControl::setActStatus(const std::shared_ptr<ZebPlayerTeacher> &teacher, ZebPlayerTeacherActStatus status)
{
    if (!teacher)
        return;
    // The event names the stage alone; setOnline sends one that names the presence alone.
    if (teacher->uID)
        writeStage(LiveSessionCore::StageSet{.teacher = *teacher->uID, .actStatus = status});
    else
        teacher->actStatus = status;
}

void ZebPlayerTeacherControl::setOnline(const std::shared_ptr<ZebPlayerTeacher> &teacher, bool online)
{
    if (!teacher)
        return;
    if (teacher->uID)
        writeStage(LiveSessionCore::StageSet{.teacher = *teacher->uID, .online = online});
    else
        teacher->online = online;
}

ZebPlayerTeacherActStatus ZebPlayerTeacherControl::actStatus(const std::shared_ptr<ZebPlayerTeacher> &teacher) const
{
    if (!teacher)
        return ZebPlayerTeacherActStatus::none;
    if (!teacher->uID)
        return teacher->actStatus;
    // An id without a record reads as a default-constructed one; the lookup adds nothing.
    return stageRecords().byTeacher.value(*teacher->uID).actStatus;
}

bool ZebPlayerTeacherControl::isOnline(const std::shared_ptr<ZebPlayerTeacher> &teacher) const
{
    if (!teacher)
        return false;
    if (!teacher->uID)
        return teacher->online;
    return stageRecords().byTeacher.value(*teacher->uID).online;
}

void ZebPlayerTeacherControl::takeStages(const ZebPlayerTeacherList &fresh, quint64 askedAt)
{
    LiveSessionCore::StageListAnswered answered{.askedAt = askedAt, .entries = {}};
    for (const auto &t : fresh) {
        // Records are keyed by id, so teachers without one are left out; their stage stays on the
        // object.
        if (t && t->uID)
            answered.entries.append({.teacher = *t->uID, .actStatus = t->actStatus, .online = t->online});
    }
    if (!answered.entries.isEmpty())
        writeStage(answered);
}

void ZebPlayerTeacherControl::setStageWriter(StageWriter write)
{
    m_writeStage = std::move(write);
    // The records kept here until now go to the session's: they were set before anything there.
    LiveSessionCore::StageListAnswered handed{.askedAt = std::numeric_limits<quint64>::max(), .entries = {}};
    for (auto it = m_ownCore.stage.byTeacher.cbegin(); it != m_ownCore.stage.byTeacher.cend(); ++it)
        handed.entries.append({.teacher = it.key(), .actStatus = it->actStatus, .online = it->online});
    // No revision exceeds the largest quint64, so no stage counts as changed after this hand-over.
    // The address of the returned records is kept, so they must stay valid there until the next
    // write. Without a writer the pointer is null.
    m_stageRecords = m_writeStage ? &m_writeStage(handed) : nullptr;
    // Cleared after its entries were copied into the hand-over; done earlier, they would be lost.
    m_ownCore = LiveSessionCore::State();
}

void ZebPlayerTeacherControl::writeStage(const LiveSessionCore::Event &event)
{
    if (m_writeStage) {
        // Taken anew after each write, since the writer may return records at another address.
        m_stageRecords = &m_writeStage(event);
        return;
    }
    const LiveSessionCore::Result result = LiveSessionCore::step(m_ownCore, event);
    // The step's effects are not carried out here, so a stage event must not produce any.
    Q_ASSERT(result.effects.isEmpty());
    m_ownCore = result.state;
}

void ZebPlayerTeacherControl::setTeachers(const ZebPlayerTeacherList &teachers)
{
    // The list counts as asked for right now, so no earlier stage change is newer than it.
    takeStages(teachers, revision());
    m_teachers = teachers;
    rebuildWithoutCreater();
}

void ZebPlayerTeacherControl::rebuildWithoutCreater()
{
    m_teachersWithoutCreater = m_teachers;
    const qint64 creater = m_course->uID;
    // Found by the course's uID, not by role, and just the first match is taken out. The full list
    // keeps the creater.
    const auto it = std::find_if(m_teachersWithoutCreater.begin(), m_teachersWithoutCreater.end(),
                                 [creater](const auto &t) { return t->uID == creater; });
    if (it != m_teachersWithoutCreater.end())
        m_teachersWithoutCreater.erase(it);
}

// Two passes, so a host wins wherever it stands: creater, teacher, host gives the host. Without
// either role the result is null.
std::shared_ptr<ZebPlayerTeacher> ZebPlayerTeacherControl::leader() const
{
    for (const auto &t : m_teachers) {
        if (t->role == ZebPlayerTeacherRole::host)
            return t;
    }
    for (const auto &t : m_teachers) {
        if (t->role == ZebPlayerTeacherRole::creater)
            return t;
    }
    return nullptr;
}

bool ZebPlayerTeacherControl::isHost() const
{
    const auto me = ZebLiveModelFields::signedInUserNumber();
    if (!me)
        return false;
    const auto lead = leader();
    // Since leader() falls back to the creater, this is also true for the creater while no host is
    // listed. Ids are compared as numbers here, not as text as in isMe().
    return lead && lead->uID == *me;
}

// Takes the signed-in user off the stage. What is sent depends on the stage held: living sends a
// finish, invite a refusal, and none ends the method at once.
void ZebPlayerTeacherControl::endOwnStage(quint64 pendingStatus)
{
    const auto me = ZebLiveModelFields::signedInUserNumber();
    if (!me)
        return;
    const auto it = std::find_if(m_teachers.cbegin(), m_teachers.cend(), [&](const auto &t) { return t->uID == *me; });
    if (it == m_teachers.cend())
        return;
    const auto mine = *it;
    const ZebPlayerTeacherActStatus stage = actStatus(mine);
    if (stage == ZebPlayerTeacherActStatus::none)
        return;
    // The leader's own stage ends in the records alone; no act is sent.
    if (isHost()) {
        setActStatus(mine, ZebPlayerTeacherActStatus::none);
        return;
    }
    const auto lead = leader();
    if (!lead)
        return;
    if (stage == ZebPlayerTeacherActStatus::living) {
        sendAct(ZebLiveInviteAct::finish, mine);
        const auto pending = static_cast<CourseLiveStatusCommand>(pendingStatus);
        // A pause or stop still pending is sent again, through m_resend when it is set; other
        // values, such as a start, are dropped.
        if (pending == CourseLiveStatusCommand::pause || pending == CourseLiveStatusCommand::stop) {
            if (m_resend)
                m_resend(pending);
            else
                ZebCourseLiveStatusObject::shared().sendCmd(pending, QString::number(m_course->roomID), false, 10.0, {});
        }
    } else if (stage == ZebPlayerTeacherActStatus::invite) {
        // The refusal carries the leader's id, while the finish above carries the user's own.
        sendAct(ZebLiveInviteAct::refuse, lead);
    }
    // Set without waiting for the answer, so the stage ends here even if sending the act fails.
    setActStatus(mine, ZebPlayerTeacherActStatus::none);
}

void ZebPlayerTeacherControl::sendAct(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher)
{
    if (!teacher || !teacher->uID)
        return;
    // When the leader invites or agrees, the other stages end first, so their finish and cancel
    // requests are issued before the new act.
    if (isHost() && (act == ZebLiveInviteAct::invite || act == ZebLiveInviteAct::agree))
        endOtherStages(teacher);
    ZebLiveReplyObject reply;
    // A record without a room (the creater record a reload adds) acts in the course's room.
    reply.roomID = teacher->roomID ? teacher->roomID : std::optional<qint64>(m_course->roomID);
    reply.uID = QString::number(*teacher->uID);
    reply.act = act;
    sendLiveReply(reply, 0);
}

void ZebPlayerTeacherControl::endOtherStages(const std::shared_ptr<ZebPlayerTeacher> &except)
{
    // A copy: a reply's answer never changes the list, but stay safe against re-entry.
    const ZebPlayerTeacherList teachers = m_teachers;
    for (const auto &t : teachers) {
        // Compared by pointer: pass the object held in the list, or the same teacher's stage is
        // ended too. The leader's own record is not exempt.
        if (t == except)
            continue;
        std::optional<ZebLiveInviteAct> act;
        if (actStatus(t) == ZebPlayerTeacherActStatus::living)
            act = ZebLiveInviteAct::finish;
        else if (actStatus(t) == ZebPlayerTeacherActStatus::invite)
            act = ZebLiveInviteAct::cancel;
        if (!act)
            continue;
        // Done before the id check, so a teacher without an id, who cannot be named in a reply,
        // still leaves the stage here.
        setActStatus(t, ZebPlayerTeacherActStatus::none);
        if (!t->uID)
            continue;
        ZebLiveReplyObject reply;
        reply.roomID = t->roomID ? t->roomID : std::optional<qint64>(m_course->roomID);
        reply.uID = QString::number(*t->uID);
        reply.act = act;
        sendLiveReply(reply, 0);
    }
}

void ZebPlayerTeacherControl::sendLiveReply(const ZebLiveReplyObject &reply, int retryCount)
{
    const QVariantMap values = reply.toVariantMap();
    qCInfo(lcLiveModels).noquote() << QStringLiteral("sendLiveReply(_:retryCount:) %1 发送action %2")
                                         .arg(__LINE__)
                                         .arg(QString::fromUtf8(QJsonDocument(reply.toJson()).toJson(QJsonDocument::Compact)));
    // Becomes null when the control is destroyed, so a late answer does nothing.
    QPointer<ZebPlayerTeacherControl> self(this);
    ZNAPIHelper::multiPlayerTeacherControl(
        values,
        [self, reply, retryCount](const ZNRequestItem &, bool success, const QVariantMap &) {
            // One retry: a failure at count 0 sends the same reply with count 1, and a failure
            // there ends it, so at most two requests go out.
            if (self && !success && retryCount == 0)
                self->sendLiveReply(reply, 1);
        },
        [](const ZNRequestItem &) {});
}

// Queued even on the same thread, so the delegate runs after the current call has returned and may
// call back into the control. It is looked up when the call runs, so one set in the meantime is
// the one told; with `this` as context, the call is dropped if the control is destroyed first.
void ZebPlayerTeacherControl::tellDelegateLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (ZebPlayerTeacherControlDelegate *d = delegate())
                d->teacherCtrlUpdate(this);
        },
        Qt::QueuedConnection);
}
