#include "Course/ZNCourseManager.h"

#include "DataRoot.h"
#include "Common/NotificationCenter.h"
#include "PlistCodec.h"
#include "JsonNumber.h"
#include "Log/ZNLogging.h"
#include "Common/ZNModel.h"
#include "Common/ZNNotificationNames.h"
#include "Log/ZNPathManager.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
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

std::optional<qint64> intOf(const QVariant &v) { return JsonNumber::toInt64(QJsonValue::fromVariant(v)); }
std::optional<quint64> uintOf(const QVariant &v) { return JsonNumber::toUInt64(QJsonValue::fromVariant(v)); }

bool isLiveType(const ZebCourseModelPtr &course) { return course && (course->liveType == 1 || course->liveType == 3); }

QVariantMap mapOf(const QVariant &v) { return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap(); }

} // namespace

// ---------------------------------------------------------------------------------------
// Creation and reload

namespace {
// Read from any thread; set on the GUI thread.
std::atomic<ZNCourseManager *> g_cache{nullptr};
ZNCourseManager *g_onDemand = nullptr; // made by getInstance(), not installed
bool g_shutDown = false;               // the application's end began: none is made any more
} // namespace

ZNCourseManager &ZNCourseManager::getInstance()
{
    // The application installs the cache (see its entry code); a first call without one makes
    // one with the standard services. No static initialiser: nothing the creation calls can
    // wait on a guard of its own creation.
    if (!g_cache) {
        // A cache made now would start workers while the application tears down what they
        // use: a call this late is a fault of the caller, stopped here where it shows.
        if (g_shutDown)
            qFatal("ZNCourseManager::getInstance() called after the application's shutdown began");
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        // Made on demand (tests, tools): lives for the whole run.
        g_onDemand = new ZNCourseManager();
        g_cache = g_onDemand;
    }
    return *g_cache.load();
}

bool ZNCourseManager::hasInstance() { return g_cache != nullptr; }

void ZNCourseManager::setShutDown(bool down)
{
    g_shutDown = down;
}

void ZNCourseManager::setInstance(ZNCourseManager *cache)
{
    if (g_onDemand && g_onDemand != cache)
        delete std::exchange(g_onDemand, nullptr);
    g_cache = cache;
}

ZNCourseManager::ZNCourseManager(ZNCourseServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    m_queue.setObjectName(QStringLiteral("com.zebcast.ipad.ZebCourseManager"));
    m_queue.setMaxThreadCount(4);
    m_writer.setObjectName(QStringLiteral("com.zebcast.ipad.ZebCourseManager.files"));
    m_writer.setMaxThreadCount(1);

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
    ZNCourseManager *self = this;
    g_cache.compare_exchange_strong(self, nullptr);
    if (g_onDemand == this)
        g_onDemand = nullptr;
    NotificationCenter::defaultCenter().removeObserver(this);
    m_queue.waitForDone();
    m_writer.waitForDone();
}

void ZNCourseManager::waitForWorkers()
{
    // A check may queue writes, so the pool goes first.
    m_queue.waitForDone();
    m_writer.waitForDone();
}

bool ZNCourseManager::hasPendingWrites() const
{
    std::lock_guard lock(m_pendingMutex);
    return !m_pending.isEmpty();
}

bool ZNCourseManager::hasUnansweredRequests() const
{
    std::lock_guard lock(m_dataMutex);
    return !m_requestLiveList.empty() || !m_requestRecordList.empty();
}

ZNCourseManager::UserPair ZNCourseManager::currentUserPair() const
{
    UserPair pair;
    const auto user = m_services.currentUser ? m_services.currentUser() : std::nullopt;
    if (!user)
        return pair;
    pair.signedIn = true;
    pair.uIDText = user->uID;
    pair.userID = JsonNumber::toInt64(QJsonValue(user->uID)).value_or(0);
    pair.classroom = user->classroom;
    pair.classroomTitle = user->classroomTitle;
    return pair;
}

bool ZNCourseManager::hasUsableClassroom(const UserPair &user)
{
    return user.signedIn && !user.classroom.isEmpty()
           && JsonNumber::toInt64(QJsonValue(user.classroom)).value_or(0) != 0;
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

        dropped = clearForNewPairLocked();
        m_currentUserID = user.signedIn ? user.userID : 0;
        m_currentClassroomID = user.signedIn ? user.classroom : QString();
        openFoldersLocked(user);
        readIndexesLocked();
    }

    // Requests of the old pair can no longer be served; their callers still hear once.
    for (Request &r : dropped)
        answer(std::move(r.block), false, -1);
}

