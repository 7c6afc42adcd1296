#pragma once

#include "Course/ZebCourseDefines.h"
#include "Live/Session/LiveSessionCore.h"
#include "Live/Session/ZebLiveDefines.h"
#include "Live/Session/ZebLiveReplyObject.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Live/Session/ZebPlayerTeacherControlDelegate.h"
#include "Kit/DelegatePointer.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

struct ZebCourseModel;

// The teachers of one course, loaded page by page ("Multiplayer.Course.Teachers"), the rule of
// who leads the course, and the stage acts sent for them ("Multiplayer.Course.Teachercontrol").
// A reload replaces the records; a refresh updates the records already held in place, so
// callers may keep them. A walk over the pages that fails leaves the list as it was: host,
// room and close decisions are made on it, so a partial or empty list must not replace a good
// one. A record changed here after a list was asked for keeps that change when the list comes:
// the list was made before it, so it cannot undo it (the next list asked for brings the
// service's word). Everything runs on the GUI thread.
class ZebPlayerTeacherControl : public QObject
{
    Q_OBJECT
public:
    using PageCompletion = std::function<void(const std::optional<ZebPlayerTeacherList> &page)>;

    explicit ZebPlayerTeacherControl(std::shared_ptr<const ZebCourseModel> course, QObject *parent = nullptr);
    ~ZebPlayerTeacherControl() override;

    const std::shared_ptr<const ZebCourseModel> &course() const { return m_course; }
    // The course read again from the service replaces the one the list was made for.
    void setCourse(std::shared_ptr<const ZebCourseModel> course)
    {
        if (course)
            m_course = std::move(course);
    }
    const ZebPlayerTeacherList &teachers() const { return m_teachers; }
    // `teachers` without the first record of the course's creator; the same objects.
    const ZebPlayerTeacherList &teachersWithoutCreater() const { return m_teachersWithoutCreater; }
    int limit() const { return m_limit; }

    // The delegate is held weakly: it must be a QObject, and its destruction unsets it.
    template <typename T>
    void setDelegate(T *delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<ZebPlayerTeacherControlDelegate, T>);
        setDelegate(static_cast<QObject *>(delegate), static_cast<ZebPlayerTeacherControlDelegate *>(delegate));
    }
    void setDelegate(QObject *lifetime, ZebPlayerTeacherControlDelegate *delegate);
    ZebPlayerTeacherControlDelegate *delegate() const;

    // Loads every page and replaces the list; a course without a creater record gets one at the
    // front. The delegate is told afterwards.
    void reloadTeachers();
    // The last list asked for came from the service (otherwise the records held stayed).
    bool lastListLoaded() const { return m_lastListLoaded; }
    // Loads every page and merges it into the records held. With `abnormal` the signed-in
    // user's own stage ends: as a co-teacher on the stage he sends finish (and `pendingStatus`
    // 2 or 3 is sent again for the room), as an invited one refuse to the leader. The delegate
    // is told afterwards.
    void refreshTeachers(bool abnormal, quint64 pendingStatus);
    // Where a pause or stop still owed goes when a co-teacher's stage ends on a refreshed list:
    // the live session's own sender slot, which tells it only if it is still owed by then. Without
    // one, the process's live status sender.
    using Resend = std::function<void(CourseLiveStatusCommand)>;
    void setResend(Resend resend) { m_resend = std::move(resend); }
    // One page (index from 0), tried at most three times; `completion` gets the page, an empty
    // list when the answer holds none, or none after the last failed attempt.
    void requestTeachers(int start, int retryCount, PageCompletion completion);

    void removeTeacher(const std::shared_ptr<ZebPlayerTeacher> &teacher);
    // Merges a list asked for at revision `askedAt` (see `revision()`); records changed here
    // since then keep their stage and presence.
    void mergeTeachers(const ZebPlayerTeacherList &teachers, quint64 askedAt);
    void mergeTeachers(const ZebPlayerTeacherList &teachers) { mergeTeachers(teachers, revision()); }

    // The one way to change a teacher's stage or presence: the change is stamped so that a list
    // asked for before it cannot undo it.
    void setActStatus(const std::shared_ptr<ZebPlayerTeacher> &teacher, ZebPlayerTeacherActStatus status);
    void setOnline(const std::shared_ptr<ZebPlayerTeacher> &teacher, bool online);
    // A teacher's stage and presence, read from the stage records: a record's own `actStatus`
    // and `online` are only what its list said (they stand alone for a teacher without an id,
    // whom no stage event can name). A missing teacher is off the stage and away.
    ZebPlayerTeacherActStatus actStatus(const std::shared_ptr<ZebPlayerTeacher> &teacher) const;
    bool isOnline(const std::shared_ptr<ZebPlayerTeacher> &teacher) const;
    // Counts the changes made through the two setters.
    quint64 revision() const { return stageRecords().revision; }
    // The stage records are kept by a live session's core: `write` takes a stage event into it
    // at once (such events have no effects) and gives the records after it. Without one the
    // control keeps them in a core state of its own.
    using StageWriter = std::function<const LiveSessionCore::StageRecords &(const LiveSessionCore::Event &)>;
    void setStageWriter(StageWriter write);
    // Replaces the list as given; the delegate is not told.
    void setTeachers(const ZebPlayerTeacherList &teachers);

    // Whether the signed-in user leads the course: the first host, else the first creater.
    bool isHost() const;

    // Sends one stage act concerning `teacher` (nothing without a user id). The host ends the
    // other stages before he invites or agrees.
    void sendAct(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher);
    // Ends the stage (finish) or invitation (cancel) of every other teacher.
    void endOtherStages(const std::shared_ptr<ZebPlayerTeacher> &except);
    // Sends the act; a failed answer is sent once more, a time-out is not.
    void sendLiveReply(const ZebLiveReplyObject &reply, int retryCount);

private:
    struct Walk;
    void walkPage(const std::shared_ptr<Walk> &walk, int start);
    void rebuildWithoutCreater();
    Resend m_resend;
    void endOwnStage(quint64 pendingStatus);
    std::shared_ptr<ZebPlayerTeacher> leader() const;
    void tellDelegateLater();
    // Takes a list asked for at `askedAt` into the stage records, field by field: a field
    // changed here since then keeps its value.
    void takeStages(const ZebPlayerTeacherList &fresh, quint64 askedAt);

    std::shared_ptr<const ZebCourseModel> m_course;
    ZebPlayerTeacherList m_teachers;
    ZebPlayerTeacherList m_teachersWithoutCreater;
    int m_limit = 50;
    const LiveSessionCore::StageRecords &stageRecords() const { return m_stageRecords ? *m_stageRecords : m_ownCore.stage; }
    void writeStage(const LiveSessionCore::Event &event);
    // The stage and presence of each teacher with an id, as the session's core keeps them.
    StageWriter m_writeStage;
    const LiveSessionCore::StageRecords *m_stageRecords = nullptr;
    LiveSessionCore::State m_ownCore;
    DelegatePointer<ZebPlayerTeacherControlDelegate> m_delegate;
    bool m_lastListLoaded = true;
};
