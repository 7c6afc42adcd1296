#include "Storage/ZWBVectorStorage.h"

#include "PlistCodec.h"
#include "Common/ZWBLog.h"
#include "Common/ZWBPathManager.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<qint64> defaultSaveIntervalMs{ZWBVectorStorage::kSaveInterval.count()};

// Every store that exists, for a process that must save them without closing its windows:
// from an exit handler too, which may run after the statics made since it was installed are
// gone. Never destroyed.
std::mutex &openStoresMutex()
{
    static std::mutex *const mutex = new std::mutex;
    return *mutex;
}

QSet<ZWBVectorStorage *> &openStores()
{
    static QSet<ZWBVectorStorage *> *const stores = new QSet<ZWBVectorStorage *>;
    return *stores;
}

// A page file as a list of vectors. A missing file is an empty page. A file that cannot be
// parsed, or whose root is not an array, is also read as an empty page, with an error in
// the log; it stays on disk untouched until the page changes and is written again.
ZebWbVectorList readVectorFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const std::optional<QVariant> root = PlistCodec::readFile(path, &error);
    if (!root) {
        ZWBLog::error(u"page file %1 cannot be read (%2); it is shown as empty"_s.arg(path, error));
        return {};
    }
    if (root->typeId() != QMetaType::QVariantList) {
        ZWBLog::error(u"page file %1 does not hold a list of vectors; it is shown as empty"_s.arg(path));
        return {};
    }
    int skipped = 0;
    ZebWbVectorList vectors = ZebWbBaseVector::vectorsWithArray(root->toList(), &skipped);
    if (skipped)
        ZWBLog::error(u"page file %1: %2 entries are not vectors and were left out"_s.arg(path).arg(skipped));
    return vectors;
}

// Debian's Qt is not built for the thread sanitizer, so the order its thread pools give (a job
// runs after its start(); waitForDone() returns after the jobs ran) is invisible to the tool,
// which then takes every hand-over of a page to a worker for a race. Jobs pass this lock as
// they begin and end, and callers after building a job and after waiting: that shows the tool
// the order the pool already gives. The lock is never held while anything else runs.
void passHandOff()
{
    static std::mutex handOff;
    std::lock_guard lock(handOff);
}

// Writing a page only keeps it for later: nobody waits for it while the board is in use. Its
// threads run at a lower scheduling priority than the interface thread and the board's
// drawing, which otherwise share the processors with it on a small machine (a heavy page's
// write takes seconds of processor time). Once per thread.
void yieldToForeground()
{
    thread_local const bool lowered = [] { return ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10) == 0; }();
    Q_UNUSED(lowered);
}

void startJob(QThreadPool &queue, std::function<void()> job, bool background = false)
{
    std::function<void()> wrapped = [job = std::move(job), background] {
        passHandOff();
        if (background)
            yieldToForeground();
        job();
        passHandOff();
    };
    passHandOff();
    queue.start(std::move(wrapped));
}

void startBackgroundJob(QThreadPool &queue, std::function<void()> job) { startJob(queue, std::move(job), true); }

void waitForJobs(QThreadPool &queue)
{
    queue.waitForDone();
    passHandOff();
}

// The writers of stores that are gone, until what they were given is on disk. A store that
// goes (a live window closing right after a heavy page was edited) leaves its writer here
// rather than waiting seconds on the interface thread for a writer that yields to it: one
// thread of this keeper waits for them instead. A store opened on the same folder waits for
// its writer first (it would read files still being written), and the program's end waits
// for all of them, before statics go.
struct LeftWriters {
    std::mutex mutex;
    std::condition_variable changed;
    struct Left {
        QString folder;
        std::unique_ptr<QThreadPool> queue;
    };
    std::deque<Left> waiting; // handed over, not yet waited for
    QStringList folders; // one entry per writer handed over and not finished
    std::thread keeper;
    bool exitHookInstalled = false;
    bool ending = false; // the program ends: writers are no longer taken
};

LeftWriters &leftWriters()
{
    // Never destroyed: the exit routine has joined its thread before statics go.
    static LeftWriters *const left = new LeftWriters;
    return *left;
}

void keepWaiting()
{
    LeftWriters &left = leftWriters();
    std::unique_lock lock(left.mutex);
    for (;;) {
        left.changed.wait(lock, [&left] { return !left.waiting.empty() || left.ending; });
        if (left.waiting.empty())
            return; // the program ends and nothing is left
        LeftWriters::Left writer = std::move(left.waiting.front());
        left.waiting.pop_front();
        lock.unlock();
        waitForJobs(*writer.queue);
        writer.queue.reset(); // its thread is idle: joined at once
        lock.lock();
        left.folders.removeOne(writer.folder);
        left.changed.notify_all();
    }
}

