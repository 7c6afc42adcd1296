#include "ZNCourseManager.h"

#include "DataRoot.h"
#include "NotificationCenter.h"
#include "PlistCodec.h"
#include "ZNFileLog.h"
#include "ZNLenientJson.h"
#include "ZNModel.h"
#include "ZNNotificationNames.h"
#include "ZNPathManager.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

constexpr qint64 kPageSize = 30;
constexpr int kLiveStatusCount = 6;

const QString kLocalFolder = QStringLiteral("local");
const QString kCloudFolder = QStringLiteral("cloud");
const QString kLiveFolder = QStringLiteral("live");
const QString kLocalIndex = QStringLiteral("localCourse.plist");
const QString kCloudIndex = QStringLiteral("cloudCourse.plist");
const QString kLiveIndex = QStringLiteral("liveCourses.plist");

QString idOf(qint64 roomID) { return QString::number(roomID); }

// Ids become file names, so only canonical positive decimal numbers are accepted.
bool isValidId(const QString &id)
{
    return !id.isEmpty() && id != QLatin1String("0") && DataRoot::decimalComponent(id) == id;
}

qint64 idValue(const QString &id) { return id.toLongLong(); }

std::optional<qint64> intOf(const QVariant &v) { return ZNLenientJson::toInt64(QJsonValue::fromVariant(v)); }
std::optional<quint64> uintOf(const QVariant &v) { return ZNLenientJson::toUInt64(QJsonValue::fromVariant(v)); }

bool isLiveType(const ZebCourseModelPtr &course) { return course && (course->liveType == 1 || course->liveType == 3); }

QVariantMap mapOf(const QVariant &v) { return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap(); }

} // namespace

// ---------------------------------------------------------------------------------------
// Creation and reload

ZNCourseManager &ZNCourseManager::getInstance()
{
    // Lives for the whole run, also past the application object.
    static ZNCourseManager *instance = new ZNCourseManager;
    return *instance;
}

ZNCourseManager::ZNCourseManager(ZNCourseServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    m_queue.setObjectName(QStringLiteral("com.zebcast.ipad.ZebCourseManager"));
    m_queue.setMaxThreadCount(4);

    // The first load reads the signed-in user, which may create the user holder and make it
    // announce the stored user. Observing only afterwards keeps that announcement from
    // re-entering this cache while it is being built.
    reload();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ZNNotificationPushZebMessage,
                       [this](const QVariantMap &message) { receivedWebsocketMessage(message); });
    center.addObserver(this, ZNNotificationDidChangeUserInfo, [this](const QVariantMap &) { reload(); });
}

ZNCourseManager::~ZNCourseManager()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_queue.waitForDone();
}

void ZNCourseManager::waitForWorkers() { m_queue.waitForDone(); }

ZNCourseManager::UserPair ZNCourseManager::currentUserPair() const
{
    UserPair pair;
    const auto user = m_services.currentUser ? m_services.currentUser() : std::nullopt;
    if (!user)
        return pair;
    pair.signedIn = true;
    pair.uIDText = user->uID;
    pair.userID = ZNLenientJson::toInt64(QJsonValue(user->uID)).value_or(0);
    pair.classroom = user->classroom;
    pair.classroomTitle = user->classroomTitle;
    return pair;
}

bool ZNCourseManager::hasUsableClassroom(const UserPair &user)
{
    return user.signedIn && !user.classroom.isEmpty()
           && ZNLenientJson::toInt64(QJsonValue(user.classroom)).value_or(0) != 0;
}

void ZNCourseManager::reload()
{
    // Read the user before taking the lock: reading it may call into the user holder,
    // whose announcements reach this cache again.
    const UserPair user = currentUserPair();

    std::list<Request> dropped;
    {
        std::lock_guard lock(m_dataMutex);
        if (m_loaded && user.signedIn && user.userID == m_currentUserID && user.classroom == m_currentClassroomID)
            return;

        m_cloudCourseDict.clear();
        m_localCourseDict.clear();
        m_cloudCourseList.clear();
        m_localCourseList.clear();
        m_courseQueue.clear();
        m_liveCourseDict.clear();
        m_liveCourseQueue.clear();
        for (QStringList &list : m_liveCourseList)
            list.clear();
        m_lastValidCourse.clear();
        m_lastValidLiveCourse.clear();
        dropped.splice(dropped.end(), m_requestRecordList);
        dropped.splice(dropped.end(), m_requestLiveList);
        ++m_generation;
        m_loaded = true;

        m_currentUserID = user.signedIn ? user.userID : 0;
        m_currentClassroomID = user.signedIn ? user.classroom : QString();

        // Both parts of the root become folder names: only decimal ids are used, anything
        // else keeps the cache in the public folder.
        const QString uidPart = DataRoot::decimalComponent(user.uIDText);
        const QString classroomPart = DataRoot::decimalComponent(user.classroom);
        QString relative = QStringLiteral("zeb_course/public");
        if (user.signedIn && !uidPart.isEmpty() && !classroomPart.isEmpty())
            relative = QStringLiteral("zeb_course/%1/%2").arg(uidPart, classroomPart);
        const QString root = DataRoot::resolveInside(DataRoot::dataRoot(), relative);

        auto makeFolder = [&root](const QString &name) {
            const QString path = root + QLatin1Char('/') + name;
            return !root.isEmpty() && ZNPathManager::sharedManager().createFolderWithPath(path) ? path : QString();
        };
        m_localCourseFolder = makeFolder(kLocalFolder);
        m_cloudCourseFolder = makeFolder(kCloudFolder);
        m_liveCourseFolder = makeFolder(kLiveFolder);
        m_localCourseListFile = m_localCourseFolder.isEmpty() ? QString() : m_localCourseFolder + QLatin1Char('/') + kLocalIndex;
        m_cloudCourseListFile = m_cloudCourseFolder.isEmpty() ? QString() : m_cloudCourseFolder + QLatin1Char('/') + kCloudIndex;
        m_liveCourseListFile = m_liveCourseFolder.isEmpty() ? QString() : m_liveCourseFolder + QLatin1Char('/') + kLiveIndex;

        auto readIndex = [](const QString &file) {
            if (file.isEmpty())
                return QVariantList();
            return PlistCodec::readFile(file).value_or(QVariant()).toList();
        };

        for (const QVariant &v : readIndex(m_localCourseListFile)) {
            const QString id = v.toString();
            if (v.typeId() == QMetaType::QString && isValidId(id) && !m_localCourseList.contains(id))
                m_localCourseList.append(id);
        }

        bool cloudDropped = false;
        for (const QVariant &v : readIndex(m_cloudCourseListFile)) {
            const QString id = v.toString();
            if (v.typeId() == QMetaType::QString && isValidId(id) && !m_cloudCourseList.contains(id)
                && QFileInfo(courseFile(m_cloudCourseFolder, id)).isFile())
                m_cloudCourseList.append(id);
            else
                cloudDropped = true;
        }
        if (cloudDropped)
            writeCloudIndex();

        bool liveDropped = false;
        const QVariantList lists = readIndex(m_liveCourseListFile);
        QSet<QString> seen;
        for (int n = 0; n < lists.size(); ++n) {
            if (n >= kLiveStatusCount) {
                liveDropped = true; // more lists than statuses: the extra ones are not ours
                break;
            }
            for (const QVariant &v : lists.at(n).toList()) {
                const QString id = v.toString();
                if (v.typeId() == QMetaType::QString && isValidId(id) && !seen.contains(id)
                    && QFileInfo(courseFile(m_liveCourseFolder, id)).isFile()) {
                    m_liveCourseList[n].append(id);
                    seen.insert(id);
                } else {
                    liveDropped = true;
                }
            }
        }
        if (liveDropped)
            writeLiveIndex();
    }

    // Requests of the old pair can no longer be served; their callers still hear once.
    for (Request &r : dropped)
        answer(std::move(r.block), false, -1);
}

