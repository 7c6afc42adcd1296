#pragma once

#include "Storage/ZWBVectorLog.h"
#include "Vector/ZebWbBaseVector.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;
class ZebWbVecSwitchPage;

// The whiteboard of one course on disk, page by page, under <course folder>/whiteBoard:
//   page.plist            every recorded page switch, oldest first
//   whole_<page>.plist    every vector saved on the page, in the order received
//   snap_<page>.plist     the page after merging: what the board draws
// where <page> is the page key "<WBID>_<curPage>". All three are XML property lists whose
// root is an array of vector dictionaries.
//
// The store keeps the vector objects it is given and hands out its own objects; the log and
// the merged picture share them. A stored object is never changed again: merging an update
// into an entry puts a changed copy in its place, so what a caller saved and what the store
// handed out stay as they were (a caller that changes a vector after saving it must save a
// copy instead). Files are read with no lock held; merging runs on the caller's thread under
// one lock. Files are written by one serial worker, atomically, in the order queued, each
// entry turned into text by the worker as it writes. The worker is handed snapshots of the
// log and the picture, which it shares with the store: the caller's thread never copies a
// whole page, and never waits for the worker, also not when the store goes: its writes then
// finish on their own, before a store of the same folder reads it and before the program
// ends (when the application object goes).
//
// A change that the save interval (20 s) holds back is written when the interval is up, by a
// timer on the thread that made the store (a thread with an event loop), also when nothing
// else happens: a program killed then loses nothing drawn before. A store that goes writes
// what it still holds.
//
// A page is written whatever its vectors hold: a character a property list cannot hold
// (U+0000) is written as U+FFFD, and the log says so. A write that fails (a full disk, a
// folder without permission) keeps the previous file, is logged, and is told through the
// save-failure handler.
class ZWBVectorStorage
{
public:
    using Clock = std::function<QDateTime()>;
    // Told why page files cannot be written: `reason` as the system gave it, without the
    // file's path. Called on a writing thread, once per reason for the life of the store,
    // so a full disk is told once and not at every save.
    using SaveFailureHandler = std::function<void(const QString &reason)>;

    // The least time between two writes of a page that is being drawn on.
    static constexpr std::chrono::milliseconds kSaveInterval{20000};

    // A store for the course folder `path`; `clock` (wall clock by default) drives the
    // save interval (saveInterval() unless given). Starts ignoring changes, with no current
    // page and the page history read from disk.
    explicit ZWBVectorStorage(const QString &path, Clock clock = {});
    ZWBVectorStorage(const QString &path, Clock clock, std::chrono::milliseconds saveInterval);
    // Queues the writing of what was not written yet, waits for the read under way and drops
    // those not begun. The queued writes finish after the store is gone, and the program's end
    // waits for them (finishClosedStores()); without an application object (or once its end
    // has begun) the store waits for them itself.
    ~ZWBVectorStorage();
    ZWBVectorStorage(const ZWBVectorStorage &) = delete;
    ZWBVectorStorage &operator=(const ZWBVectorStorage &) = delete;

    // Creates the folder, forgets the pages in memory and reads the history again.
    void reload();

    // Adds one vector to the current page: a stroke update is appended to its stroke, an
    // edit of a text or picture is merged into it (and moves it to the top), a remove or a
    // clear is applied, a transient vector (pointer, camera, magnifier) stays only until the
    // next one. Then the page's files are written when the save interval has passed since the
    // last write, or else once it has (see the class comment). A page vector (the board
    // stores one each time it shows a page) is kept but does not make the page due by itself.
    // Does nothing while ignoreChanges() is true.
    void saveVector(const ZebWbVectorPtr &vector);

    // Writes the current page when due, makes `page` current and returns its merged
    // picture (an empty list when it already is the current page). Records the switch in
    // the history unless ignoreChanges() is true. A page not in memory is read from its
    // files first, on the calling thread: see loadPageLater().
    ZebWbVectorList switchPage(const std::shared_ptr<ZebWbVecSwitchPage> &page);

    // Queues the writing of the current page's two files when it changed since its last
    // write and either `forced` or more than the save interval has passed since the last
    // write. The write takes the changes with it: the page is due again only after a new change.
    void saveFile(bool forced);

    // Whether the page must be read from its files before it can be shown (it is not in
    // memory and has files).
    bool needsLoading(const ZebWbVecSwitchPage &page) const;
    // Reads the page's files into memory, on this thread and with no lock held while
    // reading, unless it is in memory already; true when it is in memory afterwards.
    bool loadPage(const ZebWbVecSwitchPage &page);
    // loadPage() on the store's reading thread; `done` then runs on that thread.
    void loadPageLater(const ZebWbVecSwitchPage &page, std::function<void()> done);

    // The last page of the history, or none.
    std::shared_ptr<ZebWbVecSwitchPage> latestPage() const;
    // Whether the page has vectors in memory, else whether its log file exists.
    bool hasVectorsWithPage(const ZebWbVecSwitchPage &page) const;
    // Transient vectors: "cursor", "camera", "magnifier", "clear", "remove".
    static bool ignoreVector(const ZebWbBaseVector &vector);

    bool ignoreChanges() const;
    void setIgnoreChanges(bool ignore);
    // A copy of the page shown now, or none before the first switch.
    std::shared_ptr<ZebWbVecSwitchPage> currentPage() const;
    bool hasNewChange() const;
    void setHasNewChange(bool changed);

