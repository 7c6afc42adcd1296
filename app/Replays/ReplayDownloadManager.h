#pragma once

#include "Replays/ReplayInfo.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class DownloadResponseDelegate;
class QThread;
class ReplayTransfer;

// The one replay download of the application: one transfer at a time, fetched from the
// replay's address (https, or http to a loopback host only, certificate checks on) by a
// worker thread and streamed to "<localFilePath>.part", which becomes the replay's file only
// once the whole body has arrived with a 2xx status and its content shows a video the player
// can play (LocalMediaFile: a playlist or a web page fails); a failed or cancelled transfer
// leaves no partial file behind, so nothing else is ever taken for a downloaded replay. Progress
// goes to one listener (the download panel); when a transfer ends with no listener, an
// in-window notification card reports it. Lives on the GUI thread; every report arrives there.
//
// A response whose announced length does not fit the download disk's free space (less a
// margin) is refused before anything is written.
//
// States: idle (no replay); downloading (replay and transfer); failed (replay held, no
// transfer: it can be resumed, and another replay's download may start in its place); a
// success returns to idle with the file recorded in downloadPaths() for the rest of the run;
// a cancel returns to idle.
class ReplayDownloadManager : public QObject
{
    Q_OBJECT
public:
    struct DownloadProgress {
        QString url;            // the replayUrl of the transfer
        QElapsedTimer startDate; // started when the response arrived
        qint64 total = -1;      // announced length in bytes, -1 when unknown
        qint64 downloaded = 0;  // bytes received so far
    };

    explicit ReplayDownloadManager(QObject *parent = nullptr);
    ~ReplayDownloadManager() override;

    // The application's manager (made at start-up), or null when none is installed.
    static ReplayDownloadManager *shared();
    static void setShared(ReplayDownloadManager *manager);

    ReplayInfoPtr replayInfo() const { return m_replayInfo; }
    bool isDownloading() const { return m_transferId != 0; }
    // replayUrl → path of each download that succeeded during this run.
    const QHash<QString, QString> &downloadPaths() const { return m_downloadPaths; }
    // The path of the file that exists for `replay`'s download of this run, or none.
    std::optional<QString> downloadedPath(const ReplayInfo &replay) const;
    // The replay's file being written (or last written).
    QString currentPath() const { return m_currentPath; }
    std::optional<DownloadProgress> progressInfo() const;

    // The listener, held weakly through `owner` (null: none).
    void setDelegate(QObject *owner, DownloadResponseDelegate *delegate);
    DownloadResponseDelegate *delegate() const;

    // Starts a transfer for `replay` (a failed one held is replaced); false, with nothing
    // changed, while a transfer runs, or when its address is not one the application fetches
    // or it has no file name.
    bool startDownload(const ReplayInfoPtr &replay);
    // Starts the held replay again when no transfer runs (after a failure).
    void resumeDownload();
    // Stops and forgets the current download; its partial file is removed. No report follows.
    void cancelDownload();

    // True for an address a replay may be downloaded from.
    static bool isDownloadableAddress(const QString &address);

private:
    friend class ReplayTransfer;

    bool begin(const ReplayInfoPtr &replay);
    void onResponse(quint64 id, qint64 total);
    void onData(quint64 id, qint64 downloaded);
    void onFinished(quint64 id, bool ok, const QString &error);
    void postCard(const ReplayInfoPtr &replay, bool ok);

    ReplayInfoPtr m_replayInfo;
    quint64 m_transferId = 0; // the running transfer; 0 while none runs
    quint64 m_lastId = 0;
    QHash<QString, QString> m_downloadPaths;
    QPointer<QObject> m_delegateOwner;
    DownloadResponseDelegate *m_delegate = nullptr;
    QString m_currentPath;
    std::optional<DownloadProgress> m_progressInfo;

    QThread *m_thread = nullptr;
    ReplayTransfer *m_transfer = nullptr; // lives on m_thread
};