QString ZNCourseManager::localCourseFolder() const
{
    std::lock_guard lock(m_dataMutex);
    return m_localCourseFolder;
}

QString ZNCourseManager::cloudCourseFolder() const
{
    std::lock_guard lock(m_dataMutex);
    return m_cloudCourseFolder;
}

QString ZNCourseManager::liveCourseFolder() const
{
    std::lock_guard lock(m_dataMutex);
    return m_liveCourseFolder;
}

// ---------------------------------------------------------------------------------------
// Files (lock held)

QString ZNCourseManager::courseFile(const QString &folder, const QString &id) const
{
    if (folder.isEmpty() || !isValidId(id))
        return {};
    return folder + QLatin1Char('/') + id + QStringLiteral(".plist");
}

ZebCourseModelPtr ZNCourseManager::readCourseFile(const QString &folder, const QString &id) const
{
    const QString path = courseFile(folder, id);
    if (path.isEmpty())
        return nullptr;
    const auto json = ZNModelFile::read(path);
    if (!json || json->isEmpty())
        return nullptr;
    auto course = std::make_shared<ZebCourseModel>();
    course->mergeJson(*json);
    return course;
}

void ZNCourseManager::writeCourseFile(const QString &folder, const ZebCourseModelPtr &course) const
{
    const QString path = courseFile(folder, idOf(course->roomID));
    if (path.isEmpty())
        return;
    QString error;
    if (!ZNModelFile::write(path, QJsonObject::fromVariantMap(course->storableJson()), &error))
        ZN_LOG(QStringLiteral("course file not written: %1").arg(error));
}

void ZNCourseManager::removeCourseFile(const QString &folder, const QString &id) const
{
    const QString path = courseFile(folder, id);
    if (!path.isEmpty())
        ZNPathManager::sharedManager().removeFolderOrFile(path);
}

static void writeIndex(const QString &file, const QVariant &value)
{
    if (file.isEmpty())
        return;
    QString error;
    if (!PlistCodec::writeFile(file, value, &error))
        ZN_LOG(QStringLiteral("course index not written: %1").arg(error));
}

static QVariantList toVariantList(const QStringList &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (const QString &id : ids)
        list.append(id);
    return list;
}

void ZNCourseManager::writeLocalIndex() const { writeIndex(m_localCourseListFile, toVariantList(m_localCourseList)); }

void ZNCourseManager::writeCloudIndex() const { writeIndex(m_cloudCourseListFile, toVariantList(m_cloudCourseList)); }

void ZNCourseManager::writeLiveIndex() const
{
    QVariantList lists;
    for (const QStringList &list : m_liveCourseList)
        lists.append(QVariant(toVariantList(list)));
    writeIndex(m_liveCourseListFile, lists);
}

// ---------------------------------------------------------------------------------------
// Memory order (lock held)

void ZNCourseManager::refreshRecordCourse(const ZebCourseModelPtr &course, bool keepFront)
{
    if (!course || course->roomID < 1)
        return;
    const QString id = idOf(course->roomID);
    QString entry;
    if (!course->zeb_local && m_cloudCourseList.contains(id)) {
        m_cloudCourseDict.insert(id, course);
        entry = QStringLiteral("c-") + id;
    } else if (course->zeb_local && m_localCourseList.contains(id)) {
        m_localCourseDict.insert(id, course);
        entry = QStringLiteral("l-") + id;
    } else {
        return;
    }
    if (keepFront) {
        m_courseQueue.removeAll(entry);
        m_courseQueue.prepend(entry);
    } else if (!m_courseQueue.contains(entry)) {
        m_courseQueue.append(entry);
    }
}

