/*
 * Loads an organisation's teachers page by page into one list and, separately, sends requests that
 * add a teacher. startLoading begins a walk in which loadTeachers fetches a page and
 * handleTeachersPage appends it and asks for the next, until a page comes back short or fails.
 * Either end clears m_loading and tells the delegate through the event loop. Adding a teacher
 * reports to its own completion and leaves the loaded list as it is.
 */
#include "Live/Session/ZebCorpTeacherControl.h"

#include "Live/Session/MultiPlayerTeacherRequest.h"
#include "APIHelper/ZNAPIHelper.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/Session/ZebLiveLog.h"
#include "Live/Session/ZebTeacherPages.h"
#include "UserInfo/ZebUserInfoModel.h"

#include "JsonNumber.h"

ZebCorpTeacherControl::ZebCorpTeacherControl(qint64 creater, QObject *parent)
    : QObject(parent)
    , m_creater(creater)
{
}

ZebCorpTeacherControl::~ZebCorpTeacherControl() = default;

void ZebCorpTeacherControl::setDelegate(QObject *lifetime, ZebCorpTeacherControlDelegate *delegate)
{
    m_delegate.set(lifetime, delegate);
}

ZebCorpTeacherControlDelegate *ZebCorpTeacherControl::delegate() const
{
    return m_delegate.get();
}

void ZebCorpTeacherControl::startLoading()
{
    // After a complete load this returns without telling the delegate again; after a failure both
    // flags are false, so a new call starts over.
    if (m_finished || m_loading)
        return;
    m_loading = true;
    // A failed walk leaves its earlier pages in the list, and restarting from page 0 would append
    // them a second time.
    m_teachers.clear();
    loadTeachers(0, 0, [this](const std::optional<ZebPlayerTeacherList> &page) { handleTeachersPage(page, 0); });
}

void ZebCorpTeacherControl::loadTeachers(int retryCount, int start, PageCompletion completion)
{
    MultiPlayerTeacherRequest request;
    if (const auto user = ZNUserInfoMgr::getInstance().userInfo())
        request.classroomID = JsonNumber::integerText(user->classroom);
    // Indexes count from 0 here but from 1 in the request, so index 0 is sent as 1.
    request.start = start + 1;
    request.limit = m_limit;
    ZebTeacherPages::request(QStringLiteral("Multiplayer.Classroom.Teachers"), request.toVariantMap(), this,
                             retryCount, std::move(completion));
}

void ZebCorpTeacherControl::handleTeachersPage(const std::optional<ZebPlayerTeacherList> &page, int start)
{
    if (!page) {
        m_finished = false;
        m_loading = false;
        // Both flags are already reset, so the delegate may call startLoading from this callback.
        // It is looked up on delivery, so one that was destroyed or replaced meanwhile isn't
        // called.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (ZebCorpTeacherControlDelegate *d = delegate())
                    d->corpTeacherCtrlFailed(this);
            },
            Qt::QueuedConnection);
        return;
    }
    m_teachers.append(*page);
    // A full page may have a successor. With a limit of 50, 120 teachers arrive as 50, 50 and 20,
    // while exactly 100 take a third, empty page to end the walk.
    if (page->size() >= m_limit) {
        const int next = start + 1;
        loadTeachers(0, next,
                     [this, next](const std::optional<ZebPlayerTeacherList> &p) { handleTeachersPage(p, next); });
        return;
    }
    m_finished = true;
    m_loading = false;
    // Until this point teachers() can still contain the creater, as the entry is removed only
    // after the last page.
    const auto it = std::find_if(m_teachers.begin(), m_teachers.end(),
                                 [this](const auto &t) { return t->uID == m_creater; });
    if (it != m_teachers.end())
        m_teachers.erase(it);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (ZebCorpTeacherControlDelegate *d = delegate())
                d->corpTeacherCtrlUpdate(this);
        },
        Qt::QueuedConnection);
}

void ZebCorpTeacherControl::addEmployee(const QString &mobile, const QString &name, int retryCount,
                                        AddCompletion completion)
{
    ZebPlayerEmployee employee;
    if (const auto user = ZNUserInfoMgr::getInstance().userInfo())
        employee.classroomID = user->classroom.isNull() ? QString(QLatin1String("")) : user->classroom;
    employee.mobile = mobile;
    employee.name = name;
    sendEmployee(employee, retryCount, std::move(completion));
}

void ZebCorpTeacherControl::sendEmployee(const ZebPlayerEmployee &employee, int retryCount, AddCompletion completion)
{
    QPointer<ZebCorpTeacherControl> self(this);
    ZNAPIHelper::requestWithCommand(
        QStringLiteral("Corporation.Employee.Add"), employee.toVariantMap(),
        [self, employee, retryCount, completion](const ZNRequestItem &, bool success, const QVariantMap &message) {
            if (!self)
                return;
            if (success) {
                // Stays null when the answer carries no data map; the completion then gets neither
                // a teacher nor a failure, so callers must check the pointer even on success.
                std::shared_ptr<ZebPlayerTeacher> teacher;
                const QVariant v = message.value(QStringLiteral("v"));
                if (v.typeId() == QMetaType::QVariantMap) {
                    const QVariant data = v.toMap().value(QStringLiteral("data"));
                    if (data.typeId() == QMetaType::QVariantMap)
                        teacher = std::make_shared<ZebPlayerTeacher>(ZebPlayerTeacher::fromJson(data.toMap()));
                }
                completion(teacher, std::nullopt);
                return;
            }
            const ZebApiResponse response = ZebApiResponse::fromJson(message);
            if (response.v && response.v->ret == 2) {
                completion(nullptr, response);
                return;
            }
            // Failures and time-outs share this count: starting from 0, at most two requests go
            // out, whichever way the first one fails.
            if (retryCount == 0) {
                self->sendEmployee(employee, 1, completion);
                return;
            }
            qCWarning(lcLiveModels) << "addEmployee failed twice, ret" << (response.v ? response.v->ret : 0);
            completion(nullptr, response);
        },
        [self, employee, retryCount, completion](const ZNRequestItem &) {
            // An empty response, not nullopt, lets the caller tell a time-out from a success
            // without teacher data.
            if (retryCount > 0) {
                completion(nullptr, ZebApiResponse());
                return;
            }
            if (self)
                self->sendEmployee(employee, 1, completion);
        });
}