// At the program's end (when the application object goes): every writer left finishes, and
// the keeper's thread is joined.
void finishLeftWriters()
{
    LeftWriters &left = leftWriters();
    std::thread keeper;
    {
        std::lock_guard lock(left.mutex);
        left.ending = true;
        keeper = std::move(left.keeper);
    }
    left.changed.notify_all();
    if (keeper.joinable())
        keeper.join();
    std::lock_guard lock(left.mutex);
    left.ending = false;
    left.exitHookInstalled = false; // another application object would install it again
}

// Takes the writer of a store that goes; false when it cannot (no application object whose
// end would wait for it, or that end has begun), and the store must wait itself.
bool leaveWriter(const QString &folder, std::unique_ptr<QThreadPool> &queue)
{
    if (!QCoreApplication::instance())
        return false;
    LeftWriters &left = leftWriters();
    {
        std::lock_guard lock(left.mutex);
        if (left.ending)
            return false;
        if (!left.exitHookInstalled) {
            left.exitHookInstalled = true;
            qAddPostRoutine(finishLeftWriters);
        }
        if (!left.keeper.joinable())
            left.keeper = std::thread(keepWaiting);
        left.folders.append(folder);
        left.waiting.push_back({folder, std::move(queue)});
    }
    left.changed.notify_all();
    return true;
}

// Until no writer left behind works on `folder` (every folder when empty).
void waitForLeftWriters(const QString &folder)
{
    LeftWriters &left = leftWriters();
    std::unique_lock lock(left.mutex);
    left.changed.wait(lock, [&] { return folder.isEmpty() ? left.folders.isEmpty() : !left.folders.contains(folder); });
    passHandOff();
}

bool isFramed(const ZebWbVectorPtr &v) { return bool(std::dynamic_pointer_cast<ZebWbVecSquare>(v)); }

bool isStroke(const ZebWbVectorPtr &v) { return bool(std::dynamic_pointer_cast<ZebWbVecLine>(v)); }

} // namespace

// A queued write of vector files: snapshots of a page's log and picture. Entries in the store
// are never changed once stored (a merge puts a changed copy in the picture instead), so the
// writer reads them with no lock while the store goes on.
struct ZWBVectorStorage::WriteBatch {
    QList<VectorFile> files;
};

// What the writer tells of the files it writes, shared with it: a replaced character is
// logged once per file, a failed write is logged every time and told to the handler once per
// reason. The handler is called with no lock held; removing it waits for a call under way
// (it only hands the news on), so a handler removed is never called again.
struct ZWBVectorStorage::SaveReports {
    std::mutex mutex;
    std::condition_variable idle;
    SaveFailureHandler handler;
    int calling = 0;
    QSet<QString> reasonsTold;
    QSet<QString> filesWithReplacements;

    void replaced(const QString &path, qsizetype count)
    {
        if (count <= 0)
            return;
        {
            std::lock_guard lock(mutex);
            if (filesWithReplacements.contains(path))
                return;
            filesWithReplacements.insert(path);
        }
        ZWBLog::error(u"page file %1: %2 characters U+0000, which a property list cannot hold, were written as U+FFFD"_s
                          .arg(path)
                          .arg(count));
    }

    void failed(const QString &path, const QString &error)
    {
        ZWBLog::error(u"cannot write %1 (%2); the previous file is kept"_s.arg(path, error));
        // The same reason for another file of the page is the same news.
        QString reason = error;
        reason.replace(path, QString()).replace(QFileInfo(path).absolutePath(), QString());
        reason = reason.trimmed();
        if (reason.isEmpty())
            reason = u"unknown error"_s;
        SaveFailureHandler tell;
        {
            std::lock_guard lock(mutex);
            if (!handler || reasonsTold.contains(reason))
                return;
            reasonsTold.insert(reason);
            tell = handler;
            ++calling;
        }
        tell(reason);
        std::lock_guard lock(mutex);
        --calling;
        idle.notify_all();
    }

    void setHandler(SaveFailureHandler next)
    {
        std::unique_lock lock(mutex);
        handler = std::move(next);
        idle.wait(lock, [this] { return calling == 0; });
    }
};

ZWBVectorStorage::ZWBVectorStorage(const QString &path, Clock clock)
    : ZWBVectorStorage(path, std::move(clock), std::chrono::milliseconds(defaultSaveIntervalMs.load()))
{
}