void ZNCourseManager::dequeueRecoedCourse(const QString &id, bool isLocal)
{
    if (isLocal)
        m_localCourseDict.remove(id);
    else
        m_cloudCourseDict.remove(id);
    m_courseQueue.removeAll((isLocal ? QStringLiteral("l-") : QStringLiteral("c-")) + id);
}

void ZNCourseManager::removeOverMuchRecordCourse()
{
    // Drafts that are being published stay in memory (the push that ends their publishing
    // finds them there); they rotate to the front instead. The round limit ends the loop
    // when only such drafts are left at the end.
    for (qsizetype rounds = 0; m_courseQueue.size() > MaxCourseCountInMem && rounds <= m_courseQueue.size(); ++rounds) {
        const QString entry = m_courseQueue.last();
        const QString id = entry.mid(entry.lastIndexOf(QLatin1Char('-')) + 1);
        const bool local = entry.startsWith(QLatin1String("l-"));
        if (local && m_localCourseDict.contains(id)) {
            if (m_localCourseDict.value(id)->publishStatus == 99) {
                m_localCourseDict.remove(id);
                m_courseQueue.removeLast();
            } else {
                m_courseQueue.removeLast();
                m_courseQueue.prepend(entry);
            }
        } else if (!local && m_cloudCourseDict.contains(id)) {
            m_cloudCourseDict.remove(id);
            m_courseQueue.removeLast();
        } else {
            // The course left memory by another way; its entry names nothing any more.
            m_courseQueue.removeLast();
        }
    }
}

void ZNCourseManager::refreshLiveCourse(const ZebCourseModelPtr &course, const QString &key, bool keepFront)
{
    if (!course || course->roomID < 1 || course->status >= kLiveStatusCount)
        return;
    const QString id = key.isEmpty() ? idOf(course->roomID) : key;
    if (!m_liveCourseList[course->status].contains(id))
        return;
    m_liveCourseDict.insert(id, course);
    if (keepFront) {
        m_liveCourseQueue.removeAll(id);
        m_liveCourseQueue.prepend(id);
    } else if (!m_liveCourseQueue.contains(id)) {
        m_liveCourseQueue.append(id);
    }
}

void ZNCourseManager::removeOverMuchLiveCourse()
{
    while (m_liveCourseQueue.size() > MaxCourseCountInMem)
        m_liveCourseDict.remove(m_liveCourseQueue.takeLast());
}

// ---------------------------------------------------------------------------------------
// Local drafts

ZebCourseModelPtr ZNCourseManager::createLocalCourse()
{
    const qint64 now = m_services.nowSeconds ? m_services.nowSeconds() : QDateTime::currentSecsSinceEpoch();
    std::lock_guard lock(m_dataMutex);
    auto course = std::make_shared<ZebCourseModel>();
    course->zeb_local = true;
    course->publishStatus = 99;
    course->liveType = 2;
    course->addtime = now;
    course->roomID = now % 1000000;
    // 0 is no storable id, so it is passed over like a taken one.
    while (course->roomID < 1 || m_localCourseList.contains(idOf(course->roomID)))
        ++course->roomID;
    return course;
}

bool ZNCourseManager::containCourse(const ZebCourseModelPtr &course)
{
    if (!course)
        return false;
    std::lock_guard lock(m_dataMutex);
    for (const QString &id : m_localCourseDict.keys()) {
        if (idValue(id) == course->roomID)
            return true;
    }
    for (const QString &id : m_cloudCourseDict.keys()) {
        if (idValue(id) == course->roomID)
            return true;
    }
    return false;
}

bool ZNCourseManager::addLocalCourse(const ZebCourseModelPtr &course)
{
    if (!course || course->roomID < 1 || !course->zeb_local)
        return false;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    const bool isNew = m_localCourseList.removeAll(id) == 0;
    m_localCourseList.prepend(id);
    m_localCourseDict.insert(id, course);
    writeCourseFile(m_localCourseFolder, course);
    writeLocalIndex();
    refreshRecordCourse(course, true);
    return isNew;
}

void ZNCourseManager::saveLocalCourse(const ZebCourseModelPtr &course)
{
    if (!course || course->roomID < 1 || !course->zeb_local)
        return;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    if (m_localCourseList.contains(id)) {
        m_localCourseDict.insert(id, course);
        writeCourseFile(m_localCourseFolder, course);
    }
    writeLocalIndex();
    refreshRecordCourse(course, false);
}

void ZNCourseManager::refreshLocalCourse(const ZebCourseModelPtr &course)
{
    if (!course || course->roomID < 1 || !course->zeb_local)
        return;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    if (!m_localCourseList.contains(id))
        return;
    m_localCourseList.removeAll(id);
    m_localCourseList.prepend(id);
    m_localCourseDict.insert(id, course);
    writeCourseFile(m_localCourseFolder, course);
    writeLocalIndex();
    refreshRecordCourse(course, true);
}

ZebCourseModelPtr ZNCourseManager::getLocalCourseWithRoomID(qint64 roomID)
{
    if (roomID < 1)
        return nullptr;
    const QString id = idOf(roomID);
    std::lock_guard lock(m_dataMutex);
    if (!m_localCourseList.contains(id))
        return nullptr;
    ZebCourseModelPtr course = m_localCourseDict.value(id);
    if (!course)
        course = readCourseFile(m_localCourseFolder, id);
    if (course)
        refreshRecordCourse(course, true);
    return course;
}

qint64 ZNCourseManager::getLocalCourseCount()
{
    std::lock_guard lock(m_dataMutex);
    return m_localCourseList.size();
}

qint64 ZNCourseManager::getRecordCourseCount()
{
    std::lock_guard lock(m_dataMutex);
    return m_cloudCourseList.size();
}

