#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The diagnostic log: lines are queued from any thread and appended, with a time stamp,
// by one serial worker to a text file under <data root>/ZebLog/ZebCourse. A file is named
// after the local time it was started ("yyyyMMddHHmmss_0.log"); a new one is started when
// the current file grows past 2 MiB, and about ten files are kept. Secrets (tokens,
// passwords, stream keys, request texts holding them) must never be passed to it; every line
// still passes maskedLine() before it is written or echoed, as a last guard.
class ZNFileLog
{
public:
    using Clock = std::function<QDateTime()>;

    // Today's newest file is reused at start-up only while it is smaller than this.
    static constexpr qint64 kReuseLimit = 1585152;
    // A size check starts a new file when the current one is larger than this.
    static constexpr qint64 kRotateLimit = 2097152;
    // Files kept at start-up, before the current file is opened.
    static constexpr int kKeptFiles = 10;
    // The disk is synchronised every kSyncEvery lines; the size is checked every kCheckEvery.
    static constexpr int kSyncEvery = 10;
    static constexpr int kCheckEvery = 101;

    static ZNFileLog &standard();

    // A log over `dirPath` (created when missing) with an injectable clock giving the local
    // time; the shared instance uses <data root>/ZebLog/ZebCourse and the system clock.
    // Creating a log cleans up the folder and opens the current file.
    explicit ZNFileLog(const QString &dirPath, Clock clock = {});
    ~ZNFileLog();
    ZNFileLog(const ZNFileLog &) = delete;
    ZNFileLog &operator=(const ZNFileLog &) = delete;

    // Queues one line; returns at once.
    void logString(const QString &text);
    // printf-style formatting, then logString.
    void log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Queues "<function> <line> - <text>", the form of the application's lines.
    void logLine(const char *function, int line, const QString &text);

    // Writes the lines queued so far, synchronises and closes the file; later lines are
    // dropped. There is no reopening.
    void saveLog();
    // Writes the lines queued so far and synchronises the file to disk; returns when done.
    void synchronizeFile();

    // The policy every line passes: mainland mobile numbers are masked ("138****8000") and
    // the values of fields named like secrets ("token", "password", "secret") are replaced.
    static QString maskedLine(const QString &line);

    // Routes Qt's messages (qDebug, qCInfo(category) ..., Qt's own warnings) into `log`, as
    // "[category] level: text" lines; nothing of them reaches the console. Fatal messages
    // still go to the handler that was installed before. The log must outlive the routing:
    // destroying it (or calling removeMessageHandler) restores the previous handler.
    static void installMessageHandler(ZNFileLog &log);
    static void removeMessageHandler();

    void setConsoleLog(bool on);
    bool consoleLog() const;

    QString logDirPath() const;
    QString logFilePath() const;
    // Names of the folder's ".log" files, oldest first, as read when the current file was
    // opened (the current file included).
    QStringList logFiles() const;

    // The tail of the current file (at most 16 KiB).
    QString latestLogs() const;
    void showLog() const;
    void fileUploadLog() {}

    struct Private;

private:
    std::unique_ptr<Private> d;
};