std::list<ZNCourseManager::Request> ZNCourseManager::clearForNewPairLocked()
{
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
    std::list<Request> dropped;
    dropped.splice(dropped.end(), m_requestRecordList);
    dropped.splice(dropped.end(), m_requestLiveList);
    ++m_generation;
    m_loaded = true;
    return dropped;
}

void ZNCourseManager::openFoldersLocked(const UserPair &user)
{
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
}

void ZNCourseManager::readIndexesLocked()
{
    auto readIndex = [this](const QString &file) {
        if (file.isEmpty())
            return QVariantList();
        return readPlist(file).value_or(QVariant()).toList();
    };

    for (const QVariant &v : readIndex(m_localCourseListFile)) {
        const QString id = v.toString();
        if (v.typeId() == QMetaType::QString && isValidId(id) && !m_localCourseList.contains(id))
            m_localCourseList.append(id);
    }

    // Index entries whose course file is gone are dropped, and the index rewritten without them.
    bool cloudDropped = false;
    for (const QVariant &v : readIndex(m_cloudCourseListFile)) {
        const QString id = v.toString();
        if (v.typeId() == QMetaType::QString && isValidId(id) && !m_cloudCourseList.contains(id)
            && fileExists(courseFile(m_cloudCourseFolder, id)))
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
                && fileExists(courseFile(m_liveCourseFolder, id))) {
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
// Files (writing with the lock held; reading also without it)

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
    const std::optional<QVariant> value = readPlist(path);
    if (!value || value->typeId() != QMetaType::QVariantMap || value->toMap().isEmpty())
        return nullptr;
    auto course = std::make_shared<ZebCourseModel>();
    course->mergeJson(QJsonObject::fromVariantMap(value->toMap()));
    return course;
}

void ZNCourseManager::writeCourseFile(const QString &folder, const ZebCourseModelPtr &course) const
{
    // The content is taken now, on the changing thread; the writer never sees the course.
    const QString path = courseFile(folder, idOf(course->roomID));
    if (!path.isEmpty())
        queueWrite(path, QVariant(course->storableJson()));
}

void ZNCourseManager::removeCourseFile(const QString &folder, const QString &id) const
{
    const QString path = courseFile(folder, id);
    if (!path.isEmpty())
        queueWrite(path, std::nullopt);
}

// ---------------------------------------------------------------------------------------
// The writer thread

void ZNCourseManager::queueWrite(const QString &path, std::optional<QVariant> value) const
{
    if (path.isEmpty())
        return;
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.insert(path, PendingFile{std::move(value), ++m_writeSeq});
    }
    m_writer.start([this, path] { runWrite(path); });
}

void ZNCourseManager::runWrite(const QString &path) const
{
    // Each change queues one run; the first run writes the newest content, and the runs of
    // changes it already covered find nothing left to do.
    std::optional<QVariant> value;
    quint64 seq = 0;
    {
        std::lock_guard lock(m_pendingMutex);
        const auto it = m_pending.constFind(path);
        if (it == m_pending.cend())
            return;
        value = it->value;
        seq = it->seq;
    }
    if (value) {
        QString error;
        const bool written = m_services.writeFile ? m_services.writeFile(path, *value, &error)
                                                  : ZNCourseServices::writeCourseFile(path, *value, &error);
        if (!written)
            qCWarning(lcZNFiles).noquote() << QStringLiteral("course file not written: %1").arg(error);
    } else if (m_services.removePath) {
        m_services.removePath(path);
    } else {
        ZNPathManager::sharedManager().removeFolderOrFile(path);
    }
    std::lock_guard lock(m_pendingMutex);
    const auto it = m_pending.find(path);
    if (it != m_pending.end() && it->seq == seq)
        m_pending.erase(it);
}

std::optional<std::optional<QVariant>> ZNCourseManager::pendingContent(const QString &path) const
{
    std::lock_guard lock(m_pendingMutex);
    const auto it = m_pending.constFind(path);
    if (it == m_pending.cend())
        return std::nullopt;
    return it->value;
}

std::optional<QVariant> ZNCourseManager::readPlist(const QString &path) const
{
    if (const auto pending = pendingContent(path))
        return *pending;
    return PlistCodec::readFile(path);
}

bool ZNCourseManager::fileExists(const QString &path) const
{
    if (const auto pending = pendingContent(path))
        return pending->has_value();
    return QFileInfo(path).isFile();
}