ZebCourseModelPtr ZNCourseManager::getLocalCourseWithIndex(quint64 index)
{
    std::lock_guard lock(m_dataMutex);
    if (index >= quint64(m_localCourseList.size()))
        return nullptr;
    const QString id = m_localCourseList.at(qsizetype(index));
    ZebCourseModelPtr course = m_localCourseDict.value(id);
    if (!course) {
        course = readCourseFile(m_localCourseFolder, id);
        if (course)
            refreshRecordCourse(course, true);
    }
    return course;
}

ZebCourseModelPtr ZNCourseManager::getRecordCourseWithIndex(quint64 index)
{
    std::lock_guard lock(m_dataMutex);
    if (index >= quint64(m_cloudCourseList.size()))
        return nullptr;
    const QString id = m_cloudCourseList.at(qsizetype(index));
    ZebCourseModelPtr course = m_cloudCourseDict.value(id);
    if (!course) {
        course = readCourseFile(m_cloudCourseFolder, id);
        if (course)
            refreshRecordCourse(course, true);
    }
    return course;
}

void ZNCourseManager::removeLocalLocked(const QString &id, const ZebCourseModelPtr &course)
{
    m_localCourseList.removeAll(id);
    m_localCourseDict.remove(id);
    removeCourseFile(m_localCourseFolder, id);
    if (course) {
        // The course folder is named by two integers, so it always lies in the data root.
        if (!DataRoot::resolveInside(DataRoot::dataRoot(), course->fileName()).isEmpty())
            ZNPathManager::sharedManager().removeFolderOrFile(course->courseFolder());
    }
    writeLocalIndex();
    dequeueRecoedCourse(id, true);
}

void ZNCourseManager::deleteLocalCourse(const ZebCourseModelPtr &course)
{
    if (!course || course->roomID < 1)
        return;
    std::lock_guard lock(m_dataMutex);
    removeLocalLocked(idOf(course->roomID), course);
}

void ZNCourseManager::deleteLocalCourseWithRoomID(qint64 roomID)
{
    if (roomID < 1)
        return;
    const QString id = idOf(roomID);
    std::lock_guard lock(m_dataMutex);
    if (!m_localCourseList.contains(id))
        return;
    ZebCourseModelPtr course = m_localCourseDict.value(id);
    if (!course)
        course = readCourseFile(m_localCourseFolder, id);
    removeLocalLocked(id, course);
}

// ---------------------------------------------------------------------------------------
// Cloud courses

bool ZNCourseManager::deleteCloudCourse(const ZebCourseModelPtr &course)
{
    if (!course)
        return true;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    dequeueRecoedCourse(id, false);
    m_cloudCourseList.removeAll(id);
    m_cloudCourseDict.remove(id);
    removeCourseFile(m_cloudCourseFolder, id);
    writeCloudIndex();
    return true;
}

void ZNCourseManager::refreshRecordCourse(const ZebCourseModelPtr &course)
{
    std::lock_guard lock(m_dataMutex);
    refreshRecordCourse(course, true);
}

// ---------------------------------------------------------------------------------------
// Live courses

void ZNCourseManager::addLiveCourse(const ZebCourseModelPtr &course)
{
    if (!isLiveType(course) || course->roomID < 1 || course->status >= kLiveStatusCount)
        return;
    const QString id = idOf(course->roomID);
    const qsizetype n = qsizetype(course->status);
    std::lock_guard lock(m_dataMutex);
    QStringList &list = m_liveCourseList[n];
    if (!list.contains(id)) {
        for (QStringList &other : m_liveCourseList)
            other.removeAll(id);

        qsizetype place = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString listedID = list.at(i);
            ZebCourseModelPtr listed = m_liveCourseDict.value(listedID);
            if (!listed) {
                listed = readCourseFile(m_liveCourseFolder, listedID);
                if (!listed)
                    continue;
                refreshLiveCourse(listed, listedID, false);
            }
            bool precede = false;
            if (listed->startTimeEnable == course->startTimeEnable) {
                // Coming courses run soonest first, the others latest first.
                precede = n == 1 ? listed->startTime >= course->startTime : listed->startTime < course->startTime;
            } else {
                precede = listed->startTimeEnable != 0 && course->startTimeEnable == 0;
            }
            if (precede) {
                place = i;
                break;
            }
        }
        list.insert(place, id);
    }
    refreshLiveCourse(course, id, true);
    writeCourseFile(m_liveCourseFolder, course);
    writeLiveIndex();
}

void ZNCourseManager::refreshLiveCourse(const ZebCourseModelPtr &course)
{
    if (!isLiveType(course) || course->roomID < 1 || course->status >= kLiveStatusCount)
        return;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    if (!m_liveCourseList[course->status].contains(id))
        return;
    m_liveCourseDict.insert(id, course);
    writeCourseFile(m_liveCourseFolder, course);
    writeLiveIndex();
}

bool ZNCourseManager::deleteLiveCourse(const ZebCourseModelPtr &course)
{
    if (!course)
        return true;
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    m_liveCourseQueue.removeAll(id);
    for (QStringList &list : m_liveCourseList)
        list.removeAll(id);
    m_liveCourseDict.remove(id);
    removeCourseFile(m_liveCourseFolder, id);
    writeLiveIndex();
    return true;
}

quint64 ZNCourseManager::getLiveCourseCountWithStatus(quint64 status)
{
    if (status >= kLiveStatusCount)
        return 0;
    std::lock_guard lock(m_dataMutex);
    return quint64(m_liveCourseList[status].size());
}

