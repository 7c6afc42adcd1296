#pragma once

#include "Storage/ZWBVectorLog.h"
#include "Vector/ZebWbBaseVector.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZebWbVecSwitchPage;

// The whiteboard of one course on disk, page by page, under <course folder>/whiteBoard:
//   page.plist            every recorded page switch, oldest first
//   whole_<page>.plist    every vector saved on the page, in the order received
//   snap_<page>.plist     the page after merging: what the board draws
// where <page> is the page key "<WBID>_<curPage>". All three are XML property lists whose
// root is an array of vector dictionaries.
//
// The store keeps the very vector objects it is given and hands out its own objects: the
// log and the merged picture share them, and merging changes the object the board holds.
// Reading and merging run on the caller's thread under one lock; files are written by one
// serial worker, atomically, in the order queued, each entry turned into text by the worker
// as it writes. The worker is handed snapshots of the log and the picture, which it shares
// with the store: the caller's thread never copies a whole page.
class ZWBVectorStorage
{
public:
    using Clock = std::function<QDateTime()>;

    // A store for the course folder `path`; `clock` (wall clock by default) drives the
    // 20-second save rule. Starts ignoring changes, with no current page and the page
    // history read from disk.
    explicit ZWBVectorStorage(const QString &path, Clock clock = {});
    // Waits for the queued writes.
    ~ZWBVectorStorage();
    ZWBVectorStorage(const ZWBVectorStorage &) = delete;
    ZWBVectorStorage &operator=(const ZWBVectorStorage &) = delete;

    // Creates the folder, forgets the pages in memory and reads the history again.
    void reload();

    // Adds one vector to the current page: a stroke update is appended to its stroke, an
    // edit of a text or picture is merged into it (and moves it to the top), a remove or a
    // clear is applied, a transient vector (pointer, camera, magnifier) stays only until the
    // next one. Then the page's files are written when 20 s have passed since the last
    // write. A page vector (the board stores one each time it shows a page) is kept but does
    // not make the page due by itself. Does nothing while ignoreChanges() is true.
    void saveVector(const ZebWbVectorPtr &vector);

    // Writes the current page when due, makes `page` current and returns its merged
    // picture (an empty list when it already is the current page). Records the switch in
    // the history unless ignoreChanges() is true.
    ZebWbVectorList switchPage(const std::shared_ptr<ZebWbVecSwitchPage> &page);

    // Queues the writing of the current page's two files when it changed since its last
    // write and either `forced` or more than 20 s have passed since the last write. The
    // write takes the changes with it: the page is due again only after a new change.
    void saveFile(bool forced);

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
    // Deletes the whole folder and starts over with an empty history.
    void clear();

    QString folder() const { return m_folder; }
    QString pageFile() const { return m_pageFile; }
    QString wholeFile() const;
    QString snapFile() const;
    QList<std::shared_ptr<ZebWbVecSwitchPage>> pageArray() const;

    // Blocks until every queued write has finished.
    void waitForWrites();

private:
    QDateTime now() const;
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
    // Queues the writing of vector files, in order. The entries are the store's own objects:
    // an entry changed in place before the writer reaches it is written as it was here (see
    // WriteBatch).
    void queueVectorWrites(const QList<VectorFile> &files);
    // Called before an entry the store keeps is changed in place.
    void beforeChange(const ZebWbVectorPtr &vector);
    void removeInterruptedWrites();

    using VectorIndex = QHash<QString, ZebWbVectorPtr>;
    using ChangeHook = std::function<void(const ZebWbVectorPtr &)>;
    // The merge rules: folds `vector` into the picture `S` whose entries `query` indexes by
    // identifier (none: nothing is merged by identifier). `changing` is told of every entry
    // of S before it is changed in place.
    static void mergeIntoPicture(ZebWbVectorList &S, std::optional<VectorIndex> &query, const ZebWbVectorPtr &vector,
                                 const ChangeHook &changing = {});
    // The picture that replaying `log` through the merge rules gives, on copies.
    static ZebWbVectorList pictureFromLog(const ZWBVectorLog &log);
    // Replaces `picture` by the one rebuilt from `log` when the picture lacks an entry of
    // the log or points of one of its strokes; true when it did.
    static bool healPicture(const ZWBVectorLog &log, ZebWbVectorList &picture);

    const QString m_folder;
    const QString m_pageFile;
    Clock m_clock;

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

    // Writes queued and not finished; their entries are kept as they were when queued.
    struct WriteBatch;
    QList<std::shared_ptr<WriteBatch>> m_pendingWrites;

    QThreadPool m_saveQueue; // one thread: writes run one at a time, in order
};
