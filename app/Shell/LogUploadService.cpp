/*
 * Turns a notification asking for logs into one uploaded archive. A request passes through file
 * selection, zip, tar if zip left no archive, and the upload job, each step started from the
 * callback of the one before. The archiving flag and the job pointer together mark the service as
 * busy, and each way out of the chain has to clear them, or later requests would be dropped.
 */
#include "Shell/LogUploadService.h"

#include "Shell/AppLogging.h"
#include "Common/NotificationCenter.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"
#include "Log/ZNPathManager.h"
#include "Shell/ZebApiResponse.h"
#include "Shell/Upload/ZebSystemUploadLog.h"
#include "Shell/Upload/ZebUploadFileType.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>


// Only a reference to the log is kept, so the log must outlive the service.
LogUploadService::LogUploadService(ZNFileLog &log, QObject *parent) : QObject(parent), m_log(log) {}

// The observer's callback captures this object, so it must be unregistered before the object goes.
LogUploadService::~LogUploadService() { NotificationCenter::defaultCenter().removeObserver(this); }

void LogUploadService::observe()
{
    NotificationCenter::defaultCenter().addObserver(this, ZNNotificationSystemUploadLog, [this](const QVariantMap &info) {
        // A notification posted from another thread is queued to the service's own, with `info`
        // copied, so the busy state is touched on one thread only.
        if (QThread::currentThread() == thread())
            uploadLogWithNotification(info);
        else
            QMetaObject::invokeMethod(this, [this, info] { uploadLogWithNotification(info); }, Qt::QueuedConnection);
    });
}

void LogUploadService::setArchivers(const QString &zipPath, const QString &tarPath)
{
    m_zipPath = zipPath;
    m_tarPath = tarPath;
}

void LogUploadService::uploadLogWithNotification(const QVariantMap &userInfo)
{
    if (isBusy())
        return;
    const ZebApiResponse response = ZebApiResponse::fromJson(userInfo);
    // A notification without data is ignored, whereas data whose dates come out empty still leads
    // to an upload of the current log.
    if (!response.v || !response.v->data)
        return;
    const ZebSystemUploadLog request = ZebSystemUploadLog::fromJson(*response.v->data);
    uploadLogFile(request.beginDate(), request.endDate());
}

// Walks from newest to oldest, treating each file as covering the time up to the start of the next
// newer one. With files started at 08:00 on 1, 2 and 3 January and a range from noon on the 2nd to
// noon on the 3rd, the 3rd is taken as inside the range, the 2nd because the range starts before
// its successor, and the 1st is left out.
QStringList LogUploadService::chooseLogFiles(const QStringList &namesAscending, const std::optional<QDateTime> &start,
                                             const std::optional<QDateTime> &end, const QDateTime &now)
{
    QStringList chosen;
    if (!start || !end)
        return chosen;
    // The newest file has no successor, so it counts as running until now.
    QDateTime previous = now;
    for (auto it = namesAscending.crbegin(); it != namesAscending.crend(); ++it) {
        // The part before the first underscore holds the start time: "20240102080000_x.log" gives
        // 2 January 2024, 08:00:00.
        const QString piece = QFileInfo(*it).fileName().section(QLatin1Char('_'), 0, 0);
        const QDateTime created = QDateTime::fromString(piece, QStringLiteral("yyyyMMddHHmmss"));
        // A name without a valid time is skipped and leaves `previous` alone, so its neighbours
        // are compared with each other.
        if (!created.isValid())
            continue;
        // Started within the range, or the last one started before it (its lines run into it).
        if ((*start < created && created <= *end) || (created < *start && *start < previous))
            chosen.append(*it);
        previous = created;
    }
    return chosen;
}

void LogUploadService::uploadLogFile(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end)
{
    const QString dir = m_log.logDirPath();
    const QString current = m_log.logFilePath();
    if (isBusy() || dir.isEmpty() || current.isEmpty())
        return;
    // One millisecond stamp names both possible archives of this request.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();

    QStringList names = chooseLogFiles(ZNPathManager::sharedManager().filesAtPath(dir, QStringLiteral(".log")).value_or(QStringList()),
                                       start, end, QDateTime::currentDateTime());
    // When no file matches, or a time is missing, the current log file is sent instead.
    if (names.isEmpty())
        names = QStringList{QFileInfo(current).fileName()};
    QStringList files;
    for (const QString &name : names)
        files.append(dir + QLatin1Char('/') + name);

    // Done before the archiver starts, because that reads the files from a separate process.
    m_log.synchronizeFile();
    m_archiving = true;
    const QString zipPath = dir + QLatin1Char('/') + QString::number(stamp) + QStringLiteral(".zip");
    const QString tarPath = dir + QLatin1Char('/') + QString::number(stamp) + QStringLiteral(".tar.gz");
    // -j stores bare file names, without the log folder's path.
    runCommand(m_zipPath, QStringList{QStringLiteral("-j"), zipPath} + files,
               [this, zipPath, tarPath, files](const std::optional<QString> &output) {
                   logArchiverOutput(zipPath, output);
                   // The archive on disk decides, not the output: that can be absent after a good
                   // run if it was not valid UTF-8.
                   if (ZNPathManager::sharedManager().isFileExist(zipPath))
                       startUpload(zipPath);
                   else
                       archiveWithTar(tarPath, files);
               });
}

