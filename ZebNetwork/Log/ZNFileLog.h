#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The diagnostic log: lines are queued from any thread and appended, with a time stamp,
// by one serial worker to a text file under <data root>/ZebLog/ZebCourse; files rotate
// above 2 MiB and about ten are kept. Secrets (tokens, passwords, stream keys, request
// texts holding them) must never be passed to it.
class ZNFileLog
{
public:
    using Clock = std::function<QDateTime()>;

    static ZNFileLog &standard();

    // A log over `dirPath` (created when missing) with an injectable clock; the shared
    // instance uses <data root>/ZebLog/ZebCourse and the system clock.
    explicit ZNFileLog(const QString &dirPath, Clock clock = {});
    ~ZNFileLog();
    ZNFileLog(const ZNFileLog &) = delete;
    ZNFileLog &operator=(const ZNFileLog &) = delete;

    // Queues one line; returns at once.
    void logString(const QString &text);
    // Queues "<function> <line> - <text>", the form of the application's lines.
    void logLine(const char *function, int line, const QString &text);

    // Synchronises and closes the current file; later lines are dropped.
    void saveLog();
    // Waits for queued lines and synchronises the file to disk, on the calling thread.
    void synchronizeFile();

    void setConsoleLog(bool on);
    bool consoleLog() const;

    QString logDirPath() const;
    QString logFilePath() const;
    QStringList logFiles() const;

    QString latestLogs() const;
    void showLog() const;
    void fileUploadLog() {}

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The usual way to log: function name, source line and the text.
#define ZN_LOG(text) ZNFileLog::standard().logLine(__func__, __LINE__, (text))
