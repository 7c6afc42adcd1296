#pragma once

#include "Course/ZNCourseServices.h"
#include "Course/ZebCourseModel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

// Number of courses of a family kept as objects in memory, and attempts of a page request.
inline constexpr int MaxCourseCountInMem = 60;
inline constexpr int MaxRetryCount = 3;

// Keys of a request record, exported for callers that describe requests by name.
inline const QString ReqCourseStartIndex = QStringLiteral("ReqCourseStartIndex");
inline const QString ReqCourseCount = QStringLiteral("ReqCourseCount");
inline const QString ReqCourseForce = QStringLiteral("ReqCourseForce");
inline const QString ReqCourseStatus = QStringLiteral("ReqCourseStatus");
inline const QString ReqCourseBlockHandler = QStringLiteral("ReqCourseBlockHandler");
inline const QString ReqCourseRequestEndIndex = QStringLiteral("ReqCourseRequestEndIndex");
inline const QString ReqCoursePage = QStringLiteral("ReqCoursePage");

// The course cache of the signed-in user's current classroom. It keeps three families of
// courses: local drafts (newest first), the classroom's recorded courses on the service
// ("cloud" courses, in the service's order) and six lists of live courses, one per
// CourseStatus. Every family has a complete list of ids in memory and in an index file and
// one property-list file per course under <data root>/zeb_course/<uID>/<classroom> (or
// zeb_course/public when nobody is signed in); about MaxCourseCountInMem courses per family
// are held as objects, the others are read from their files on demand.
//
// Cloud and live lists are loaded from the service 30 courses a page, one page per family
// on the wire, 3 attempts per page.
//
// Threads:
// - The cache lives on the GUI thread. Every change (the add/save/refresh/delete calls,
//   reload, page merges, updateCourse) is made there; the getters, counts and folder
//   accessors may be called from any thread.
// - Answers of getCoursesWithStartIndex/getLiveCoursesWithStartIndex and of updateCourse
//   arrive on the GUI thread, never within the call, except the immediate refusals
//   documented at each call.
// - Courses are snapshots. A course the cache hands out is never changed again by the
//   cache: a change (a merged page, an updated course) publishes a new object under the
//   lock, so a reader keeps a whole course for as long as it holds it. Courses handed in
//   (add/save/refresh) are copied, so a caller's later edits of its own object never reach
//   other readers. Treat a course from the cache as read-only: to change one, copy() it,
//   edit the copy and hand it back.
// - Course files and indexes are written on the cache's writer thread, one at a time in
//   the order of the changes (several changes of one file not yet written end up as one
//   write of the newest content); reads meanwhile see the content on its way. Nothing is
//   written to disk on the calling thread or under the lock. waitForWorkers() waits for
//   the writes (tests, teardown).
// One lock guards the lists and maps; it is never held while calling out.
class ZNCourseManager : public QObject
{
public:
    // (YES, number of courses of the asked range now available) after the service answered;
    // (NO, n >= 0) when the service could not be asked or failed every attempt: n courses
    // of the range are shown from what the cache held before, which may be out of date;
    // (NO, -1) when the request was refused or dropped.
    using CoursesBlock = std::function<void(bool success, qint64 count)>;
    using CourseHandler = std::function<void(const ZebCourseModelPtr &course)>;

    // The shared cache. The application installs it (see its entry code); without one
    // installed, the first call (GUI thread) makes one with the standard services.
    static ZNCourseManager &getInstance();
    static bool hasInstance();
    // Makes `cache` the shared one (null removes it; the caller keeps ownership).
    static void setInstance(ZNCourseManager *cache);
    // While set (from the start of the application's teardown until a new run begins),
    // getInstance() makes no cache: a call then without one installed is a fatal error.
    static void setShutDown(bool down);

    // A cache of its own (the shared one uses the standard services). Lives on the thread
    // that creates it, which must run an event loop (the main thread).
    explicit ZNCourseManager(ZNCourseServices services = ZNCourseServices::standard(), QObject *parent = nullptr);
    ~ZNCourseManager() override;

    bool containTest() const { return m_containTest; }
    void setContainTest(bool on) { m_containTest = on; }

    // Reloads the lists from the index files when the signed-in user or the classroom
    // changed since the last load; pending requests of the old pair are answered (NO, -1).
    void reload();

    // Local drafts.
    ZebCourseModelPtr createLocalCourse();
    bool containCourse(const ZebCourseModelPtr &course);
    bool addLocalCourse(const ZebCourseModelPtr &course);
    void saveLocalCourse(const ZebCourseModelPtr &course);
    void refreshLocalCourse(const ZebCourseModelPtr &course);
    ZebCourseModelPtr getLocalCourseWithRoomID(qint64 roomID);
    qint64 getLocalCourseCount();
    ZebCourseModelPtr getLocalCourseWithIndex(quint64 index);
    void deleteLocalCourse(const ZebCourseModelPtr &course);
    void deleteLocalCourseWithRoomID(qint64 roomID);

