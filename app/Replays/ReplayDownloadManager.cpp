/*
 * Fetches a replay over the network on a worker thread and keeps the state of that download on the
 * GUI thread. A request passes from startDownload() or resumeDownload() through begin() to
 * ReplayTransfer::start(), and reports come back as queued calls to onResponse(), onData() and
 * onFinished(). The two sides share no locked data: values are copied into the queued calls, and a
 * transfer id ties each report to its request. An id that no longer matches marks a report or
 * cancel as stale, and it is dropped.
 */
#include "Replays/ReplayDownloadManager.h"

#include "Shell/AppLogging.h"
#include "Replays/DownloadResponseDelegate.h"
#include "Shell/FileManagerReveal.h"
#include "Shell/OrvalisConfig.h"
#include "Kit/ZebNotificationInfo.h"
#include "Media/LocalMediaFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>

#include <filesystem>
#include <limits>
#include <functional>

namespace {

// A plain pointer that does not own the manager; the manager's destructor clears it if it still
// points there.
ReplayDownloadManager *g_shared = nullptr;

// Qt applies this to a stretch without any data moving, not to the whole download, so a long video
// may take far longer than a minute.
constexpr int kTransferTimeoutMs = 60000;
// 256 MiB. A 1 GiB body is therefore accepted with 1.25 GiB available and refused with one byte
// less.
constexpr qint64 kFreeSpaceMarginBytes = 256LL * 1024 * 1024;

// The partial file sits beside its target, in the same folder, so the final step can be a rename
// rather than a copy.
QString partPathOf(const QString &path) { return path + QStringLiteral(".part"); }

} // namespace

// One transfer at a time on the download worker: the request, the partial file and its
// final rename. Reports go to the manager on the GUI thread, tagged with the transfer's id.
class ReplayTransfer : public QObject
{
public:
    using Report = std::function<void(ReplayDownloadManager *)>;

    // The manager is kept as a pointer and not passed as QObject parent, because an object with a
    // parent cannot be moved to another thread.
    explicit ReplayTransfer(ReplayDownloadManager *manager)
        : m_manager(manager)
    {
    }

    // Runs on the worker thread. Whatever ran before is ended first, while m_path still names the
    // old partial file; then the per-transfer fields are reset.
    void start(quint64 id, const QUrl &url, const QString &path)
    {
        stop();
        m_id = id;
        m_path = path;
        m_failure.clear();
        m_responded = false;
        m_total = -1;
        m_written = 0;
        // Made here rather than in the constructor, which runs on the GUI thread: a network
        // manager must be used in the thread it was created in. It is then reused for later
        // transfers.
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setTransferTimeout(kTransferTimeoutMs);
        // With this policy a redirect waits until redirectAllowed is emitted, so each hop passes
        // the same address rule as the first URL. A refused hop is aborted and ends as a failed
        // transfer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        m_reply = m_network->get(request);
        QNetworkReply *reply = m_reply;
        connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &to) {
            if (OrvalisConfig::isAllowedHttpUrl(to))
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    }

    // Ends the transfer `id` without a report and removes its partial file.
    void cancel(quint64 id)
    {
        // A cancel may arrive after its transfer has finished. By then m_id is 0 or belongs to a
        // newer transfer, which must not be stopped.
        if (id == m_id)
            stop();
    }

    // Ends whatever runs; the worker goes next.
    void stop()
    {
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            // abort() emits finished at once, so the connections are cut first; otherwise
            // onFinished() would run and report a transfer that was meant to end silently.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        discardFile();
        m_id = 0;
    }

private:
    // Ends a reply that is still running; one that has already failed finishes by itself.
    static void abortReply(QNetworkReply *reply)
    {
        if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
            reply->abort();
    }

    // Queues fn on the manager's thread, in the order the reports were made. The manager pointer
    // is copied into the call, so nothing of this object is touched from the GUI thread.
    void report(Report fn)
    {
        QMetaObject::invokeMethod(
            m_manager, [manager = m_manager, fn = std::move(fn)] { fn(manager); }, Qt::QueuedConnection);
    }