void LogUploadService::archiveWithTar(const QString &tarPath, const QStringList &files)
{
    runCommand(m_tarPath, QStringList{QStringLiteral("-czvf"), tarPath} + files,
               [this, tarPath](const std::optional<QString> &output) {
                   logArchiverOutput(tarPath, output);
                   if (ZNPathManager::sharedManager().isFileExist(tarPath)) {
                       startUpload(tarPath);
                   } else {
                       // No archive: nothing goes up and nothing is reported to the service.
                       m_archiving = false;
                   }
               });
}

void LogUploadService::logArchiverOutput(const QString &archivePath, const std::optional<QString> &output)
{
    if (output)
        qCInfo(lcLogUpload).noquote() << QStringLiteral("压缩文件 ") + archivePath + QStringLiteral("\n结果 ") + *output;
}

void LogUploadService::startUpload(const QString &archivePath)
{
    // Archiving ends here; from the assignment of m_logUploader on, the job pointer keeps the
    // service busy.
    m_archiving = false;
    const std::optional<ZebUploadFileType> kind = ZebUploadFileTypeInit(archivePath);
    if (!kind) {
        removeLogArchives();
        return;
    }
    auto job = ZebUploadFileObject::create(*kind, archivePath, archivePath, std::nullopt, QVariantMap(), true);
    job->setDelegate(this);
    // Held before the job starts, so that its outcome (which may follow at once) is what
    // clears it.
    m_logUploader = job;
    // The local `job` keeps the object alive if an outcome reported during this call resets
    // m_logUploader.
    if (!job->upload()) {
        qCWarning(lcLogUpload).noquote() << QStringLiteral("上传日志失败");
        removeLogArchives();
        m_logUploader.reset();
    }
}

void LogUploadService::uploadFileSuccess(ZebUploadFileObject *, const QVariant &, const QString &,
                                         const QString &fileID, double)
{
    qCInfo(lcLogUpload).noquote() << QStringLiteral("上传日志成功, fileID = ") + fileID;
    removeLogArchives();
    m_logUploader.reset();
}

// Ends the request as a success does, with the archives deleted and the service idle; the upload
// is not tried again here.
void LogUploadService::uploadFileTimeout(ZebUploadFileObject *, const QVariant &)
{
    qCWarning(lcLogUpload).noquote() << QStringLiteral("上传日志失败");
    removeLogArchives();
    m_logUploader.reset();
}

// Matches by suffix, so archives left by an earlier run go too. The service itself calls this only
// once archiving has ended, since it would also delete an archive still being written.
void LogUploadService::removeLogArchives()
{
    const QString dir = m_log.logDirPath();
    if (dir.isEmpty())
        return;
    ZNPathManager &paths = ZNPathManager::sharedManager();
    for (const QString &suffix : {QStringLiteral(".zip"), QStringLiteral(".tar.gz")}) {
        for (const QString &name : paths.filesAtPath(dir, suffix).value_or(QStringList()))
            paths.removeFolderOrFile(dir + QLatin1Char('/') + name);
    }
}

void LogUploadService::runCommand(const QString &launchPath, const QStringList &arguments,
                                  std::function<void(const std::optional<QString> &output)> done)
{
    auto *process = new QProcess(this);
    process->setProgram(launchPath);
    process->setArguments(arguments);
    // With the null device as input, a program that asks a question reads end of file instead of
    // waiting; error output is kept out of the result.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both signal handlers hold their own copy of `finish`, so the flag is shared between them to
    // let `done` run only once.
    auto finished = std::make_shared<bool>(false);
    auto finish = [process, finished, done](const std::optional<QString> &output) {
        if (*finished)
            return;
        *finished = true;
        // Deferred, because this runs inside a signal of the process itself.
        process->deleteLater();
        if (done)
            done(output);
    };
    connect(process, &QProcess::finished, this, [process, finish] {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding happens on conversion to QString, so hasError() means something only after this
        // line.
        const QString text = decoder.decode(process->readAllStandardOutput());
        finish(decoder.hasError() ? std::nullopt : std::optional<QString>(text));
    });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as a crash or the kill below, are followed by finished(), which
        // reports the output; a failed start is not.
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(lcLogUpload).noquote() << process->errorString();
        finish(std::nullopt);
    });
    // The process is the timer's context, so the kill lapses once the process object is deleted.
    // The default limit of 120000 ms is two minutes.
    QTimer::singleShot(m_commandTimeLimitMs, process, [process] { process->kill(); });
    process->start();
}