    // Cloud (recorded) courses.
    qint64 getRecordCourseCount();
    ZebCourseModelPtr getRecordCourseWithIndex(quint64 index);
    bool deleteCloudCourse(const ZebCourseModelPtr &course);
    void refreshRecordCourse(const ZebCourseModelPtr &course);

    // Live courses.
    void addLiveCourse(const ZebCourseModelPtr &course);
    void refreshLiveCourse(const ZebCourseModelPtr &course);
    bool deleteLiveCourse(const ZebCourseModelPtr &course);
    quint64 getLiveCourseCountWithStatus(quint64 status);
    ZebCourseModelPtr getLiveCourseWithIndex(quint64 index, quint64 status);
    ZebCourseModelPtr getLiveCourseWithRoomID(qint64 roomID);
    qint64 getIndexOfLiveCourse(const ZebCourseModelPtr &course);

    // Paged loading. The block runs once: on the GUI thread with (YES, count); with
    // (NO, count) when the list could not be loaded and the count is of old courses; or
    // (NO, -1) when a reload for another user or classroom drops the request; or at once,
    // within the call, with (NO, -1) when the connection is not open, nobody is signed in,
    // there is no classroom, or (live) the status is not 1, 2 or 3.
    void getCoursesWithStartIndex(quint64 start, quint64 count, bool force, CoursesBlock block);
    void getLiveCoursesWithStartIndex(quint64 start, quint64 count, quint64 status, bool force, CoursesBlock block);

    // Reads a live course (liveType 1 or 3, roomID >= 1) again from the service and stores
    // the updated course as a new snapshot (the given course stays as it was); the handler
    // gets the updated course, or none on a failure or a time-out, on the GUI thread. Any
    // other course: none at once, within the call.
    void updateCourse(const ZebCourseModelPtr &course, CourseHandler handler);

    // A "Rooms.Push.Message": an element with code 0 (or none) for the cloud room id of a
    // draft being published deletes that draft.
    void receivedWebsocketMessage(const QVariantMap &message);
    // Deletes the draft named by "roomID" and reloads the first cloud page a second later,
    // then posts ZNNotificationCourseListChanged. Not registered for any notification.
    void courseCreateFinishedNotification(const QVariantMap &userInfo);

    // Folders of the loaded pair (empty when they could not be created).
    QString localCourseFolder() const;
    QString cloudCourseFolder() const;
    QString liveCourseFolder() const;

    // Waits until the worker pool and the file writer are idle (tests, teardown; blocks, so
    // never from a slot of the running application).
    void waitForWorkers();
    // True while changed files are still on their way to disk.
    bool hasPendingWrites() const;
    // True while a request for a list is not answered yet.
    bool hasUnansweredRequests() const;

private:
    struct Request {
        quint64 start = 0;
        quint64 count = 0;
        bool force = false;
        quint64 status = 0;
        CoursesBlock block;
        bool hasEndIndex = false;
        quint64 endIndex = 0;
    };
    struct UserPair {
        bool signedIn = false;
        qint64 userID = 0;
        QString uIDText;
        QString classroom;
        QString classroomTitle;
    };

    UserPair currentUserPair() const;
    static bool hasUsableClassroom(const UserPair &user);

    // Files go through the writer thread; a pending content of nullopt is a removal.
    void queueWrite(const QString &path, std::optional<QVariant> value) const;
    void runWrite(const QString &path) const;
    std::optional<std::optional<QVariant>> pendingContent(const QString &path) const;
    std::optional<QVariant> readPlist(const QString &path) const;
    bool fileExists(const QString &path) const;
    // The cache's own snapshot of a course handed in.
    static ZebCourseModelPtr snapshotOf(const ZebCourseModelPtr &course);
    // Touches no member, so readers call it without m_dataMutex (with a folder they copied
    // under it), keeping the parse out of the lock.
    ZebCourseModelPtr readCourseFile(const QString &folder, const QString &id) const;
    QString courseFile(const QString &folder, const QString &id) const;

