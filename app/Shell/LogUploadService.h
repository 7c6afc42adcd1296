#pragma once

#include "Shell/Upload/ZebUploadFileObject.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ZNFileLog;

// Sends the log files of a time range when the service asks for them ("System.Upload.Log",
// re-posted as ZNNotificationSystemUploadLog): picks the files that cover the range, packs
// them with the system's zip (tar as the fall-back) run as child processes with argument
// lists, uploads the archive as a log job and deletes the archives afterwards. One request
// at a time: requests that arrive while one is being archived or uploaded are dropped.
class LogUploadService : public QObject, public ZebUploadFileObjectDelegate
{
public:
    explicit LogUploadService(ZNFileLog &log, QObject *parent = nullptr);
    ~LogUploadService() override;

    // Starts observing the service's request on the default notification centre.
    void observe();

    void uploadLogWithNotification(const QVariantMap &userInfo);
    void uploadLogFile(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);
    // Deletes every ".zip" and ".tar.gz" file in the log folder.
    void removeLogArchives();

    // Starts `launchPath` with `arguments` (no shell) and hands its standard output to
    // `done` once it has ended (none when it is not UTF-8, or when the program could not be
    // started: that error is printed and `done` runs at once). A program still running after
    // the time limit is killed.
    void runCommand(const QString &launchPath, const QStringList &arguments,
                    std::function<void(const std::optional<QString> &output)> done);

    // The names (from an ascending list of "<yyyyMMddHHmmss>_..." log names) whose lines
    // fall into [start, end], newest first: the files started within the range and the
    // last one started before it. Empty unless both times are given.
    static QStringList chooseLogFiles(const QStringList &namesAscending, const std::optional<QDateTime> &start,
                                      const std::optional<QDateTime> &end, const QDateTime &now);

    // The running upload job; none when idle.
    const std::shared_ptr<ZebUploadFileObject> &logUploader() const { return m_logUploader; }
    // True from a request's acceptance until its upload has ended.
    bool isBusy() const { return m_archiving || m_logUploader; }

    // The archiver programs and their time limit (tests point them elsewhere).
    void setArchivers(const QString &zipPath, const QString &tarPath);
    void setCommandTimeLimit(int ms) { m_commandTimeLimitMs = ms; }

    void uploadFileSuccess(ZebUploadFileObject *job, const QVariant &sign, const QString &finalUrl,
                           const QString &fileID, double size) override;
    void uploadFileTimeout(ZebUploadFileObject *job, const QVariant &sign) override;

private:
    void archiveWithTar(const QString &tarPath, const QStringList &files);
    void startUpload(const QString &archivePath);
    void logArchiverOutput(const QString &archivePath, const std::optional<QString> &output);

    ZNFileLog &m_log;
    QString m_zipPath = QStringLiteral("/usr/bin/zip");
    QString m_tarPath = QStringLiteral("/usr/bin/tar");
    int m_commandTimeLimitMs = 120000;
    bool m_archiving = false;
    std::shared_ptr<ZebUploadFileObject> m_logUploader;
};
