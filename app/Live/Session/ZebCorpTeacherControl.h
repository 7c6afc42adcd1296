#pragma once

#include "Shell/ZebApiResponse.h"
#include "Live/Session/ZebCorpTeacherControlDelegate.h"
#include "Live/Session/ZebPlayerEmployee.h"
#include "Live/Session/ZebPlayerTeacher.h"
#include "Kit/DelegatePointer.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// The teachers of the signed-in user's organisation, from which a course's co-teachers are
// chosen ("Multiplayer.Classroom.Teachers", page by page), and adding a teacher to it
// ("Corporation.Employee.Add"). The course's creator is left out of the complete list. The list
// is loaded once per control. Everything runs on the GUI thread.
class ZebCorpTeacherControl : public QObject
{
    Q_OBJECT
public:
    using PageCompletion = std::function<void(const std::optional<ZebPlayerTeacherList> &page)>;
    // (the new teacher, or none; the failure answer, or none)
    using AddCompletion = std::function<void(const std::shared_ptr<ZebPlayerTeacher> &teacher,
                                             const std::optional<ZebApiResponse> &failure)>;

    explicit ZebCorpTeacherControl(qint64 creater, QObject *parent = nullptr);
    ~ZebCorpTeacherControl() override;

    const ZebPlayerTeacherList &teachers() const { return m_teachers; }
    int limit() const { return m_limit; }
    bool finished() const { return m_finished; }
    qint64 creater() const { return m_creater; }

    // The delegate is held weakly: it must be a QObject, and its destruction unsets it.
    template <typename T>
    void setDelegate(T *delegate)
    {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<ZebCorpTeacherControlDelegate, T>);
        setDelegate(static_cast<QObject *>(delegate), static_cast<ZebCorpTeacherControlDelegate *>(delegate));
    }
    void setDelegate(QObject *lifetime, ZebCorpTeacherControlDelegate *delegate);
    ZebCorpTeacherControlDelegate *delegate() const;

    // Starts loading the whole list unless it is complete or already loading: empties it and
    // walks from page 0. (Two walks at once would each append their pages.)
    void startLoading();
    // One page (index from 0), tried at most three times; `completion` gets the page, an empty
    // list when the answer holds none, or none after the last failed attempt.
    void loadTeachers(int retryCount, int start, PageCompletion completion);
    // Appends a page and asks for the next, or completes the list; none tells the failure.
    void handleTeachersPage(const std::optional<ZebPlayerTeacherList> &page, int start);

    // Adds a teacher to the signed-in user's organisation. Result code 2 is final; another
    // failure or a time-out is tried once more. `completion` runs once (unless this control
    // is gone): the new teacher on success, else the failure answer (empty after a time-out).
    void addEmployee(const QString &mobile, const QString &name, int retryCount, AddCompletion completion);

private:
    void sendEmployee(const ZebPlayerEmployee &employee, int retryCount, AddCompletion completion);

    ZebPlayerTeacherList m_teachers;
    int m_limit = 50;
    bool m_finished = false;
    bool m_loading = false;
    qint64 m_creater = 0;
    DelegatePointer<ZebCorpTeacherControlDelegate> m_delegate;
};