ZebCourseModelPtr ZNCourseManager::getLiveCourseWithIndex(quint64 index, quint64 status)
{
    if (status >= kLiveStatusCount)
        return nullptr;
    std::lock_guard lock(m_dataMutex);
    const QStringList &list = m_liveCourseList[status];
    if (index >= quint64(list.size()))
        return nullptr;
    const QString id = list.at(qsizetype(index));
    ZebCourseModelPtr course = m_liveCourseDict.value(id);
    if (!course) {
        course = readCourseFile(m_liveCourseFolder, id);
        if (course) {
            m_liveCourseDict.insert(id, course);
            if (course->status == status && !m_liveCourseQueue.contains(id))
                m_liveCourseQueue.append(id);
        }
    }
    return course;
}

ZebCourseModelPtr ZNCourseManager::getLiveCourseWithRoomID(qint64 roomID)
{
    std::lock_guard lock(m_dataMutex);
    return m_liveCourseDict.value(idOf(roomID));
}

qint64 ZNCourseManager::getIndexOfLiveCourse(const ZebCourseModelPtr &course)
{
    if (!course || course->status >= kLiveStatusCount)
        return -1;
    std::lock_guard lock(m_dataMutex);
    return m_liveCourseList[course->status].indexOf(idOf(course->roomID));
}

// ---------------------------------------------------------------------------------------
// Answers and workers

void ZNCourseManager::dispatch(std::function<void()> fn) { m_queue.start(std::move(fn)); }

void ZNCourseManager::answer(CoursesBlock block, bool success, qint64 count)
{
    if (!block)
        return;
    dispatch([block = std::move(block), success, count] { block(success, count); });
}

// ---------------------------------------------------------------------------------------
// Cloud pages
//
// A request is queued as a record and served by a check on the worker pool: the check
// answers every record the list now covers (or, after the last page or the last attempt,
// whatever the cache holds), then asks for the page the first waiting record needs. Page
// answers arrive on the main thread, are merged into the list, and run the check again.

void ZNCourseManager::getCoursesWithStartIndex(quint64 start, quint64 count, bool force, CoursesBlock block)
{
    const UserPair user = currentUserPair();
    const bool open = m_services.isConnectionOpen && m_services.isConnectionOpen();
    if (!open || !hasUsableClassroom(user)) {
        if (block)
            block(false, -1);
        return;
    }
    {
        std::lock_guard lock(m_dataMutex);
        Request r;
        r.start = start;
        r.count = count;
        r.force = force;
        r.block = std::move(block);
        m_requestRecordList.push_back(std::move(r));
    }
    dispatch([this] { checkCourseRequestPage(-1, false, MaxRetryCount); });
}

void ZNCourseManager::checkCourseRequestPage(qint64 page, bool last, int left)
{
    Q_UNUSED(page);
    qint64 nextPage = 0;
    {
        std::lock_guard lock(m_dataMutex);
        const quint64 length = quint64(m_cloudCourseList.size());
        for (auto it = m_requestRecordList.begin(); it != m_requestRecordList.end();) {
            const quint64 end = it->start + it->count;
            const quint64 e = it->hasEndIndex ? it->endIndex : 0;
            const bool answered = it->force ? (e >= end || left < 1 || last)
                                            : (end <= length || last || left < 1);
            if (!answered) {
                ++it;
                continue;
            }
            const quint64 clipped = std::min(end, length);
            qint64 found = 0;
            for (quint64 i = it->start; i < clipped; ++i) {
                const QString id = m_cloudCourseList.at(qsizetype(i));
                ZebCourseModelPtr course = m_cloudCourseDict.value(id);
                if (!course)
                    course = readCourseFile(m_cloudCourseFolder, id);
                if (!course)
                    continue;
                ++found;
                refreshRecordCourse(course, true);
            }
            answer(std::move(it->block), true, found);
            it = m_requestRecordList.erase(it);
        }

        removeOverMuchRecordCourse();

        if (m_requestRecordList.empty())
            return;
        Request &next = m_requestRecordList.front();
        if (!next.hasEndIndex)
            m_lastValidCourse.clear();
        quint64 newEnd = 0;
        if (next.force) {
            const quint64 base = next.hasEndIndex ? next.endIndex : next.start - next.start % kPageSize;
            newEnd = base + kPageSize;
            nextPage = qint64(newEnd / kPageSize);
        } else {
            nextPage = qint64(length / kPageSize + 1);
            newEnd = quint64(nextPage) * kPageSize;
        }
        next.hasEndIndex = true;
        next.endIndex = newEnd;
    }
    // Requests go out from the main thread, where the connection lives.
    QMetaObject::invokeMethod(
        this, [this, nextPage] { loadRecordCourseWithPage(nextPage, MaxRetryCount); }, Qt::QueuedConnection);
}

void ZNCourseManager::loadRecordCourseWithPage(qint64 page, int attempts)
{
    const UserPair user = currentUserPair();
    const bool open = m_services.isConnectionOpen && m_services.isConnectionOpen();
    if (!open || !hasUsableClassroom(user)) {
        // Nothing can be asked now: the waiting callers get what the cache holds rather
        // than waiting for a request that may never come.
        dispatch([this, page] { checkCourseRequestPage(page, false, -1); });
        return;
    }
    bool expected = false;
    if (!m_reqRecordBusy.compare_exchange_strong(expected, true))
        return; // the page on the wire runs the check when it ends

    quint64 generation = 0;
    {
        std::lock_guard lock(m_dataMutex);
        if (page == 1)
            m_lastValidCourse.clear();
        generation = m_generation;
    }

    QPointer<ZNCourseManager> self(this);
    const QString classroom = user.classroom;
    const QString uID = user.uIDText;
    m_services.getRecordPage(
        classroom, page, kPageSize, user.userID,
        [self, page, attempts, classroom, uID, generation](bool success, const QVariantMap &message) {
            if (!self)
                return;
            self->m_reqRecordBusy = false;
            const QVariantMap v = mapOf(message.value(QStringLiteral("v")));
            const QVariant data = v.value(QStringLiteral("data"));
            if (!success || v.isEmpty() || data.typeId() != QMetaType::QVariantList) {
                self->recordPageFailed(page, attempts);
                return;
            }
            // A page asked for another user or classroom than the loaded one is not merged.
            const UserPair now = self->currentUserPair();
            bool samePair = now.signedIn && now.classroom == classroom && now.uIDText == uID;
            {
                std::lock_guard lock(self->m_dataMutex);
                samePair = samePair && self->m_generation == generation;
            }
            bool last = false;
            if (samePair)
                last = self->mergeRecordPage(page, data.toList());
            const int left = attempts - 1;
            self->dispatch([self, page, last, left] {
                if (self)
                    self->checkCourseRequestPage(page, last, left);
            });
        },
        [self, page, attempts] {
            if (!self)
                return;
            self->m_reqRecordBusy = false;
            self->recordPageFailed(page, attempts);
        });
}