    // Closes the file before removing it. With an empty m_path there is nothing to remove, which
    // is the state onFinished() leaves behind.
    void discardFile()
    {
        if (m_file.isOpen())
            m_file.close();
        if (!m_path.isEmpty())
            QFile::remove(partPathOf(m_path));
    }

    // The first sign of the response: a body only from a 2xx answer, into a partial file made
    // afresh (anything of that name, a link included, is removed first, never written through).
    void onResponse(QNetworkReply *reply)
    {
        // Set before the checks, so a refused response is not examined a second time by
        // onReadyRead() or onFinished().
        m_responded = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) {
            m_failure = QStringLiteral("HTTP status %1").arg(status);
            return;
        }
        // A fresh account may have no download folder yet.
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
            m_failure = QStringLiteral("cannot make the folder of %1").arg(m_path);
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // -1 means the server announced no length; the space check here and the completeness check
        // in onFinished() are then skipped.
        m_total = length.isValid() ? length.toLongLong() : -1;
        // A body the disk cannot hold is refused before a byte is written, keeping a margin
        // for everything else on that disk.
        const QStorageInfo storage(QFileInfo(m_path).absolutePath());
        if (m_total > 0 && storage.isValid() && m_total > storage.bytesAvailable() - kFreeSpaceMarginBytes) {
            m_failure = QStringLiteral("not enough free space for %1 bytes (%2 available)")
                            .arg(m_total)
                            .arg(storage.bytesAvailable());
            return;
        }
        const QString part = partPathOf(m_path);
        QFile::remove(part);
        m_file.setFileName(part);
        // NewOnly makes opening fail if the name exists, so the removal above has to come first.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_failure = QStringLiteral("cannot write %1: %2").arg(part, m_file.errorString());
            return;
        }
        const quint64 id = m_id;
        const qint64 total = m_total;
        // Sent only after the partial file is open, so the manager hears of a response just when
        // its body can be stored.
        report([id, total](ReplayDownloadManager *m) { m->onResponse(id, total); });
    }

    void onReadyRead(QNetworkReply *reply)
    {
        // Ignores a signal from a reply that is no longer the current one.
        if (reply != m_reply)
            return;
        if (!m_responded)
            onResponse(reply);
        if (!m_failure.isEmpty()) {
            abortReply(reply); // finishes the transfer as a failure
            return;
        }
        // Each chunk goes straight to disk, so memory use does not grow with the length of the
        // video.
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // A short write, such as on a full disk, ends the transfer; the message is stored first
        // because aborting leads into onFinished(), which reads it.
        if (m_file.write(chunk) != chunk.size()) {
            m_failure = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
            abortReply(reply);
            return;
        }
        m_written += chunk.size();
        const quint64 id = m_id;
        const qint64 written = m_written;
        // Reports the running total, not the size of this chunk, so the manager can overwrite its
        // count instead of adding to it.
        report([id, written](ReplayDownloadManager *m) { m->onData(id, written); });
    }

    // The one place a transfer reports its end. Each step runs only while failure is empty, so the
    // first problem is the one reported and a later step never works on a bad file.
    void onFinished(QNetworkReply *reply)
    {
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        reply->deleteLater();
        // A successful answer with no body may finish without readyRead, so its status and folder
        // are still checked here.
        if (!m_responded && reply->error() == QNetworkReply::NoError)
            onResponse(reply);
        if (m_failure.isEmpty() && reply->error() == QNetworkReply::NoError && m_file.isOpen()) {
            // Takes bytes that arrived after the last readyRead; they must be counted before the
            // length comparison below.
            const QByteArray rest = reply->readAll();
            if (!rest.isEmpty() && m_file.write(rest) != rest.size())
                m_failure = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
            m_written += rest.size();
        }
        QString failure = m_failure;
        // A reason recorded here takes precedence over the reply's own error, which after an abort
        // would merely say that the operation was canceled.
        if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
            failure = reply->errorString();
        // With 1000 bytes announced and 990 written, the download fails as "incomplete body: 990
        // of 1000 bytes".
        if (failure.isEmpty() && m_total >= 0 && m_written != m_total)
            failure = QStringLiteral("incomplete body: %1 of %2 bytes").arg(m_written).arg(m_total);
        // Writes are buffered, so a disk error may show up only now; without this check a
        // truncated file could go on to the rename.
        if (failure.isEmpty() && !m_file.flush())
            failure = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
        if (failure.isEmpty()) {
            // Closed before the check and the rename, so both work on the complete file under its
            // partial name.
            m_file.close();
            // Only a video the player can play is kept: whatever else answered at the address
            // (a playlist naming other files and addresses, a web page) fails here and goes.
            const LocalMediaFile::Verdict verdict = LocalMediaFile::check(partPathOf(m_path));
            if (!verdict.playable) {
                qCWarning(lcApp) << "replay download is not a playable video:" << verdict.detail;
                failure = verdict.problem;
            }
        }
        if (failure.isEmpty()) {
            std::error_code error;
            // Unlike QFile::rename, this replaces a file already at the target, so downloading a
            // replay again takes the place of the earlier copy. The error_code overload reports a
            // failure instead of throwing.
            std::filesystem::rename(QFile::encodeName(partPathOf(m_path)).toStdString(),
                                    QFile::encodeName(m_path).toStdString(), error);
            if (error)
                failure = QStringLiteral("cannot move the download to %1: %2")
                              .arg(m_path, QString::fromStdString(error.message()));
        }
        // Has to come before m_path is cleared below, since the partial file's name is derived
        // from it.
        if (!failure.isEmpty())
            discardFile();
        const quint64 id = m_id;
        m_id = 0;
        m_path.clear();
        report([id, failure](ReplayDownloadManager *m) { m->onFinished(id, failure.isEmpty(), failure); });
    }

    ReplayDownloadManager *m_manager; // outlives the worker
    QNetworkAccessManager *m_network = nullptr;
    // Clears itself if the reply is destroyed, and is set to null when a transfer ends, so late
    // signals fail the comparison with it.
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    quint64 m_id = 0;
    QString m_path;
    // The first reason found for giving up; empty while the transfer is in order.
    QString m_failure;
    bool m_responded = false;
    qint64 m_total = -1;
    qint64 m_written = 0;
};