ZWBVectorStorage::ZWBVectorStorage(const QString &path, Clock clock, std::chrono::milliseconds saveInterval)
    : m_folder(QDir::cleanPath(path + u"/whiteBoard"_s))
    , m_pageFile(m_folder + u"/page.plist"_s)
    , m_clock(std::move(clock))
    , m_saveInterval(std::max(saveInterval, std::chrono::milliseconds(1)))
    , m_reports(std::make_shared<SaveReports>())
{
    m_saveQueue->setMaxThreadCount(1);
    m_loadQueue.setMaxThreadCount(1);
    if (QThread::currentThread()->eventDispatcher()) {
        m_saveTimer = new QTimer;
        m_saveTimer->setSingleShot(true);
        QObject::connect(m_saveTimer, &QTimer::timeout, m_saveTimer, [this] { saveWhenDue(); });
    }
    // A store of this folder that went may still be writing: its files are read (and its
    // temporary files told from ones left by an interrupted program) once it is done.
    waitForLeftWriters(m_folder);
    {
        std::lock_guard lock(m_mutex);
        reloadLocked();
        removeInterruptedWrites();
    }
    std::lock_guard lock(openStoresMutex());
    openStores().insert(this);
}

void ZWBVectorStorage::setDefaultSaveInterval(std::chrono::milliseconds interval)
{
    defaultSaveIntervalMs = interval.count();
}

void ZWBVectorStorage::armSaveTimer()
{
    if (!m_saveTimer || m_saveTimerArmed.exchange(true))
        return;
    qint64 remaining = 0;
    {
        std::lock_guard lock(m_mutex);
        remaining = m_saveInterval.count() - m_lastSaveDate.msecsTo(now()) + 1;
    }
    remaining = std::clamp<qint64>(remaining, 1, m_saveInterval.count() + 1);
    // Only the timer is touched here: a call queued from another thread runs on its own.
    QMetaObject::invokeMethod(m_saveTimer, "start", Qt::AutoConnection, Q_ARG(int, int(remaining)));
}

void ZWBVectorStorage::saveWhenDue()
{
    m_saveTimerArmed = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasNewChange || !m_currentPage)
            return;
    }
    saveFile(false);
    // A forced save in between (a page switch) moved the interval on: the change waits for it.
    if (hasNewChange())
        armSaveTimer();
}

void ZWBVectorStorage::removeInterruptedWrites()
{
    // An atomic write goes to "<file>.XXXXXX" first; a program ended inside it leaves that
    // temporary file behind. No write of this store has started yet.
    static const QRegularExpression temporary(u"^(page|whole_.+|snap_.+)\\.plist\\.[A-Za-z0-9]{6}$"_s);
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!temporary.match(name).hasMatch())
            continue;
        if (QFile::remove(dir.filePath(name)))
            ZWBLog::info(u"removed %1, left by an interrupted write"_s.arg(name));
        else
            ZWBLog::error(u"cannot remove %1, left by an interrupted write"_s.arg(dir.filePath(name)));
    }
}

ZWBVectorStorage::~ZWBVectorStorage()
{
    {
        std::lock_guard lock(openStoresMutex());
        openStores().remove(this);
    }
    if (m_saveTimer) {
        QObject::disconnect(m_saveTimer, nullptr, nullptr, nullptr);
        if (m_saveTimer->thread() == QThread::currentThread())
            delete m_saveTimer;
        else
            m_saveTimer->deleteLater();
    }
    // What the interval still held back goes with the writes below.
    saveFile(true);
    m_reports->setHandler({});
    // Reads use this store: the one under way ends, those not begun are dropped.
    m_loadQueue.clear();
    waitForJobs(m_loadQueue);
    // Writes hold their own snapshots: they finish after the store, unless nobody would wait
    // for them at the program's end.
    if (!leaveWriter(m_folder, m_saveQueue))
        waitForJobs(*m_saveQueue);
}

void ZWBVectorStorage::waitForClosedStores() { waitForLeftWriters(QString()); }

void ZWBVectorStorage::finishClosedStores() { finishLeftWriters(); }

void ZWBVectorStorage::saveOpenStores()
{
    {
        std::lock_guard lock(openStoresMutex());
        const QSet<ZWBVectorStorage *> stores = openStores();
        for (ZWBVectorStorage *store : stores)
            store->saveFile(true);
        for (ZWBVectorStorage *store : stores)
            store->waitForWrites();
    }
    waitForClosedStores();
}

bool ZWBVectorStorage::filesGone() const { return m_clearsPending->load() > 0; }

QDateTime ZWBVectorStorage::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

void ZWBVectorStorage::reload()
{
    std::lock_guard lock(m_mutex);
    reloadLocked();
}