    // Everything below runs with m_dataMutex held.
    std::list<Request> clearForNewPairLocked();
    void openFoldersLocked(const UserPair &user);
    void readIndexesLocked();
    void writeCourseFile(const QString &folder, const ZebCourseModelPtr &course) const;
    void removeCourseFile(const QString &folder, const QString &id) const;
    void writeLocalIndex() const;
    void writeCloudIndex() const;
    void writeLiveIndex() const;
    void refreshRecordCourse(const ZebCourseModelPtr &course, bool keepFront);
    void dequeueRecoedCourse(const QString &id, bool isLocal);
    void removeOverMuchRecordCourse();
    void refreshLiveCourse(const ZebCourseModelPtr &course, const QString &key, bool keepFront);
    void removeOverMuchLiveCourse();
    // The course at `index` of `list`; one that is not held in `dict` is read from `folder`
    // and handed to `adopt` (run with m_dataMutex held). Takes m_dataMutex itself, twice:
    // the file is read between.
    ZebCourseModelPtr courseAt(const QStringList &list, const QHash<QString, ZebCourseModelPtr> &dict,
                               const QString &folder, quint64 index,
                               const std::function<void(const ZebCourseModelPtr &, const QString &)> &adopt);
    void removeLocalLocked(const QString &id, const ZebCourseModelPtr &course);
    void dispatch(std::function<void()> fn);
    void answer(CoursesBlock block, bool success, qint64 count);

    // Paged loading (see the .cpp).
    struct Family;
    class PageTrimmer;
    Family cloudFamily();
    Family liveFamily();
    static bool isDue(const Request &request, quint64 length, bool last, int left);
    // pageEnded: the check follows the end of a page (or gives up), so a forced request may
    // be answered; otherwise a forced request whose page is on the wire keeps waiting.
    // `fromOldData`: the record is answered from what the cache held, without the service.
    void answerDueRequests(Family &family, bool pageEnded,
                           const std::function<bool(const Request &, quint64 length)> &due,
                           const std::function<bool(const Request &)> &fromOldData);
    // The page to ask next for the first waiting request, or (0, 0); `endedPage` (>= 1) is
    // the page whose answer, failure or drop led to this check (-1 for a new request).
    std::pair<qint64, quint64> nextPageToLoad(Family &family, qint64 endedPage);
    std::optional<UserPair> userForPages() const;
    bool queueRequest(std::list<Request> &records, Request request);
    std::optional<quint64> beginPage(std::atomic_bool &busy, qint64 page, QString &lastValid);
    bool stillCurrent(const UserPair &asked, quint64 generation) const;
    void pageFailed(int attempts, const std::function<void(int)> &retry, const std::function<void(int)> &check);
    // `failed`: the check follows a page that failed every attempt or could not be sent.
    void checkCourseRequestPage(qint64 page, bool last, int left, bool failed = false);
    void loadRecordCourseWithPage(qint64 page, int attempts);
    bool mergeRecordPage(qint64 page, const QVariantList &data);
    void checkLiveCourseRequestPage(qint64 page, quint64 status, bool last, int left, bool failed = false);
    void loadLiveCourseWithPage(qint64 page, quint64 status, int attempts);
    bool mergeLivePage(qint64 page, quint64 status, const QVariantList &data);

    ZNCourseServices m_services;
    std::atomic_bool m_containTest{false};

    mutable std::mutex m_dataMutex;
    QHash<QString, ZebCourseModelPtr> m_cloudCourseDict;
    QHash<QString, ZebCourseModelPtr> m_localCourseDict;
    QStringList m_cloudCourseList;
    QStringList m_localCourseList;
    QStringList m_courseQueue;
    QString m_lastValidCourse;
    std::list<Request> m_requestRecordList;
    QString m_localCourseFolder;
    QString m_cloudCourseFolder;
    QString m_localCourseListFile;
    QString m_cloudCourseListFile;
    qint64 m_currentUserID = -1;
    QString m_currentClassroomID;
    bool m_loaded = false;
    quint64 m_generation = 0; // changes with every reload, so late answers of an old pair are dropped
    QHash<QString, ZebCourseModelPtr> m_liveCourseDict;
    std::array<QStringList, 6> m_liveCourseList;
    QStringList m_liveCourseQueue;
    QString m_lastValidLiveCourse;
    std::list<Request> m_requestLiveList;
    QString m_liveCourseFolder;
    QString m_liveCourseListFile;

    // One page of each family on the wire at a time; taken without waiting.
    std::atomic_bool m_reqRecordBusy{false};
    std::atomic_bool m_reqLiveBusy{false};
    bool m_recordPagePending = false; // guarded by m_dataMutex
    bool m_livePagePending = false;   // guarded by m_dataMutex

    QThreadPool m_queue; // "com.zebcast.ipad.ZebCourseManager"

    struct PendingFile {
        std::optional<QVariant> value; // nullopt: the file or folder is being removed
        quint64 seq = 0;
    };
    mutable std::mutex m_pendingMutex; // guards m_pending only; never held during disk work
    mutable QHash<QString, PendingFile> m_pending;
    mutable quint64 m_writeSeq = 0;
    mutable QThreadPool m_writer; // one thread: files are written in the order of the changes
};