void ZNCourseManager::recordPageFailed(qint64 page, int attempts)
{
    const int left = attempts - 1;
    if (left >= 1) {
        loadRecordCourseWithPage(page, left);
        return;
    }
    dispatch([this, page, left] { checkCourseRequestPage(page, false, left); });
}

bool ZNCourseManager::mergeRecordPage(qint64 page, const QVariantList &data)
{
    std::lock_guard lock(m_dataMutex);
    QStringList &list = m_cloudCourseList;
    bool changed = false;
    qsizetype k = -1;

    auto indexAfterLastValid = [&]() -> qsizetype {
        if (m_lastValidCourse.isEmpty())
            return -1;
        const qsizetype at = list.indexOf(m_lastValidCourse);
        return at < 0 ? -1 : at + 1;
    };
    auto dropAt = [&](qsizetype q) {
        const QString gone = list.takeAt(q);
        m_cloudCourseDict.remove(gone);
        m_courseQueue.removeAll(QStringLiteral("c-") + gone);
        removeCourseFile(m_cloudCourseFolder, gone);
        changed = true;
    };

    for (qsizetype index = 0; index < data.size(); ++index) {
        const QVariantMap d = mapOf(data.at(index));
        const qint64 roomID = intOf(d.value(QStringLiteral("roomID"))).value_or(0);
        if (roomID < 1)
            continue; // no usable id: not a course we can list or store
        const quint64 status = uintOf(d.value(QStringLiteral("status"))).value_or(0);
        const quint64 publishStatus = uintOf(d.value(QStringLiteral("publishStatus"))).value_or(0);
        if (status == 4 || (status == 5 && publishStatus != 1 && publishStatus != 3))
            continue;
        const QString id = idOf(roomID);

        ZebCourseModelPtr course;
        qsizetype i = list.indexOf(id);
        if (i >= 0) {
            course = m_cloudCourseDict.value(id);
            if (course) {
                course->mergeJson(d);
            } else {
                course = readCourseFile(m_cloudCourseFolder, id);
                if (!course)
                    course = std::make_shared<ZebCourseModel>();
                course->mergeJson(d);
                refreshRecordCourse(course, false);
            }
        } else {
            const qsizetype p = qsizetype((page - 1) * kPageSize) + index;
            if (p >= list.size()) {
                list.append(id);
                i = list.size() - 1;
            } else if (idValue(list.at(p)) <= roomID) {
                // Keep the descending order of ids around the expected place.
                qsizetype j = p - 1;
                while (j >= 0 && idValue(list.at(j)) <= roomID)
                    --j;
                i = j + 1;
                list.insert(i, id);
            } else {
                qsizetype j = p + 1;
                while (j < list.size() && idValue(list.at(j)) >= roomID)
                    ++j;
                i = j;
                list.insert(i, id);
            }
            changed = true;
            course = ZebCourseModel::make(d);
            refreshRecordCourse(course, false);
        }
        writeCourseFile(m_cloudCourseFolder, course);

        if (k == -1) {
            k = indexAfterLastValid();
            if (k == -1)
                k = page == 1 ? 0 : -1;
        }
        if (k >= 0 && k < i) {
            // The ids between the previous course of the page and this one are no longer
            // listed by the service.
            for (qsizetype q = i - 1; q >= k; --q)
                dropAt(q);
            i = list.indexOf(id);
        }
        k = i + 1;
        m_lastValidCourse = id;
    }

    const bool last = data.size() < kPageSize;
    if (last) {
        if (data.isEmpty())
            k = page == 1 ? 0 : -1;
        else if (k == -1)
            k = indexAfterLastValid();
        if (k >= 0)
            for (qsizetype q = list.size() - 1; q >= k; --q)
                dropAt(q);
    }
    if (!data.isEmpty() || changed)
        writeCloudIndex();
    return last;
}

// ---------------------------------------------------------------------------------------
// Live pages

void ZNCourseManager::getLiveCoursesWithStartIndex(quint64 start, quint64 count, quint64 status, bool force,
                                                   CoursesBlock block)
{
    const UserPair user = currentUserPair();
    const bool open = m_services.isConnectionOpen && m_services.isConnectionOpen();
    if (!open || !hasUsableClassroom(user) || status < 1 || status > 3) {
        if (block)
            block(false, -1);
        return;
    }
    {
        std::lock_guard lock(m_dataMutex);
        Request r;
        r.start = start;
        r.count = count;
        r.force = force;
        r.status = status;
        r.block = std::move(block);
        m_requestLiveList.push_back(std::move(r));
    }
    dispatch([this, status] { checkLiveCourseRequestPage(-1, status, false, MaxRetryCount); });
}