void ZWBVectorStorage::reloadLocked()
{
    if (!ZWBPathManager::sharedManager().createFolderWithPath(m_folder))
        ZWBLog::error(u"cannot create the whiteboard folder %1"_s.arg(m_folder));
    ++m_generation; // pages read before this are not taken in
    m_wholeVectorss.clear();
    m_snapVectorss.clear();
    m_snapIndexes.clear();
    m_pageArray.clear();
    int others = 0;
    for (const ZebWbVectorPtr &v : filesGone() ? ZebWbVectorList() : readVectorFile(m_pageFile)) {
        if (auto page = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(v))
            m_pageArray.append(page);
        else
            ++others;
    }
    if (others)
        ZWBLog::error(u"page history %1: %2 entries are not pages and were left out"_s.arg(m_pageFile).arg(others));
    m_lastSaveDate = now();
    m_hasNewChange = false;
}

QString ZWBVectorStorage::wholeFileFor(const QString &pageKey) const
{
    return m_folder + u"/whole_"_s + pageKey + u".plist"_s;
}

QString ZWBVectorStorage::snapFileFor(const QString &pageKey) const
{
    return m_folder + u"/snap_"_s + pageKey + u".plist"_s;
}

bool ZWBVectorStorage::ignoreVector(const ZebWbBaseVector &vector)
{
    const QString &t = vector.type;
    return t == ZebWBVectorStrCursor || t == ZebWBVectorStrCamera || t == ZebWBVectorStrMagnifier
        || t == ZebWBVectorStrClear || t == ZebWBVectorStrRemove;
}

void ZWBVectorStorage::mergeIntoPicture(ZebWbVectorList &S, std::optional<VectorIndex> &query,
                                        const ZebWbVectorPtr &v)
{
    const auto index = [&query](const ZebWbVectorPtr &vector) {
        if (query)
            query->insert(vector->ID, vector);
    };

    // A transient vector stays in the picture only until the next vector arrives.
    if (!S.isEmpty() && ignoreVector(*S.constLast()))
        S.removeLast();

    const bool transient = ignoreVector(*v);
    const ZebWbVectorPtr e = (!transient && query) ? query->value(v->ID) : nullptr;
    if (e) {
        // An entry is never changed in place: the writer may be reading it on its thread, and
        // the log holds it as it was received. The merge goes into a copy that takes its place.
        if (isStroke(e) && std::dynamic_pointer_cast<ZebWbVecPoint>(v)) {
            // The stroke drawn now is at or near the top: looked for from there.
            const qsizetype at = S.lastIndexOf(e);
            const ZebWbVectorPtr changed = e->mutableCopy();
            static_cast<ZebWbVecLine &>(*changed).append(*v);
            if (at >= 0)
                S[at] = changed;
            index(changed);
        } else if (!S.isEmpty() && !isStroke(S.constLast()) && S.constLast()->ID == v->ID) {
            // The topmost entry is being edited: merge it where it is.
            const ZebWbVectorPtr t = S.constLast();
            if (isFramed(t) && isFramed(v)) {
                const ZebWbVectorPtr changed = t->mutableCopy();
                static_cast<ZebWbVecSquare &>(*changed).merge(*v);
                S.last() = changed;
                index(changed);
            } else {
                index(t);
            }
        } else if (isFramed(e) && isFramed(v)) {
            // An edited text or picture moves to the top of the drawing order.
            S.removeOne(e);
            const ZebWbVectorPtr changed = e->mutableCopy();
            static_cast<ZebWbVecSquare &>(*changed).merge(*v);
            S.append(changed);
            index(changed);
        }
        // Otherwise the update names an entry of another kind; the picture keeps the
        // entry as it is (never twice) and only the log records the update.
    } else if (v->type == ZebWBVectorStrRemove) {
        const auto *remove = dynamic_cast<const ZebWbVecRemove *>(v.get());
        if (remove && query && query->contains(remove->rmID)) {
            for (qsizetype i = 0; i < S.size(); ++i) {
                if (S.at(i)->ID == remove->rmID) {
                    S.removeAt(i);
                    break;
                }
            }
            query->remove(remove->rmID);
        }
    } else if (v->type == ZebWBVectorStrClear) {
        S.clear();
        if (query)
            query->clear();
    } else if (v->type == ZebWBVectorStrMagnifier) {
        for (qsizetype i = 0; i < S.size(); ++i) {
            if (S.at(i)->type == ZebWBVectorStrMagnifier) {
                S.removeAt(i);
                break;
            }
        }
        S.append(v);
    } else if (!transient) {
        if (auto line = std::dynamic_pointer_cast<ZebWbVecLine>(v)) {
            // The stroke gets a path of its own that later updates extend.
            if (!line->path)
                line->path = ZebWbPath{ZebWbPathPoint{line->x, line->y, line->ts}};
        }
        S.append(v);
        index(v);
    } else {
        S.append(v); // pointer or camera: replaced by the next vector
    }
}

