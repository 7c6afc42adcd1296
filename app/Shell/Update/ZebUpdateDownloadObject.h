#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class InstallerFileWriter;
class QNetworkAccessManager;

// Downloads the installer named by an upgrade manifest into the application's own data
// folder, as "install_ZebCastMac_<version>.<extension>". Only an https address (or plain
// http to a loopback host) is fetched; the version must be dotted numbers and the
// extension one of a short list, so the name can never leave that folder. The file is
// written next to its final place and moved there atomically when complete. Nothing
// downloaded is ever run. Lives on the GUI thread; every handler is called there. The file
// is written and moved into place on a thread of the object's own (InstallerFileWriter),
// which is joined when the object goes.
class ZebUpdateDownloadObject : public QObject
{
public:
    using ProgressHandler = std::function<void(double fraction)>;
    using CompleteHandler = std::function<void()>;
    using FailureHandler = std::function<void(const QString &reason)>;

    static ZebUpdateDownloadObject &shared();
    // Ends the shared object, if one was made: a download under way is cancelled and the
    // thread that writes installers is joined. Called before the application object goes.
    static void endShared();
    ~ZebUpdateDownloadObject() override;

    QVariantMap onlineInfo() const { return m_onlineInfo; }
    void setOnlineInfo(const QVariantMap &info) { m_onlineInfo = info; }
    ProgressHandler progressHandler() const { return m_progressHandler; }
    void setProgressHandler(ProgressHandler handler) { m_progressHandler = std::move(handler); }
    CompleteHandler completeHandler() const { return m_completeHandler; }
    void setCompleteHandler(CompleteHandler handler) { m_completeHandler = std::move(handler); }
    FailureHandler failureHandler() const { return m_failureHandler; }
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }

    // Where the installer of `info` goes; none when the version or the address's extension
    // is not acceptable, or the folder cannot be made.
    static std::optional<QString> installerPath(const QVariantMap &info);

    // Fetches the installer of `info` (an installer already in place counts as fetched:
    // progress 1.0, then complete). Progress fractions are negative while the size is
    // unknown; a finished download reports 1.0 before it completes. A failure (bad manifest,
    // refused address, transfer or write error) is reported once through `failed`. A download
    // started while another is under way replaces it: the earlier one's progress and completion
    // are no longer reported.
    void download(const QVariantMap &info, ProgressHandler progress, CompleteHandler complete,
                  FailureHandler failed = {});
    // From download() until the installer is in place or the download failed or was cancelled.
    bool isDownloading() const { return m_reply != nullptr || m_job != 0; }
    // Stops the download under way, if any, and removes what it wrote; none of its handlers is
    // called any more. Never waits: the writing thread drops the rest. (An installer whose move
    // into place has already begun there stays, whole.)
    void cancel();

    // Extensions an installer may have.
    static const QStringList &installerExtensions();

private:
    explicit ZebUpdateDownloadObject(QObject *parent);
    void fail(const QString &reason);
    void onFinished();
    InstallerFileWriter &writer();
    // Hands what `reply` has received to the writer, as long as less than a bound is still to
    // be written there (or all of it, when `everything`).
    void handOver(QNetworkReply *reply, bool everything);
    void onWritten(quint64 job, qint64 bytes);
    void onWriteFailed(quint64 job, const QString &error);
    void onCommitted(quint64 job, const QString &error);

    QVariantMap m_onlineInfo;
    ProgressHandler m_progressHandler;
    CompleteHandler m_completeHandler;
    FailureHandler m_failureHandler;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<InstallerFileWriter> m_writer;
    quint64 m_job = 0;        // the writer's job of the download under way; 0 when none
    qint64 m_unwritten = 0;   // bytes of that job handed to the writer and not yet written
    quint64 m_generation = 0; // counts download() calls
};