ReplayDownloadManager::ReplayDownloadManager(QObject *parent)
    : QObject(parent)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("replay-download"));
    m_transfer = new ReplayTransfer(this);
    // From here on the transfer is reached only through queued calls, which run one after another
    // on the worker thread.
    m_transfer->moveToThread(m_thread);
    m_thread->start();
}

ReplayDownloadManager::~ReplayDownloadManager()
{
    if (g_shared == this)
        g_shared = nullptr;
    // The worker ends its transfer (aborting its reply, removing a partial file), goes, and
    // ends its thread, which is then joined: nothing there waits on the network.
    ReplayTransfer *transfer = m_transfer;
    // Queued behind any start or cancel posted earlier, so a transfer requested just before is
    // started and then stopped. The object is deleted on its own thread because its network
    // manager and timers belong there.
    QMetaObject::invokeMethod(
        transfer,
        [transfer] {
            transfer->stop();
            delete transfer;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The thread object is a child of this one and is destroyed right after; destroying a QThread
    // that still runs is fatal, so the join must come first.
    m_thread->wait();
}

ReplayDownloadManager *ReplayDownloadManager::shared() { return g_shared; }

void ReplayDownloadManager::setShared(ReplayDownloadManager *manager) { g_shared = manager; }

bool ReplayDownloadManager::isDownloadableAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Used by begin() before any state changes. Strict parsing rejects a malformed address instead
    // of repairing it.
    return !address.isEmpty() && url.isValid() && OrvalisConfig::isAllowedHttpUrl(url);
}

std::optional<QString> ReplayDownloadManager::downloadedPath(const ReplayInfo &replay) const
{
    const auto it = m_downloadPaths.constFind(replay.replayUrl);
    // The table may still name a file that was moved or deleted since; it counts as not
    // downloaded, though the entry stays.
    if (it == m_downloadPaths.constEnd() || !QFileInfo(*it).isFile())
        return std::nullopt;
    return *it;
}

std::optional<ReplayDownloadManager::DownloadProgress> ReplayDownloadManager::progressInfo() const
{
    return m_progressInfo;
}

void ReplayDownloadManager::setDelegate(QObject *owner, DownloadResponseDelegate *delegate)
{
    m_delegateOwner = owner;
    // The raw pointer is meaningful only together with a living owner. delegate() checks the owner
    // on each call, so a listener destroyed without signing off is not called.
    m_delegate = owner ? delegate : nullptr;
}

DownloadResponseDelegate *ReplayDownloadManager::delegate() const
{
    return m_delegateOwner ? m_delegate : nullptr;
}

// A true result means the request was queued, not that the server has answered.
bool ReplayDownloadManager::startDownload(const ReplayInfoPtr &replay)
{
    if (!replay || isDownloading())
        return false;
    return begin(replay);
}

void ReplayDownloadManager::resumeDownload()
{
    if (m_replayInfo && !isDownloading())
        begin(m_replayInfo);
}

// Both refusals come before the first assignment, so a refused replay leaves the held one and its
// state as they were. Callers make sure that no transfer is running.
bool ReplayDownloadManager::begin(const ReplayInfoPtr &replay)
{
    if (!isDownloadableAddress(replay->replayUrl)) {
        qCWarning(lcApp) << "replay download refused: not an address replays are fetched from";
        return false;
    }
    const std::optional<QString> path = replay->localFilePath();
    if (!path) {
        qCWarning(lcApp) << "replay download refused: no download folder";
        return false;
    }
    // Counts up from 1, so an id never equals the 0 that stands for no transfer.
    m_transferId = ++m_lastId;
    m_replayInfo = replay;
    m_currentPath = *path;
    // Stays empty until the response arrives, so progressInfo() does not show figures from the
    // previous attempt.
    m_progressInfo.reset();
    const quint64 id = m_transferId;
    const QUrl url(replay->replayUrl, QUrl::StrictMode);
    ReplayTransfer *transfer = m_transfer;
    QMetaObject::invokeMethod(
        transfer, [transfer, id, url, target = *path] { transfer->start(id, url, target); }, Qt::QueuedConnection);
    return true;
}

// Also works on a failed replay that is merely held: there is no transfer to stop then, but the
// rest is still forgotten.
void ReplayDownloadManager::cancelDownload()
{
    if (isDownloading()) {
        const quint64 id = m_transferId;
        ReplayTransfer *transfer = m_transfer;
        QMetaObject::invokeMethod(transfer, [transfer, id] { transfer->cancel(id); }, Qt::QueuedConnection);
        // Takes effect at once, before the worker has seen the cancel. Reports already queued
        // carry the old id and are ignored.
        m_transferId = 0;
    }
    // The partial file goes with the transfer; a finished file of an earlier download stays.
    if (m_replayInfo)
        m_downloadPaths.remove(m_replayInfo->replayUrl);
    m_replayInfo.reset();
    m_progressInfo.reset();
    setDelegate(nullptr, nullptr);
    m_currentPath.clear();
}

void ReplayDownloadManager::onResponse(quint64 id, qint64 total)
{
    if (id != m_transferId || !m_replayInfo)
        return;
    DownloadProgress progress;
    progress.url = m_replayInfo->replayUrl;
    // Timing begins with the response, so waiting for the server does not lower the computed
    // speed.
    progress.startDate.start();
    progress.total = total;
    m_progressInfo = progress;
    if (DownloadResponseDelegate *d = delegate())
        d->downloadWithDidReceiveTotalSize(total);
}

void ReplayDownloadManager::onData(quint64 id, qint64 downloaded)
{
    if (id != m_transferId || !m_replayInfo || !m_progressInfo || m_progressInfo->url != m_replayInfo->replayUrl)
        return;
    DownloadProgress &p = *m_progressInfo;
    p.downloaded = downloaded;
    // Stands for a figure that cannot be computed, such as the fraction and time left when no
    // length was announced; listeners must expect it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double elapsed = p.startDate.nsecsElapsed() / 1e9;
    // An average over the whole transfer, not a momentary rate. With 30 MB of 120 MB after 10 s
    // the speed is 3 MB/s, the fraction 0.25 and the time left 90 / 3 = 30 s.
    const double speed = elapsed > 0 ? double(p.downloaded) / elapsed : nan;
    const double fraction = p.total > 0 ? double(p.downloaded) / double(p.total) : nan;
    const double timeLeft = p.total >= 0 && speed > 0 ? double(p.total - p.downloaded) / speed : nan;
    if (DownloadResponseDelegate *d = delegate())
        d->downloadWithUpdateSpeed(speed, fraction, timeLeft);
}

void ReplayDownloadManager::onFinished(quint64 id, bool ok, const QString &error)
{
    if (id != m_transferId)
        return;
    // Cleared before the listener is told, so it already sees isDownloading() as false during the
    // callback.
    m_transferId = 0;
    // A copy, because the listener may call cancelDownload() in its callback, which resets
    // m_replayInfo.
    const ReplayInfoPtr replay = m_replayInfo;
    if (!ok)
        qCWarning(lcApp) << "replay download failed:" << error;
    if (DownloadResponseDelegate *d = delegate())
        d->downloadWithDidCompleteWithError(ok ? std::nullopt : std::optional<QString>(error));
    if (!replay)
        return;
    if (ok) {
        m_replayInfo.reset();
        // The path is empty if the listener cancelled during the callback; nothing is recorded
        // then.
        if (!m_currentPath.isEmpty())
            m_downloadPaths.insert(replay->replayUrl, m_currentPath);
    } else {
        // Nothing of this attempt is left on disk; the replay stays held for a retry.
        m_downloadPaths.remove(replay->replayUrl);
    }
    // Asked again after the callback, so a listener that left during it counts as absent and the
    // card is posted. A replay without a title gets none, as the text is built around it.
    if (!delegate() && !replay->title.isEmpty())
        postCard(replay, ok);
}

// The handlers may run much later, so they hold the manager weakly. Index 1 is the second action;
// any other answer does nothing.
void ReplayDownloadManager::postCard(const ReplayInfoPtr &replay, bool ok)
{
    QPointer<ReplayDownloadManager> self(this);
    const QString url = replay->replayUrl;
    std::shared_ptr<ZebNotificationInfo> card;
    if (ok) {
        card = std::make_shared<ZebNotificationInfo>(QStringLiteral("下载完毕"),
                                                     QStringLiteral("课程视频《%1》下载完成").arg(replay->title), 5);
        card->actions = {QStringLiteral("关闭"), QStringLiteral("本地查看")};
        card->handler = [self, url](qint64 index) {
            if (index != 1 || !self)
                return;
            // Looked up when the card is answered, not when it is posted, so a record removed in
            // the meantime opens nothing.
            const auto it = self->m_downloadPaths.constFind(url);
            if (it != self->m_downloadPaths.constEnd())
                FileManagerReveal::revealFile(*it);
        };
    } else {
        card = std::make_shared<ZebNotificationInfo>(QStringLiteral("下载失败"),
                                                     QStringLiteral("课程视频《%1》下载失败").arg(replay->title), 0);
        card->actions = {QStringLiteral("关闭"), QStringLiteral("重新下载")};
        // The card may be answered after another download began: it restarts its own replay.
        card->handler = [self, replay](qint64 index) {
            if (index != 1 || !self)
                return;
            // Compares the objects themselves. Both branches start nothing while a transfer runs,
            // so answering an old card cannot interrupt a newer download.
            if (self->m_replayInfo == replay)
                self->resumeDownload();
            else
                self->startDownload(replay);
        };
    }
    card->post();
}