void ZWBVectorStorage::saveVector(const ZebWbVectorPtr &v)
{
    if (!v)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_ignoreChanges)
            return;
        const QString key = m_currentPage ? m_currentPage->pageInfo() : QString();
        if (v->ID.isEmpty())
            v->ID = ZebWbVectorManager::shareManager().genID();
        mergeIntoPicture(m_snapVectorss[key], m_snapQuery, v);
        m_wholeVectorss[key].append(v);
        // The board stores a page vector each time it shows a page. It is kept with the
        // page and written with its next change; by itself it does not make the page due,
        // so looking at a page never rewrites its files.
        if (v->type != ZebWBVectorStrSwitchPage)
            m_hasNewChange = true;
    }
    saveFile(false);
    if (hasNewChange())
        armSaveTimer();
}

ZebWbVectorList ZWBVectorStorage::pictureFromLog(const ZWBVectorLog &log)
{
    ZebWbVectorList picture;
    std::optional<VectorIndex> query(std::in_place);
    for (qsizetype i = 0; i < log.size(); ++i) {
        const ZebWbVectorPtr &v = log.at(i);
        // Copies: the log read from disk stays as it was. Entries without an identifier
        // never reach a picture.
        if (v && !v->ID.isEmpty())
            mergeIntoPicture(picture, query, ZebWbBaseVector::copyOf(*v));
    }
    return picture;
}

bool ZWBVectorStorage::healPicture(const ZWBVectorLog &log, ZebWbVectorList &picture)
{
    if (log.isEmpty())
        return false;
    const ZebWbVectorList rebuilt = pictureFromLog(log);
    QHash<QString, ZebWbVectorPtr> shown;
    for (const ZebWbVectorPtr &v : picture)
        shown.insert(v->ID, v);
    // A stroke without a path of its own is its one point.
    const auto pointCount = [](const ZebWbVectorPtr &v) -> qsizetype {
        const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(v);
        return line && line->path ? line->path->size() : 1;
    };
    // Behind: the picture lacks an entry of the log, or has fewer points of a stroke. A
    // picture that merely holds more than the log (a log damaged on disk) is left alone.
    const bool behind = std::any_of(rebuilt.cbegin(), rebuilt.cend(), [&](const ZebWbVectorPtr &r) {
        if (ignoreVector(*r))
            return false;
        const ZebWbVectorPtr s = shown.value(r->ID);
        return !s || pointCount(r) > pointCount(s);
    });
    if (!behind)
        return false;
    picture = rebuilt;
    return true;
}

ZWBVectorStorage::ReadPage ZWBVectorStorage::readPage(const QString &key) const
{
    // One file after the other: a large page's parsed form is several times its size, and
    // parsing both at once held both at once for little gain.
    ReadPage read;
    if (filesGone())
        return read;
    read.log = ZWBVectorLog(readVectorFile(wholeFileFor(key)));
    read.picture = readVectorFile(snapFileFor(key));
    // The log and the picture are written one after the other: a program ended between the
    // two leaves the picture a save behind, and the page is shown from the picture.
    read.healed = healPicture(read.log, read.picture);
    return read;
}

void ZWBVectorStorage::takeInLocked(const QString &key, ReadPage &&read)
{
    // A page read meanwhile (or given vectors by appendVectors) is newer than this read.
    if (m_wholeVectorss.contains(key) || m_snapVectorss.contains(key))
        return;
    m_wholeVectorss.insert(key, std::move(read.log));
    m_snapVectorss.insert(key, std::move(read.picture));
    if (read.healed) {
        ZWBLog::info(u"page %1: the picture lacked entries of its log and was rebuilt from it"_s.arg(key));
        queueVectorWrites({vectorFile(snapFileFor(key), m_snapVectorss.value(key))});
    }
}

bool ZWBVectorStorage::loadPage(const ZebWbVecSwitchPage &page)
{
    const QString key = page.pageInfo();
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_wholeVectorss.contains(key))
            return true;
        generation = m_generation;
    }
    // Read and rebuilt with no lock held: other threads keep saving and switching meanwhile.
    ReadPage read = readPage(key);
    std::lock_guard lock(m_mutex);
    // The store was cleared or the page forgotten while it was read: the files read may be gone.
    if (m_generation != generation)
        return m_wholeVectorss.contains(key);
    takeInLocked(key, std::move(read));
    return true;
}

void ZWBVectorStorage::loadPageLater(const ZebWbVecSwitchPage &page, std::function<void()> done)
{
    const auto copy = ZebWbBaseVector::copyOf(page);
    startJob(m_loadQueue, [this, copy, done = std::move(done)] {
        loadPage(*copy);
        if (done)
            done();
    });
}

bool ZWBVectorStorage::needsLoading(const ZebWbVecSwitchPage &page) const
{
    const QString key = page.pageInfo();
    {
        std::lock_guard lock(m_mutex);
        if (m_wholeVectorss.contains(key))
            return false;
    }
    return !filesGone() && (QFileInfo::exists(wholeFileFor(key)) || QFileInfo::exists(snapFileFor(key)));
}