void ZNCourseManager::checkLiveCourseRequestPage(qint64 page, quint64 status, bool last, int left)
{
    Q_UNUSED(page);
    qint64 nextPage = 0;
    quint64 nextStatus = 0;
    {
        std::lock_guard lock(m_dataMutex);
        for (auto it = m_requestLiveList.begin(); it != m_requestLiveList.end();) {
            const QStringList &list = m_liveCourseList[it->status];
            const quint64 length = quint64(list.size());
            const quint64 end = it->start + it->count;
            const quint64 e = it->hasEndIndex ? it->endIndex : 0;
            bool answered = false;
            if (it->status != status)
                answered = left < 1; // another status: only when nothing more will come
            else
                answered = it->force ? (e >= end || left < 1 || last) : (end <= length || last || left < 1);
            if (!answered) {
                ++it;
                continue;
            }
            const quint64 clipped = std::min(end, length);
            qint64 found = 0;
            for (quint64 i = it->start; i < clipped; ++i) {
                const QString id = list.at(qsizetype(i));
                ZebCourseModelPtr course = m_liveCourseDict.value(id);
                if (!course)
                    course = readCourseFile(m_liveCourseFolder, id);
                if (!course)
                    continue;
                ++found;
                refreshLiveCourse(course, id, true);
            }
            answer(std::move(it->block), true, found);
            it = m_requestLiveList.erase(it);
        }

        removeOverMuchLiveCourse();

        if (m_requestLiveList.empty())
            return;
        Request &next = m_requestLiveList.front();
        if (!next.hasEndIndex)
            m_lastValidLiveCourse.clear();
        quint64 newEnd = 0;
        if (next.force) {
            const quint64 base = next.hasEndIndex ? next.endIndex : next.start - next.start % kPageSize;
            newEnd = base + kPageSize;
            nextPage = qint64(newEnd / kPageSize);
        } else {
            nextPage = qint64(quint64(m_liveCourseList[next.status].size()) / kPageSize + 1);
            newEnd = quint64(nextPage) * kPageSize;
        }
        next.hasEndIndex = true;
        next.endIndex = newEnd;
        nextStatus = next.status;
    }
    if (nextPage < 1 || nextStatus < 1 || nextStatus > 3)
        return;
    QMetaObject::invokeMethod(
        this, [this, nextPage, nextStatus] { loadLiveCourseWithPage(nextPage, nextStatus, MaxRetryCount); },
        Qt::QueuedConnection);
}

void ZNCourseManager::loadLiveCourseWithPage(qint64 page, quint64 status, int attempts)
{
    const UserPair user = currentUserPair();
    const bool open = m_services.isConnectionOpen && m_services.isConnectionOpen();
    if (!open || !hasUsableClassroom(user)) {
        // Answer the waiting callers from the cache instead of leaving them waiting.
        dispatch([this, page, status] { checkLiveCourseRequestPage(page, status, false, -1); });
        return;
    }
    bool expected = false;
    if (!m_reqLiveBusy.compare_exchange_strong(expected, true))
        return;

    quint64 generation = 0;
    {
        std::lock_guard lock(m_dataMutex);
        if (page == 1)
            m_lastValidLiveCourse.clear();
        generation = m_generation;
    }

    QPointer<ZNCourseManager> self(this);
    const QString classroom = user.classroom;
    const QString title = user.classroomTitle;
    const QString uID = user.uIDText;
    const qint64 classroomValue = ZNLenientJson::toInt64(QJsonValue(classroom)).value_or(0);
    m_services.getLivePage(
        page, kPageSize, classroomValue, user.userID, m_containTest, status,
        [self, page, status, attempts, classroom, title, uID, generation](bool success, const QVariantMap &message) {
            if (!self)
                return;
            if (success)
                ZN_LOG(QStringLiteral("拉取课程(状态 %1)列表成功: %2 %3").arg(status).arg(classroom, title));
            else
                ZN_LOG(QStringLiteral("拉取课程(状态 %1)列表失败: %2 %3 %4")
                           .arg(status)
                           .arg(classroom, title,
                                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message))
                                                      .toJson(QJsonDocument::Compact))));
            self->m_reqLiveBusy = false;
            const int left = attempts - 1;

            const UserPair now = self->currentUserPair();
            bool samePair = now.signedIn && now.classroom == classroom && now.uIDText == uID;
            {
                std::lock_guard lock(self->m_dataMutex);
                samePair = samePair && self->m_generation == generation;
            }
            if (!samePair) {
                // The user moved to another classroom meanwhile: this page is not theirs.
                self->dispatch([self, page, status, left] {
                    if (self)
                        self->checkLiveCourseRequestPage(page, status, false, left);
                });
                return;
            }
            const QVariant v = message.value(QStringLiteral("v"));
            if (!success || v.typeId() != QMetaType::QVariantMap) {
                self->livePageFailed(page, status, attempts);
                return;
            }
            const QVariant data = v.toMap().value(QStringLiteral("data"));
            const bool last =
                self->mergeLivePage(page, status, data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList());
            self->dispatch([self, page, status, last, left] {
                if (self)
                    self->checkLiveCourseRequestPage(page, status, last, left);
            });
        },
        [self, page, status, attempts] {
            if (!self)
                return;
            self->m_reqLiveBusy = false;
            self->livePageFailed(page, status, attempts);
        });
}

void ZNCourseManager::livePageFailed(qint64 page, quint64 status, int attempts)
{
    const int left = attempts - 1;
    if (left >= 1) {
        loadLiveCourseWithPage(page, status, left);
        return;
    }
    dispatch([this, page, status, left] { checkLiveCourseRequestPage(page, status, false, left); });
}