ZebCourseModelPtr ZNCourseManager::snapshotOf(const ZebCourseModelPtr &course)
{
    return course ? course->copy() : nullptr;
}

static QVariantList toVariantList(const QStringList &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (const QString &id : ids)
        list.append(id);
    return list;
}

void ZNCourseManager::writeLocalIndex() const { queueWrite(m_localCourseListFile, QVariant(toVariantList(m_localCourseList))); }

void ZNCourseManager::writeCloudIndex() const { queueWrite(m_cloudCourseListFile, QVariant(toVariantList(m_cloudCourseList))); }

void ZNCourseManager::writeLiveIndex() const
{
    QVariantList lists;
    for (const QStringList &list : m_liveCourseList)
        lists.append(QVariant(toVariantList(list)));
    queueWrite(m_liveCourseListFile, QVariant(lists));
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

bool ZNCourseManager::addLocalCourse(const ZebCourseModelPtr &given)
{
    if (!given || given->roomID < 1 || !given->zeb_local)
        return false;
    const ZebCourseModelPtr course = snapshotOf(given);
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

void ZNCourseManager::saveLocalCourse(const ZebCourseModelPtr &given)
{
    if (!given || given->roomID < 1 || !given->zeb_local)
        return;
    const ZebCourseModelPtr course = snapshotOf(given);
    const QString id = idOf(course->roomID);
    std::lock_guard lock(m_dataMutex);
    if (m_localCourseList.contains(id)) {
        m_localCourseDict.insert(id, course);
        writeCourseFile(m_localCourseFolder, course);
    }
    writeLocalIndex();
    refreshRecordCourse(course, false);
}

void ZNCourseManager::refreshLocalCourse(const ZebCourseModelPtr &given)
{
    if (!given || given->roomID < 1 || !given->zeb_local)
        return;
    const ZebCourseModelPtr course = snapshotOf(given);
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

ZebCourseModelPtr ZNCourseManager::courseAt(const QStringList &list, const QHash<QString, ZebCourseModelPtr> &dict,
                                           const QString &folder, quint64 index,
                                           const std::function<void(const ZebCourseModelPtr &, const QString &)> &adopt)
{
    // A course that is not held is read and parsed without the data lock, which the
    // page-loading worker takes too; it is handed in afterwards unless it left the list or
    // another reader handed it in first.
    QString id;
    QString readFrom;
    {
        std::lock_guard lock(m_dataMutex);
        if (index >= quint64(list.size()))
            return nullptr;
        id = list.at(qsizetype(index));
        if (ZebCourseModelPtr held = dict.value(id))
            return held;
        readFrom = folder;
    }
    ZebCourseModelPtr course = readCourseFile(readFrom, id);
    if (!course)
        return nullptr;
    std::lock_guard lock(m_dataMutex);
    if (ZebCourseModelPtr held = dict.value(id))
        return held;
    if (folder != readFrom || !list.contains(id))
        return nullptr;
    adopt(course, id);
    return course;
}

ZebCourseModelPtr ZNCourseManager::getLocalCourseWithIndex(quint64 index)
{
    return courseAt(m_localCourseList, m_localCourseDict, m_localCourseFolder, index,
                    [this](const ZebCourseModelPtr &course, const QString &) { refreshRecordCourse(course, true); });
}

ZebCourseModelPtr ZNCourseManager::getRecordCourseWithIndex(quint64 index)
{
    return courseAt(m_cloudCourseList, m_cloudCourseDict, m_cloudCourseFolder, index,
                    [this](const ZebCourseModelPtr &course, const QString &) { refreshRecordCourse(course, true); });
}

void ZNCourseManager::removeLocalLocked(const QString &id, const ZebCourseModelPtr &course)
{
    m_localCourseList.removeAll(id);
    m_localCourseDict.remove(id);
    removeCourseFile(m_localCourseFolder, id);
    if (course) {
        // The course folder is named by two integers, so it always lies in the data root.
        if (!DataRoot::resolveInside(DataRoot::dataRoot(), course->fileName()).isEmpty())
            queueWrite(course->courseFolder(), std::nullopt);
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
    const ZebCourseModelPtr own = snapshotOf(course);
    std::lock_guard lock(m_dataMutex);
    refreshRecordCourse(own, true);
}

// ---------------------------------------------------------------------------------------
// Live courses

void ZNCourseManager::addLiveCourse(const ZebCourseModelPtr &given)
{
    if (!isLiveType(given) || given->roomID < 1 || given->status >= kLiveStatusCount)
        return;
    const ZebCourseModelPtr course = snapshotOf(given);
    const QString id = idOf(course->roomID);
    const qsizetype n = qsizetype(course->status);

    // The listed courses that are not held are read before the data lock is taken: their
    // start times decide the new course's place.
    QStringList unheld;
    QString readFrom;
    {
        std::lock_guard lock(m_dataMutex);
        if (!m_liveCourseList[n].contains(id)) {
            for (const QString &listedID : m_liveCourseList[n]) {
                if (!m_liveCourseDict.contains(listedID))
                    unheld.append(listedID);
            }
        }
        readFrom = m_liveCourseFolder;
    }
    QHash<QString, ZebCourseModelPtr> read;
    for (const QString &listedID : std::as_const(unheld)) {
        if (ZebCourseModelPtr listed = readCourseFile(readFrom, listedID))
            read.insert(listedID, listed);
    }

    std::lock_guard lock(m_dataMutex);
    if (readFrom != m_liveCourseFolder)
        read.clear();
    QStringList &list = m_liveCourseList[n];
    if (!list.contains(id)) {
        for (QStringList &other : m_liveCourseList)
            other.removeAll(id);

        qsizetype place = list.size();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString listedID = list.at(i);
            ZebCourseModelPtr listed = m_liveCourseDict.value(listedID);
            if (!listed) {
                // A course listed after the files were read counts as unreadable.
                listed = read.value(listedID);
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

void ZNCourseManager::refreshLiveCourse(const ZebCourseModelPtr &given)
{
    if (!isLiveType(given) || given->roomID < 1 || given->status >= kLiveStatusCount)
        return;
    const ZebCourseModelPtr course = snapshotOf(given);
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
    return courseAt(m_liveCourseList[status], m_liveCourseDict, m_liveCourseFolder, index,
                    [this, status](const ZebCourseModelPtr &course, const QString &id) {
                        m_liveCourseDict.insert(id, course);
                        if (course->status == status && !m_liveCourseQueue.contains(id))
                            m_liveCourseQueue.append(id);
                    });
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
    // Answers run on the GUI thread, where the cache lives.
    QMetaObject::invokeMethod(
        this, [block = std::move(block), success, count] { block(success, count); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// Paged loading
//
// A request is queued as a record and served by a check on the worker pool: the check
// answers every record the list now covers (or, after the last page or the last attempt,
// whatever the cache holds), then asks for the page the first waiting record needs. Page
// answers arrive on the main thread, are merged into the list, and run the check again.
// Cloud courses form one list; live courses one list per status.

struct ZNCourseManager::Family {
    std::list<Request> &records;
    QString &lastValid;
    // A page was chosen and has not ended yet (answered, failed or dropped); no other page
    // is chosen meanwhile, so that checks of new requests do not move the first request's
    // end past the page on the wire.
    bool &pagePending;
    std::function<QStringList &(quint64 status)> list;
    // The course of a listed id from memory or its file, moved to the front of the memory
    // order; none when its file holds nothing.
    std::function<ZebCourseModelPtr(const QString &id)> use;
};

ZNCourseManager::Family ZNCourseManager::cloudFamily()
{
    return Family{m_requestRecordList, m_lastValidCourse, m_recordPagePending, [this](quint64) -> QStringList & { return m_cloudCourseList; },
                  [this](const QString &id) {
                      ZebCourseModelPtr course = m_cloudCourseDict.value(id);
                      if (!course)
                          course = readCourseFile(m_cloudCourseFolder, id);
                      if (course)
                          refreshRecordCourse(course, true);
                      return course;
                  }};
}

ZNCourseManager::Family ZNCourseManager::liveFamily()
{
    return Family{m_requestLiveList, m_lastValidLiveCourse, m_livePagePending,
                  [this](quint64 status) -> QStringList & { return m_liveCourseList[status]; },
                  [this](const QString &id) {
                      ZebCourseModelPtr course = m_liveCourseDict.value(id);
                      if (!course)
                          course = readCourseFile(m_liveCourseFolder, id);
                      if (course)
                          refreshLiveCourse(course, id, true);
                      return course;
                  }};
}

bool ZNCourseManager::isDue(const Request &r, quint64 length, bool last, int left)
{
    const quint64 end = r.start + r.count;
    // A forced request wants what the service holds after it asked: only a page chosen for
    // it answers it, not a page that was already on the wire when it was queued.
    if (r.force)
        return left < 1 || (r.hasEndIndex && (r.endIndex >= end || last));
    return end <= length || last || left < 1;
}

void ZNCourseManager::answerDueRequests(Family &family, bool pageEnded,
                                        const std::function<bool(const Request &, quint64)> &due,
                                        const std::function<bool(const Request &)> &fromOldData)
{
    for (auto it = family.records.begin(); it != family.records.end();) {
        const QStringList &list = family.list(it->status);
        const quint64 length = quint64(list.size());
        // A forced request whose page is still on the wire waits for that page: a check run
        // meanwhile (a request queued later) would otherwise answer it from the old list.
        const bool waitsForItsPage = family.pagePending && !pageEnded && it->force && it->hasEndIndex;
        if (waitsForItsPage || !due(*it, length)) {
            ++it;
            continue;
        }
        const quint64 end = std::min(it->start + it->count, length);
        qint64 found = 0;
        for (quint64 i = it->start; i < end; ++i)
            found += family.use(list.at(qsizetype(i))) ? 1 : 0;
        // What the cache held before the service failed is no answer of the service: the
        // caller learns that the courses it shows may be out of date.
        answer(std::move(it->block), !fromOldData(*it), found);
        it = family.records.erase(it);
    }
}

std::pair<qint64, quint64> ZNCourseManager::nextPageToLoad(Family &family, qint64 endedPage)
{
    if (endedPage >= 1)
        family.pagePending = false;
    if (family.records.empty() || family.pagePending)
        return {0, 0};
    Request &next = family.records.front();
    if (!next.hasEndIndex)
        family.lastValid.clear();
    qint64 page = 0;
    quint64 newEnd = 0;
    if (next.force) {
        const quint64 base = next.hasEndIndex ? next.endIndex : next.start - next.start % kPageSize;
        newEnd = base + kPageSize;
        page = qint64(newEnd / kPageSize);
    } else {
        page = qint64(quint64(family.list(next.status).size()) / kPageSize + 1);
        newEnd = quint64(page) * kPageSize;
    }
    next.hasEndIndex = true;
    next.endIndex = newEnd;
    family.pagePending = page >= 1;
    return {page, next.status};
}

std::optional<ZNCourseManager::UserPair> ZNCourseManager::userForPages() const
{
    const UserPair user = currentUserPair();
    const bool open = m_services.isConnectionOpen && m_services.isConnectionOpen();
    if (!open || !hasUsableClassroom(user))
        return std::nullopt;
    return user;
}

bool ZNCourseManager::queueRequest(std::list<Request> &records, Request request)
{
    if (!userForPages()) {
        if (request.block)
            request.block(false, -1);
        return false;
    }
    std::lock_guard lock(m_dataMutex);
    records.push_back(std::move(request));
    return true;
}

std::optional<quint64> ZNCourseManager::beginPage(std::atomic_bool &busy, qint64 page, QString &lastValid)
{
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return std::nullopt; // the page on the wire runs the check when it ends
    std::lock_guard lock(m_dataMutex);
    if (page == 1)
        lastValid.clear();
    return m_generation;
}

bool ZNCourseManager::stillCurrent(const UserPair &asked, quint64 generation) const
{
    const UserPair now = currentUserPair();
    std::lock_guard lock(m_dataMutex);
    return now.signedIn && now.classroom == asked.classroom && now.uIDText == asked.uIDText
           && m_generation == generation;
}

// The part of merging a page that both families share: ids that stand between two courses
// of the page, or after the page's last course when it is the last page, are no longer
// listed by the service and leave the list (through `drop`).
class ZNCourseManager::PageTrimmer
{
public:
    PageTrimmer(QStringList &list, QString &lastValid, qint64 page, std::function<void(const QString &)> drop)
        : m_list(list), m_lastValid(lastValid), m_page(page), m_drop(std::move(drop))
    {
    }

    // The place after the last course stored from this record's pages; -1 when unknown.
    qsizetype indexAfterLastValid() const
    {
        if (m_lastValid.isEmpty())
            return -1;
        const qsizetype at = m_list.indexOf(m_lastValid);
        return at < 0 ? -1 : at + 1;
    }

    // The course `id` of the page now stands at place `i`.
    void placed(const QString &id, qsizetype i)
    {
        if (m_k == -1) {
            m_k = indexAfterLastValid();
            if (m_k == -1)
                m_k = m_page == 1 ? 0 : -1;
        }
        if (m_k >= 0 && m_k < i) {
            for (qsizetype q = i - 1; q >= m_k; --q)
                dropAt(q);
            i = m_list.indexOf(id);
        }
        m_k = i + 1;
        m_lastValid = id;
    }

    // After the page's `count` courses; true when it was the last page.
    bool finish(qsizetype count)
    {
        if (count >= kPageSize)
            return false;
        if (count == 0)
            m_k = m_page == 1 ? 0 : -1;
        else if (m_k == -1)
            m_k = indexAfterLastValid();
        if (m_k >= 0)
            for (qsizetype q = m_list.size() - 1; q >= m_k; --q)
                dropAt(q);
        return true;
    }

    bool dropped() const { return m_dropped; }

private:
    void dropAt(qsizetype q)
    {
        m_drop(m_list.takeAt(q));
        m_dropped = true;
    }

    QStringList &m_list;
    QString &m_lastValid;
    qint64 m_page;
    std::function<void(const QString &)> m_drop;
    qsizetype m_k = -1;
    bool m_dropped = false;
};

void ZNCourseManager::pageFailed(int attempts, const std::function<void(int)> &retry,
                                 const std::function<void(int)> &check)
{
    const int left = attempts - 1;
    if (left >= 1)
        retry(left);
    else
        dispatch([check, left] { check(left); });
}

// ---- cloud

void ZNCourseManager::getCoursesWithStartIndex(quint64 start, quint64 count, bool force, CoursesBlock block)
{
    if (queueRequest(m_requestRecordList, Request{start, count, force, 0, std::move(block)}))
        dispatch([this] { checkCourseRequestPage(-1, false, MaxRetryCount); });
}

void ZNCourseManager::checkCourseRequestPage(qint64 page, bool last, int left, bool failed)
{
    qint64 next = 0;
    {
        std::lock_guard lock(m_dataMutex);
        Family family = cloudFamily();
        answerDueRequests(
            family, page >= 1 || left < 1, [&](const Request &r, quint64 length) { return isDue(r, length, last, left); },
            [failed](const Request &) { return failed; });
        removeOverMuchRecordCourse();
        next = nextPageToLoad(family, page).first;
    }
    // Requests go out from the main thread, where the connection lives.
    if (next >= 1)
        QMetaObject::invokeMethod(
            this, [this, next] { loadRecordCourseWithPage(next, MaxRetryCount); }, Qt::QueuedConnection);
}

void ZNCourseManager::loadRecordCourseWithPage(qint64 page, int attempts)
{
    const auto user = userForPages();
    if (!user) {
        // Nothing can be asked now: the waiting callers get what the cache holds rather
        // than waiting for a request that may never come.
        dispatch([this, page] { checkCourseRequestPage(page, false, -1, true); });
        return;
    }
    const auto generation = beginPage(m_reqRecordBusy, page, m_lastValidCourse);
    if (!generation)
        return;

    QPointer<ZNCourseManager> self(this);
    const UserPair asked = *user;
    const quint64 gen = *generation;
    auto failed = [self, page, attempts] {
        self->pageFailed(
            attempts, [self, page](int left) { self->loadRecordCourseWithPage(page, left); },
            [self, page](int left) {
                if (self)
                    self->checkCourseRequestPage(page, false, left, true);
            });
    };
    m_services.getRecordPage(
        asked.classroom, page, kPageSize, asked.userID,
        [self, page, attempts, asked, gen, failed](bool success, const QVariantMap &message) {
            if (!self)
                return;
            self->m_reqRecordBusy = false;
            const QVariantMap v = mapOf(message.value(QStringLiteral("v")));
            const QVariant data = v.value(QStringLiteral("data"));
            if (!success || v.isEmpty() || data.typeId() != QMetaType::QVariantList)
                return failed();
            // A page asked for another user or classroom than the loaded one is not merged.
            const bool last = self->stillCurrent(asked, gen) && self->mergeRecordPage(page, data.toList());
            const int left = attempts - 1;
            self->dispatch([self, page, last, left] {
                if (self)
                    self->checkCourseRequestPage(page, last, left);
            });
        },
        [self, failed] {
            if (!self)
                return;
            self->m_reqRecordBusy = false;
            failed();
        });
}

bool ZNCourseManager::mergeRecordPage(qint64 page, const QVariantList &data)
{
    std::lock_guard lock(m_dataMutex);
    QStringList &list = m_cloudCourseList;
    PageTrimmer trimmer(list, m_lastValidCourse, page, [this](const QString &gone) {
        m_cloudCourseDict.remove(gone);
        m_courseQueue.removeAll(QStringLiteral("c-") + gone);
        removeCourseFile(m_cloudCourseFolder, gone);
    });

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
            // A new snapshot replaces the held course; whoever holds the old one keeps it whole.
            const ZebCourseModelPtr held = m_cloudCourseDict.value(id);
            course = held ? held->copy() : readCourseFile(m_cloudCourseFolder, id);
            if (!course)
                course = std::make_shared<ZebCourseModel>();
            course->mergeJson(d);
        } else {
            const qsizetype p = qsizetype((page - 1) * kPageSize) + index;
            if (p >= list.size()) {
                i = list.size();
            } else if (idValue(list.at(p)) <= roomID) {
                // Keep the descending order of ids around the expected place.
                i = p - 1;
                while (i >= 0 && idValue(list.at(i)) <= roomID)
                    --i;
                ++i;
            } else {
                i = p + 1;
                while (i < list.size() && idValue(list.at(i)) >= roomID)
                    ++i;
            }
            list.insert(i, id);
            course = ZebCourseModel::make(d);
        }
        refreshRecordCourse(course, false);
        writeCourseFile(m_cloudCourseFolder, course);
        trimmer.placed(id, i);
    }

    const bool last = trimmer.finish(data.size());
    if (!data.isEmpty() || trimmer.dropped())
        writeCloudIndex();
    return last;
}

// ---- live

void ZNCourseManager::getLiveCoursesWithStartIndex(quint64 start, quint64 count, quint64 status, bool force,
                                                   CoursesBlock block)
{
    if (status < 1 || status > 3) {
        if (block)
            block(false, -1);
        return;
    }
    if (queueRequest(m_requestLiveList, Request{start, count, force, status, std::move(block)}))
        dispatch([this, status] { checkLiveCourseRequestPage(-1, status, false, MaxRetryCount); });
}

void ZNCourseManager::checkLiveCourseRequestPage(qint64 page, quint64 status, bool last, int left, bool failed)
{
    std::pair<qint64, quint64> next;
    {
        std::lock_guard lock(m_dataMutex);
        Family family = liveFamily();
        // Records of another status are answered only when nothing more will come for them,
        // from what the cache held: their own page was never loaded.
        answerDueRequests(
            family, page >= 1 || left < 1,
            [&](const Request &r, quint64 length) {
                return r.status == status ? isDue(r, length, last, left) : left < 1;
            },
            [failed, status](const Request &r) { return failed || r.status != status; });
        removeOverMuchLiveCourse();
        next = nextPageToLoad(family, page);
    }
    const auto [nextPage, nextStatus] = next;
    if (nextPage >= 1 && nextStatus >= 1 && nextStatus <= 3)
        QMetaObject::invokeMethod(
            this, [this, nextPage, nextStatus] { loadLiveCourseWithPage(nextPage, nextStatus, MaxRetryCount); },
            Qt::QueuedConnection);
}

void ZNCourseManager::loadLiveCourseWithPage(qint64 page, quint64 status, int attempts)
{
    const auto user = userForPages();
    if (!user) {
        // Answer the waiting callers from the cache instead of leaving them waiting.
        dispatch([this, page, status] { checkLiveCourseRequestPage(page, status, false, -1, true); });
        return;
    }
    const auto generation = beginPage(m_reqLiveBusy, page, m_lastValidLiveCourse);
    if (!generation)
        return;

    QPointer<ZNCourseManager> self(this);
    const UserPair asked = *user;
    const quint64 gen = *generation;
    auto failed = [self, page, status, attempts] {
        self->pageFailed(
            attempts, [self, page, status](int left) { self->loadLiveCourseWithPage(page, status, left); },
            [self, page, status](int left) {
                if (self)
                    self->checkLiveCourseRequestPage(page, status, false, left, true);
            });
    };
    const qint64 classroomValue = JsonNumber::toInt64(QJsonValue(asked.classroom)).value_or(0);
    m_services.getLivePage(
        page, kPageSize, classroomValue, asked.userID, m_containTest, status,
        [self, page, status, attempts, asked, gen, failed](bool success, const QVariantMap &message) {
            if (!self)
                return;
            if (success)
                qCInfo(lcZNNetwork).noquote() << QStringLiteral("拉取课程(状态 %1)列表成功: %2 %3").arg(status).arg(asked.classroom, asked.classroomTitle);
            else
                qCWarning(lcZNNetwork).noquote() << QStringLiteral("拉取课程(状态 %1)列表失败: %2 %3 %4")
                           .arg(status)
                           .arg(asked.classroom, asked.classroomTitle,
                                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(message))
                                                      .toJson(QJsonDocument::Compact)));
            self->m_reqLiveBusy = false;
            const int left = attempts - 1;
            auto check = [self, page, status, left](bool last) {
                self->dispatch([self, page, status, last, left] {
                    if (self)
                        self->checkLiveCourseRequestPage(page, status, last, left);
                });
            };
            // The user moved to another classroom meanwhile: this page is not theirs.
            if (!self->stillCurrent(asked, gen))
                return check(false);
            const QVariant v = message.value(QStringLiteral("v"));
            if (!success || v.typeId() != QMetaType::QVariantMap)
                return failed();
            const QVariant data = v.toMap().value(QStringLiteral("data"));
            check(self->mergeLivePage(page, status,
                                      data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList()));
        },
        [self, failed] {
            if (!self)
                return;
            self->m_reqLiveBusy = false;
            failed();
        });
}

bool ZNCourseManager::mergeLivePage(qint64 page, quint64 status, const QVariantList &data)
{
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("拉取课程(状态 %1)个数: %2").arg(status).arg(data.size());
    QString titles;
    bool last = false;
    {
        std::lock_guard lock(m_dataMutex);
        QStringList &list = m_liveCourseList[status];
        PageTrimmer trimmer(list, m_lastValidLiveCourse, page, [this](const QString &gone) {
            m_liveCourseDict.remove(gone);
            m_liveCourseQueue.removeAll(gone);
            removeCourseFile(m_liveCourseFolder, gone);
        });

        for (qsizetype index = 0; index < data.size(); ++index) {
            const QVariantMap d = mapOf(data.at(index));
            const qint64 roomID = intOf(d.value(QStringLiteral("roomID"))).value_or(0);
            if (roomID < 1)
                continue;
            const QString id = idOf(roomID);

            // A course held in memory is replaced by a merged snapshot (whoever holds the old
            // one keeps it whole); one built here stays in its file.
            const ZebCourseModelPtr held = m_liveCourseDict.value(id);
            ZebCourseModelPtr course = held ? held->copy() : nullptr;
            if (list.removeAll(id) == 0) {
                // A course whose status changed leaves the list of its old status.
                for (quint64 other = 0; other < kLiveStatusCount; ++other) {
                    if (other != status)
                        m_liveCourseList[other].removeAll(id);
                }
            } else if (!course) {
                course = readCourseFile(m_liveCourseFolder, id);
            }
            if (!course)
                course = std::make_shared<ZebCourseModel>();
            course->mergeJson(d);
            if (held)
                m_liveCourseDict.insert(id, course);
            titles += course->title + QStringLiteral(", ");
            writeCourseFile(m_liveCourseFolder, course);

            qsizetype i = trimmer.indexAfterLastValid();
            if (i == -1)
                i = qsizetype((page - 1) * kPageSize) + index;
            i = std::min(i, list.size());
            list.insert(i, id);
            trimmer.placed(id, i);
        }

        last = trimmer.finish(data.size());
        if (!data.isEmpty() || trimmer.dropped())
            writeLiveIndex();
    }
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("新拉取课程(state %1): %2").arg(status).arg(titles);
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
            // Success is the connection's verdict on "ret"; an "err" beside "ret" 0 (even an
            // empty one) is no failure.
            const QVariantMap v = mapOf(message.value(QStringLiteral("v")));
            if (!success) {
                if (handler)
                    handler(nullptr);
                return;
            }
            // The answer makes a new course; the caller's course stays as it was. An answer
            // about another room than the one asked for is refused: merging it would turn
            // this course into that room.
            const ZebCourseModelPtr updated = course->copy();
            updated->mergeJson(mapOf(v.value(QStringLiteral("data"))));
            if (updated->roomID != course->roomID) {
                qCWarning(lcZNNetwork).noquote() << QStringLiteral("course information for room %1 answered with room %2: refused")
                           .arg(course->roomID)
                           .arg(updated->roomID);
                if (handler)
                    handler(nullptr);
                return;
            }
            if (self) {
                if (updated->liveType == 2)
                    self->refreshRecordCourse(updated);
                else
                    self->refreshLiveCourse(updated);
            }
            if (handler)
                handler(updated);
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
    qCInfo(lcZNNetwork).noquote() << QStringLiteral("room message with %1 elements").arg(elements.size());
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