ZebWbVectorList ZWBVectorStorage::switchPage(const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    if (!page)
        return {};
    saveFile(true);
    // Files are read before the lock is taken; a page forgotten twice while it was read is
    // shown empty, as its files are being deleted.
    for (int attempt = 0; attempt < 2 && !loadPage(*page); ++attempt) {
    }

    std::lock_guard lock(m_mutex);
    if (m_currentPage && m_currentPage->WBID == page->WBID && m_currentPage->resource == page->resource
        && m_currentPage->curPage == page->curPage)
        return {};

    m_hasNewChange = false;
    // The index of the page left is kept: coming back to a large page then costs no rebuild.
    if (m_currentPage && m_snapQuery)
        m_snapIndexes.insert(m_currentPage->pageInfo(), std::move(*m_snapQuery));
    m_currentPage = ZebWbBaseVector::copyOf(*page);
    const QString key = page->pageInfo();
    m_wholeFile = wholeFileFor(key);
    m_snapFile = snapFileFor(key);
    if (!m_wholeVectorss.contains(key))
        m_wholeVectorss.insert(key, {});
    if (!m_snapVectorss.contains(key))
        m_snapVectorss.insert(key, {});

    const ZebWbVectorList &snap = m_snapVectorss[key];
    if (const auto kept = m_snapIndexes.find(key); kept != m_snapIndexes.end()) {
        m_snapQuery.emplace(std::move(*kept));
        m_snapIndexes.erase(kept);
    } else {
        m_snapQuery.emplace();
        for (const ZebWbVectorPtr &v : snap) {
            if (!v->ID.isEmpty())
                m_snapQuery->insert(v->ID, v);
        }
    }
    const ZebWbVectorList result = snap;

    if (!m_ignoreChanges) {
        // A switch within the same millisecond replaces the previous one.
        if (!m_pageArray.isEmpty()
            && qint64(m_pageArray.constLast()->ts * 1000) == qint64(page->ts * 1000))
            m_pageArray.removeLast();
        m_pageArray.append(page);
        QVariantList history;
        history.reserve(m_pageArray.size());
        for (const auto &p : std::as_const(m_pageArray))
            history.append(p->toDictionary());
        queueWrite(m_pageFile, history);
    }
    return result;
}

void ZWBVectorStorage::saveFile(bool forced)
{
    std::lock_guard lock(m_mutex);
    if (!m_hasNewChange)
        return;
    const QDateTime current = now();
    if (!forced && m_lastSaveDate.msecsTo(current) <= m_saveInterval.count())
        return;
    if (!m_currentPage)
        return;
    // This write holds every change so far; the next one is due only after a new change.
    m_hasNewChange = false;
    m_lastSaveDate = current;
    const QString key = m_currentPage->pageInfo();
    queueVectorWrites({vectorFile(m_wholeFile, m_wholeVectorss.value(key)),
                       vectorFile(m_snapFile, m_snapVectorss.value(key))});
}

void ZWBVectorStorage::queueWrite(const QString &path, const QVariantList &content)
{
    startBackgroundJob(*m_saveQueue, [path, content, reports = m_reports] {
        QString error;
        qsizetype replaced = 0;
        if (PlistCodec::writeFile(path, content, &error, PlistCodec::Nul::Replace, &replaced))
            reports->replaced(path, replaced);
        else
            reports->failed(path, error);
    });
}

void ZWBVectorStorage::setSaveFailureHandler(SaveFailureHandler handler) { m_reports->setHandler(std::move(handler)); }

ZWBVectorStorage::VectorFile ZWBVectorStorage::vectorFile(const QString &path, const ZWBVectorLog &log)
{
    return {path, log.size(), [log](qsizetype i) -> const ZebWbVectorPtr & { return log.at(i); }};
}

ZWBVectorStorage::VectorFile ZWBVectorStorage::vectorFile(const QString &path, const ZebWbVectorList &picture)
{
    return {path, picture.size(), [picture](qsizetype i) -> const ZebWbVectorPtr & { return picture.at(i); }};
}