bool ZNCourseManager::mergeLivePage(qint64 page, quint64 status, const QVariantList &data)
{
    ZN_LOG(QStringLiteral("拉取课程(状态 %1)个数: %2").arg(status).arg(data.size()));
    QString titles;
    bool last = false;
    {
        std::lock_guard lock(m_dataMutex);
        QStringList &list = m_liveCourseList[status];
        bool changed = false;
        qsizetype k = -1;

        auto indexAfterLastValid = [&]() -> qsizetype {
            if (m_lastValidLiveCourse.isEmpty())
                return -1;
            const qsizetype at = list.indexOf(m_lastValidLiveCourse);
            return at < 0 ? -1 : at + 1;
        };
        auto dropAt = [&](qsizetype q) {
            const QString gone = list.takeAt(q);
            m_liveCourseDict.remove(gone);
            m_liveCourseQueue.removeAll(gone);
            removeCourseFile(m_liveCourseFolder, gone);
            changed = true;
        };

        for (qsizetype index = 0; index < data.size(); ++index) {
            const QVariantMap d = mapOf(data.at(index));
            const qint64 roomID = intOf(d.value(QStringLiteral("roomID"))).value_or(0);
            if (roomID < 1)
                continue;
            const QString id = idOf(roomID);

            ZebCourseModelPtr course = m_liveCourseDict.value(id);
            if (!list.contains(id)) {
                // A course whose status changed leaves the list of its old status.
                for (quint64 other = 0; other < kLiveStatusCount; ++other) {
                    if (other != status && m_liveCourseList[other].removeAll(id) > 0)
                        changed = true;
                }
                if (course)
                    course->mergeJson(d);
                else
                    course = ZebCourseModel::make(d);
            } else {
                if (!course) {
                    course = readCourseFile(m_liveCourseFolder, id);
                    if (!course)
                        course = std::make_shared<ZebCourseModel>();
                }
                course->mergeJson(d);
                list.removeAll(id);
            }
            titles += course->title + QStringLiteral(", ");
            writeCourseFile(m_liveCourseFolder, course);

            qsizetype i = indexAfterLastValid();
            if (i == -1)
                i = qsizetype((page - 1) * kPageSize) + index;
            if (i >= list.size()) {
                list.append(id);
                i = list.size() - 1;
            } else {
                list.insert(i, id);
            }
            changed = true;

            if (k == -1) {
                k = indexAfterLastValid();
                if (k == -1)
                    k = page == 1 ? 0 : -1;
            }
            if (k >= 0 && k < i) {
                for (qsizetype q = i - 1; q >= k; --q)
                    dropAt(q);
                i = list.indexOf(id);
            }
            k = i + 1;
            m_lastValidLiveCourse = id;
        }

        last = data.size() < kPageSize;
        if (last) {
            if (data.isEmpty())
                k = page == 1 ? 0 : -1;
            else if (k == -1)
                k = indexAfterLastValid();
            if (k >= 0)
                for (qsizetype q = list.size() - 1; q >= k; --q)
                    dropAt(q);
        }
        if (!data.isEmpty() || changed)
            writeLiveIndex();
    }
    ZN_LOG(QStringLiteral("新拉取课程(state %1): %2").arg(status).arg(titles));
    return last;
}

// ---------------------------------------------------------------------------------------
// One course, pushes

void ZNCourseManager::updateCourse(const ZebCourseModelPtr &course, CourseHandler handler)
{
    if (!course || course->roomID < 1 || !isLiveType(course)) {
        if (handler)
            handler(nullptr);
        return;
    }
    QPointer<ZNCourseManager> self(this);
    m_services.getCourseInfo(
        idOf(course->roomID),
        [self, course, handler](bool success, const QVariantMap &message) {
            const QVariantMap v = mapOf(message.value(QStringLiteral("v")));
            if (!success || v.contains(QStringLiteral("err"))) {
                if (handler)
                    handler(nullptr);
                return;
            }
            course->mergeJson(mapOf(v.value(QStringLiteral("data"))));
            if (self) {
                if (course->liveType == 2)
                    self->refreshRecordCourse(course);
                else
                    self->refreshLiveCourse(course);
            }
            if (handler)
                handler(course);
        },
        [handler] {
            if (handler)
                handler(nullptr);
        });
}

void ZNCourseManager::receivedWebsocketMessage(const QVariantMap &message)
{
    // The message itself may carry publishing addresses; only its size is logged.
    const QVariantList elements = mapOf(message.value(QStringLiteral("v"))).value(QStringLiteral("data")).toList();
    ZN_LOG(QStringLiteral("room message with %1 elements").arg(elements.size()));
    for (const QVariant &element : elements) {
        const QVariantMap data = mapOf(mapOf(element).value(QStringLiteral("data")));
        const qint64 roomID = intOf(data.value(QStringLiteral("roomID"))).value_or(0);
        const qint64 code = intOf(data.value(QStringLiteral("code"))).value_or(0);
        if (code != 0)
            continue;
        ZebCourseModelPtr published;
        {
            std::lock_guard lock(m_dataMutex);
            for (const ZebCourseModelPtr &draft : std::as_const(m_localCourseDict)) {
                if (draft->publishStatus == 1 && draft->zeb_cloudRoomID == roomID) {
                    published = draft;
                    break;
                }
            }
        }
        // The published course now belongs to the cloud list.
        if (published)
            deleteLocalCourse(published);
    }
}

void ZNCourseManager::courseCreateFinishedNotification(const QVariantMap &userInfo)
{
    const qint64 roomID = intOf(userInfo.value(QStringLiteral("roomID"))).value_or(0);
    deleteLocalCourseWithRoomID(roomID);
    QTimer::singleShot(1000, this, [this] {
        getCoursesWithStartIndex(quint64(getLocalCourseCount()), kPageSize, true, [this](bool, qint64) {
            QMetaObject::invokeMethod(
                this, [] { NotificationCenter::defaultCenter().post(ZNNotificationCourseListChanged); },
                Qt::QueuedConnection);
        });
    });
}