    // A new list with the page's merged picture, from memory or read from its file.
    ZebWbVectorList snapWithPage(const ZebWbVecSwitchPage &page) const;
    // Folds a batch of vectors into a page (the current one through saveVector) and queues
    // both of its files.
    void appendVectors(const ZebWbVectorList &vectors, const std::shared_ptr<ZebWbVecSwitchPage> &page);
    // Forgets a page and deletes its files.
    void clearPage(const ZebWbVecSwitchPage &page);
    // Deletes the whole folder (on the writer, after the writes queued before) and starts
    // over with an empty history at once; until the folder is gone its files read as missing.
    void clear();

    QString folder() const { return m_folder; }
    QString pageFile() const { return m_pageFile; }
    QString wholeFile() const;
    QString snapFile() const;
    QList<std::shared_ptr<ZebWbVecSwitchPage>> pageArray() const;

    // Installs the handler (an empty one removes it). Once this returns, the handler before is
    // not being called and never is again; the store's end removes it the same way.
    void setSaveFailureHandler(SaveFailureHandler handler);

    // Blocks until every queued write has finished.
    void waitForWrites();
    // Blocks until every page read ahead of its switch has been read (and its done called).
    void waitForReads();
    // Blocks until the writes of every store already destroyed are on disk.
    static void waitForClosedStores();
    // The program's end: waits for the writes of every store already destroyed and joins the
    // thread that waited for them. Stores that go later wait for their own writes.
    static void finishClosedStores();
    // Writes what every open store has not written yet and waits until that and every
    // store's queued writes are on disk. For a process that is made to end without closing
    // its windows first (its display gone); callable from any thread.
    static void saveOpenStores();

    // The save interval of stores made from now on without one of their own (kSaveInterval
    // unless set); for tests of the program, which cannot hand their stores one.
    static void setDefaultSaveInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds saveInterval() const { return m_saveInterval; }

private:
    QDateTime now() const;
    // Starts the timer for the save a held-back change is due, unless it runs. Any thread.
    void armSaveTimer();
    // The timer ran out: writes the page if its interval is up, else waits for the rest.
    void saveWhenDue();
    // A clear() is waiting for the writer to delete the folder: the files there are gone.
    bool filesGone() const;
    void reloadLocked();
    QString wholeFileFor(const QString &pageKey) const;
    QString snapFileFor(const QString &pageKey) const;
    void queueWrite(const QString &path, const QVariantList &content);
    // A vector file to write: its path and its entries, a log or a picture shared with the
    // store (a snapshot: later appends and removals do not reach it).
    struct VectorFile {
        QString path;
        qsizetype size = 0;
        std::function<const ZebWbVectorPtr &(qsizetype)> at;
    };
    static VectorFile vectorFile(const QString &path, const ZWBVectorLog &log);
    static VectorFile vectorFile(const QString &path, const ZebWbVectorList &picture);
    // Queues the writing of vector files, in order.
    void queueVectorWrites(const QList<VectorFile> &files);
    void removeInterruptedWrites();
    // A page as read from its files: its log, and its picture healed from the log.
    struct ReadPage {
        ZWBVectorLog log;
        ZebWbVectorList picture;
        bool healed = false; // the picture on disk was behind its log
    };
    ReadPage readPage(const QString &pageKey) const;
    // Keeps a page read, unless the page came into memory meanwhile.
    void takeInLocked(const QString &pageKey, ReadPage &&read);

    using VectorIndex = QHash<QString, ZebWbVectorPtr>;
    // The merge rules: folds `vector` into the picture `S` whose entries `query` indexes by
    // identifier (none: nothing is merged by identifier). An entry merged into is replaced by
    // a changed copy.
    static void mergeIntoPicture(ZebWbVectorList &S, std::optional<VectorIndex> &query, const ZebWbVectorPtr &vector);
    // The picture that replaying `log` through the merge rules gives, on copies.
    static ZebWbVectorList pictureFromLog(const ZWBVectorLog &log);
    // Replaces `picture` by the one rebuilt from `log` when the picture lacks an entry of
    // the log or points of one of its strokes; true when it did.
    static bool healPicture(const ZWBVectorLog &log, ZebWbVectorList &picture);

    const QString m_folder;
    const QString m_pageFile;
    Clock m_clock;
    const std::chrono::milliseconds m_saveInterval;
    // Lives on the thread that made the store; null where that thread has no event loop.
    QTimer *m_saveTimer = nullptr;
    std::atomic<bool> m_saveTimerArmed{false};

    mutable std::mutex m_mutex; // guards everything below
    QString m_wholeFile;
    QString m_snapFile;
    QList<std::shared_ptr<ZebWbVecSwitchPage>> m_pageArray;
    QHash<QString, ZWBVectorLog> m_wholeVectorss;
    QHash<QString, ZebWbVectorList> m_snapVectorss;
    std::optional<VectorIndex> m_snapQuery; // none until the first switch
    QHash<QString, VectorIndex> m_snapIndexes; // indexes of the pages visited and left
    QDateTime m_lastSaveDate;
    bool m_hasNewChange = false;
    std::shared_ptr<ZebWbVecSwitchPage> m_currentPage;
    bool m_ignoreChanges = true;

    // Counts reloads and forgotten pages: a read that began before one is not taken in.
    quint64 m_generation = 0;

    // Clears queued and not yet done, shared with the writer that does them.
    const std::shared_ptr<std::atomic<int>> m_clearsPending = std::make_shared<std::atomic<int>>(0);

    struct WriteBatch;
    struct SaveReports;
    // Shared with the writer, which may outlive the store.
    const std::shared_ptr<SaveReports> m_reports;
    // One thread: writes run one at a time, in order. Left to finish when the store goes.
    std::unique_ptr<QThreadPool> m_saveQueue = std::make_unique<QThreadPool>();
    QThreadPool m_loadQueue; // one thread: pages read ahead of their switch
};