void ZWBVectorStorage::queueVectorWrites(const QList<VectorFile> &files)
{
    auto batch = std::make_shared<WriteBatch>();
    batch->files = files;
    startBackgroundJob(*m_saveQueue, [batch, reports = m_reports] {
        // The files of a batch (a page's log and picture) are made at the same time, each on
        // a thread of its own, and put in place in order: the log first, so that a program
        // ended in between leaves the picture behind its log, which the next load heals.
        const qsizetype n = batch->files.size();
        std::vector<std::promise<void>> placed(static_cast<size_t>(n));
        std::vector<std::shared_future<void>> wasPlaced;
        for (std::promise<void> &p : placed)
            wasPlaced.push_back(p.get_future().share());
        const auto writeOne = [&batch, &placed, &wasPlaced, &reports](qsizetype f) {
            const VectorFile &file = batch->files.at(f);
            // Entries are turned into text one by one, straight into the file.
            const auto element = [&file](qsizetype i) -> QVariant {
                const ZebWbVectorPtr &v = file.at(i);
                return v ? QVariant(v->toDictionary()) : QVariant();
            };
            const auto afterPrevious = [&wasPlaced, f] {
                if (f > 0)
                    wasPlaced[size_t(f - 1)].wait();
            };
            // One value the format cannot hold must not cost the page every other one.
            QString error;
            qsizetype replaced = 0;
            if (PlistCodec::writeArrayFile(file.path, file.size, element, &error, afterPrevious,
                                           PlistCodec::Nul::Replace, &replaced)) {
                reports->replaced(file.path, replaced);
            } else {
                afterPrevious(); // nothing of this one to place; the order still holds
                reports->failed(file.path, error);
            }
            placed[size_t(f)].set_value();
        };
        std::vector<std::thread> helpers;
        for (qsizetype f = 1; f < n; ++f) {
            helpers.emplace_back([&writeOne, f] {
                yieldToForeground();
                writeOne(f);
            });
        }
        if (n > 0)
            writeOne(0);
        for (std::thread &helper : helpers)
            helper.join();
        // The snapshots are let go here, so the store's next change copies nothing of them.
        batch->files.clear();
    });
}

std::shared_ptr<ZebWbVecSwitchPage> ZWBVectorStorage::latestPage() const
{
    std::lock_guard lock(m_mutex);
    return m_pageArray.isEmpty() ? nullptr : m_pageArray.constLast();
}

bool ZWBVectorStorage::hasVectorsWithPage(const ZebWbVecSwitchPage &page) const
{
    const QString key = page.pageInfo();
    {
        std::lock_guard lock(m_mutex);
        if (m_snapVectorss.contains(key))
            return true;
    }
    return !filesGone() && ZWBPathManager::sharedManager().isFileExist(wholeFileFor(key));
}

bool ZWBVectorStorage::ignoreChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_ignoreChanges;
}

void ZWBVectorStorage::setIgnoreChanges(bool ignore)
{
    std::lock_guard lock(m_mutex);
    m_ignoreChanges = ignore;
}

std::shared_ptr<ZebWbVecSwitchPage> ZWBVectorStorage::currentPage() const
{
    std::lock_guard lock(m_mutex);
    return m_currentPage ? ZebWbBaseVector::copyOf(*m_currentPage) : nullptr;
}

bool ZWBVectorStorage::hasNewChange() const
{
    std::lock_guard lock(m_mutex);
    return m_hasNewChange;
}

void ZWBVectorStorage::setHasNewChange(bool changed)
{
    std::lock_guard lock(m_mutex);
    m_hasNewChange = changed;
}

QString ZWBVectorStorage::wholeFile() const
{
    std::lock_guard lock(m_mutex);
    return m_wholeFile;
}

QString ZWBVectorStorage::snapFile() const
{
    std::lock_guard lock(m_mutex);
    return m_snapFile;
}

QList<std::shared_ptr<ZebWbVecSwitchPage>> ZWBVectorStorage::pageArray() const
{
    std::lock_guard lock(m_mutex);
    return m_pageArray;
}

ZebWbVectorList ZWBVectorStorage::snapWithPage(const ZebWbVecSwitchPage &page) const
{
    const QString key = page.pageInfo();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_snapVectorss.constFind(key);
        if (it != m_snapVectorss.cend())
            return *it;
    }
    if (filesGone())
        return {};
    ZebWbVectorList picture = readVectorFile(snapFileFor(key));
    healPicture(ZWBVectorLog(readVectorFile(wholeFileFor(key))), picture); // saved when the page is shown
    return picture;
}

void ZWBVectorStorage::appendVectors(const ZebWbVectorList &vectors, const std::shared_ptr<ZebWbVecSwitchPage> &page)
{
    if (!page)
        return;
    const QString key = page->pageInfo();
    bool isCurrent = false;
    ZWBVectorLog log;
    ZebWbVectorList snap;
    bool haveLog = false, haveSnap = false;
    {
        std::lock_guard lock(m_mutex);
        isCurrent = m_currentPage && m_currentPage->curPage == page->curPage && m_currentPage->WBID == page->WBID;
        if (!isCurrent) {
            if ((haveLog = m_wholeVectorss.contains(key)))
                log = m_wholeVectorss.value(key);
            if ((haveSnap = m_snapVectorss.contains(key)))
                snap = m_snapVectorss.value(key);
        }
    }
    if (isCurrent) {
        for (const ZebWbVectorPtr &v : vectors)
            saveVector(v);
        return;
    }
    if (!haveLog && !filesGone())
        log = ZWBVectorLog(readVectorFile(wholeFileFor(key)));
    if (!haveSnap && !filesGone())
        snap = readVectorFile(snapFileFor(key));
    if (!haveLog && !haveSnap)
        healPicture(log, snap); // written below with the batch

    const auto lastWithID = [&snap](const QString &id) -> qsizetype {
        for (qsizetype i = snap.size() - 1; i >= 0; --i) {
            if (snap.at(i)->ID == id)
                return i;
        }
        return -1;
    };
    for (const ZebWbVectorPtr &v : vectors) {
        if (!v)
            continue;
        log.append(v);
        if (v->type == ZebWBVectorStrRemove) {
            if (const auto *remove = dynamic_cast<const ZebWbVecRemove *>(v.get())) {
                for (qsizetype i = 0; i < snap.size(); ++i) {
                    if (snap.at(i)->ID == remove->rmID) {
                        snap.removeAt(i);
                        break;
                    }
                }
            }
            continue;
        }
        if (v->type == ZebWBVectorStrClear) {
            snap.clear();
            continue;
        }
        if (v->ID.isEmpty() || ignoreVector(*v))
            continue;
        const qsizetype at = lastWithID(v->ID);
        // Changed on a copy: the entry may be in a write still queued, and in the log as received.
        auto entry = at >= 0 ? std::dynamic_pointer_cast<ZebWbVecPoint>(snap.at(at)) : nullptr;
        if (entry) {
            entry = ZebWbBaseVector::copyOf(*entry);
            snap[at] = entry;
        }
        if (isStroke(v)) {
            if (entry)
                entry->append(*v);
            else if (at < 0)
                snap.append(v);
        } else if (entry) {
            entry->append(*v);
            snap.removeAt(at);
            snap.append(entry);
        } else if (at < 0) {
            snap.append(v);
        }
    }

    std::lock_guard lock(m_mutex);
    m_wholeVectorss.insert(key, log);
    m_snapVectorss.insert(key, snap);
    m_snapIndexes.remove(key);
    queueVectorWrites({vectorFile(wholeFileFor(key), log), vectorFile(snapFileFor(key), snap)});
}

void ZWBVectorStorage::clearPage(const ZebWbVecSwitchPage &page)
{
    const QString key = page.pageInfo();
    std::lock_guard lock(m_mutex);
    ++m_generation; // a read of the page in flight is not taken in
    m_wholeVectorss.remove(key);
    m_snapVectorss.remove(key);
    m_snapIndexes.remove(key);
    if (m_currentPage && m_currentPage->WBID == page.WBID && m_currentPage->curPage == page.curPage) {
        if (m_snapQuery)
            m_snapQuery->clear();
        m_hasNewChange = false;
    }
    const QString whole = wholeFileFor(key), snap = snapFileFor(key);
    startBackgroundJob(*m_saveQueue, [whole, snap] {
        ZWBPathManager &paths = ZWBPathManager::sharedManager();
        if (!paths.removeFolderOrFile(whole) || !paths.removeFolderOrFile(snap))
            ZWBLog::error(u"cannot delete the files of page %1"_s.arg(whole));
    });
}

void ZWBVectorStorage::clear()
{
    // The writer removes the folder after the writes queued before (they would bring files
    // back after it is gone) and makes it anew; nobody waits for that (the disk can take
    // seconds with large pages). Until then the files still there are gone to this store:
    // reads take them as missing, and a read begun before is not taken in.
    const QString folder = m_folder;
    const std::shared_ptr<std::atomic<int>> pending = m_clearsPending;
    std::lock_guard lock(m_mutex);
    pending->fetch_add(1);
    startBackgroundJob(*m_saveQueue, [folder, pending] {
        ZWBPathManager &paths = ZWBPathManager::sharedManager();
        if (!paths.removeFolderOrFile(folder))
            ZWBLog::error(u"cannot delete the whiteboard folder %1"_s.arg(folder));
        if (!paths.createFolderWithPath(folder))
            ZWBLog::error(u"cannot create the whiteboard folder %1"_s.arg(folder));
        pending->fetch_sub(1);
    });
    ++m_generation;
    m_wholeVectorss.clear();
    m_snapVectorss.clear();
    m_snapIndexes.clear();
    if (m_snapQuery)
        m_snapQuery->clear();
    m_pageArray.clear();
    m_lastSaveDate = now();
    m_hasNewChange = false;
}

void ZWBVectorStorage::waitForWrites() { waitForJobs(*m_saveQueue); }

void ZWBVectorStorage::waitForReads() { waitForJobs(m_loadQueue); }
