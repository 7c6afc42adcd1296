/*
 * Takes log lines from any thread and hands them to a pool of one thread, which masks, stamps and
 * appends them to the current file. The constructor tidies the folder and opens the file before a
 * line can be queued; from then on the descriptor and the line counter belong to the worker, while
 * the path and name list are shared under stateMutex. Saving and synchronising run as jobs on the
 * same queue, which puts them behind the lines queued earlier. Qt's messages can be routed into
 * one log at a time, under handlerMutex, and destruction ends that routing before it drains the
 * queue and closes the file.
 */
#include "Log/ZNFileLog.h"

#include "Log/ZNPathManager.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLogSuffix = QStringLiteral(".log");

// write may take fewer bytes than offered, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated.
void writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // a failed line is dropped; the caller never hears of it
        }
        p += n;
        left -= n;
    }
}

// The file log Qt's messages are routed to, and the handler that was there before.
std::mutex handlerMutex;
// Null means that no routing is installed. This pointer and previousHandler are read and changed
// under handlerMutex.
ZNFileLog *handlerTarget = nullptr;
QtMessageHandler previousHandler = nullptr;
// Kept per thread, so a line being handled on one thread does not suppress messages from another.
thread_local bool inHandler = false;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // A line raised while a line is being handled (by the log's own start-up, for one) is
    // dropped rather than recursing.
    if (inHandler && type != QtFatalMsg)
        return;
    QtMessageHandler previous = nullptr;
    {
        // Held while the line is queued: the log's destructor takes the same mutex, so the target
        // cannot go away in the middle of the call. The mutex is not recursive, and the inHandler
        // flag is what keeps a message raised inside logString from locking it again.
        std::lock_guard lock(handlerMutex);
        previous = previousHandler;
        if (handlerTarget && type != QtFatalMsg) {
            inHandler = true;
            const QLatin1String category(context.category ? context.category : "default");
            handlerTarget->logString(QStringLiteral("[%1] %2: %3").arg(category, QLatin1String(levelName(type)), text));
            inHandler = false;
            return;
        }
    }
    // Called after the lock is released, so the earlier handler may itself change the routing
    // without a deadlock.
    if (previous)
        previous(type, context, text);
    else if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); // Qt aborts after this
}

} // namespace

struct ZNFileLog::Private {
    Clock clock;
    QThreadPool queue;
    std::atomic_bool console{false};
    std::atomic_bool closed{false};

    // Read from any thread, changed on the worker (rotation).
    mutable std::mutex stateMutex;
    QString dirPath;
    QString filePath;
    QStringList logFiles;

    // Worker only (and the constructor, before any line is queued).
    int fd = -1;
    // Lines written since the last size check.
    int logTimes = 0;

    const ZNPathManager &paths() const { return ZNPathManager::sharedManager(); }

    // Setting the descriptor to -1 makes a second call do nothing and makes writeLine skip the
    // file.
    void closeFile()
    {
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
        fd = -1;
    }

    // Callers take the first name as the oldest and the last as the newest; the time stamp at the
    // start of each name makes name order match age. A folder that cannot be listed counts as
    // empty.
    QStringList listLogs() const { return paths().filesAtPath(dirPath, kLogSuffix).value_or(QStringList()); }

    void cleanUpAtStart()
    {
        // Names without an underscore do not have the form openCurrentFile gives and are removed
        // whatever their age.
        for (const QString &name : listLogs()) {
            if (!name.contains(QLatin1Char('_')))
                paths().removeFolderOrFile(dirPath + QLatin1Char('/') + name);
        }
        const QStringList names = listLogs();
        // With 13 names left, indexes 0 to 2 are removed and the ten newest stay. Opening the
        // current file may then add an eleventh.
        for (qsizetype i = 0; i + kKeptFiles < names.size(); ++i)
            paths().removeFolderOrFile(dirPath + QLatin1Char('/') + names.at(i));
    }

    // Reuses today's newest file while it is small enough, otherwise starts a new one.
    void openCurrentFile()
    {
        closeFile();
        QStringList names = listLogs();
        const QDateTime now = clock();
        QString name;
        if (!names.isEmpty()) {
            const QString newest = names.last();
            const QString today = now.toString(QStringLiteral("yyyyMMdd"));
            // A file from today with 1,500,000 bytes is continued, one with 1,600,000 is not.
            // Rotation relies on this too: a file above kRotateLimit is also above kReuseLimit, so
            // it is not picked again.
            if (newest.contains(today) && QFileInfo(dirPath + QLatin1Char('/') + newest).size() < kReuseLimit)
                name = newest;
        }
        if (name.isEmpty())
            name = now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("_0.log");
        if (!names.contains(name))
            names << name;
        const QString path = dirPath + QLatin1Char('/') + name;
        // O_APPEND keeps the content of a reused file. If opening fails, the descriptor is -1 and
        // lines are not written to a file.
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Locked only to publish the results, so readers on other threads do not wait for the
        // disk.
        std::lock_guard lock(stateMutex);
        filePath = path;
        logFiles = names;
    }

    void rotateIfLarge()
    {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= kRotateLimit)
            return;
        openCurrentFile();
        QString oldest;
        {
            std::lock_guard lock(stateMutex);
            // An eleventh name pushes out the first, which is deleted after the lock is released.
            if (logFiles.size() > kKeptFiles)
                oldest = logFiles.takeFirst();
        }
        if (!oldest.isEmpty())
            paths().removeFolderOrFile(dirPath + QLatin1Char('/') + oldest);
    }

    void writeLine(const QString &text)
    {
        // Masked before both outputs, so the console echo shows no more than the file does.
        const QString line = maskedLine(text);
        if (console)
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        if (fd < 0)
            return;
        // Calendar year: a week-based year would stamp the last days of December with
        // the next year.
        const QString stamp = clock().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz"));
        writeAll(fd, (stamp + QStringLiteral(" - ") + line + QLatin1Char('\n')).toUtf8());
        ++logTimes;
        if (logTimes % kSyncEvery == 0)
            ::fdatasync(fd);
        if (logTimes >= kCheckEvery) {
            rotateIfLarge();
            logTimes = 0;
        }
    }

    // Runs `job` on the worker after every line queued so far, and waits for it.
    void runInOrder(std::function<void()> job)
    {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        // Capturing by reference works because the caller stays here until the job has run. It
        // must not be called from the worker: the single thread would wait for itself.
        queue.start([&job, &done] {
            job();
            done.set_value();
        });
        finished.wait();
    }
};

ZNFileLog &ZNFileLog::standard()
{
    // The folder is resolved on the first call only; a data root that changes later does not move
    // this log.
    static ZNFileLog log(ZNPathManager::sharedManager().documentDirectory() + QStringLiteral("/ZebLog/ZebCourse"));
    return log;
}

ZNFileLog::ZNFileLog(const QString &dirPath, Clock clock) : d(std::make_unique<Private>())
{
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    // One thread keeps the lines in queue order and lets the worker use the descriptor and counter
    // without a lock. The expiry of -1 keeps that thread alive while idle.
    d->queue.setMaxThreadCount(1);
    d->queue.setExpiryTimeout(-1);
    const bool made = ZNPathManager::sharedManager().createFolderWithPath(dirPath);
    if (!made)
        return; // no folder: lines are dropped
    d->dirPath = dirPath;
    d->cleanUpAtStart();
    d->openCurrentFile();
}

ZNFileLog::~ZNFileLog()
{
    {
        std::lock_guard lock(handlerMutex);
        if (handlerTarget == this) {
            qInstallMessageHandler(previousHandler);
            handlerTarget = nullptr;
        }
    }
    // Queued jobs hold a raw pointer to Private, so they must finish before it is freed and before
    // the file is closed.
    d->queue.waitForDone();
    d->closeFile();
}

void ZNFileLog::logString(const QString &text)
{
    // A line may pass this test just before saveLog sets the flag and be queued behind the closing
    // job; writeLine then finds no open file and skips it.
    if (d->closed)
        return;
    Private *p = d.get();
    p->queue.start([p, text] { p->writeLine(text); });
}

void ZNFileLog::log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Formatted on the calling thread, so the arguments need not outlive the call.
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    logString(text);
}

void ZNFileLog::logLine(const char *function, int line, const QString &text)
{
    // The text is inserted last, so a "%1" inside it is not taken for a placeholder.
    logString(QStringLiteral("%1 %2 - %3").arg(QLatin1String(function)).arg(line).arg(text));
}

void ZNFileLog::saveLog()
{
    // The exchange lets one caller do the closing; later calls return at once. The flag is set
    // before the job is queued, so new lines are already turned away.
    if (d->closed.exchange(true))
        return;
    Private *p = d.get();
    p->runInOrder([p] { p->closeFile(); });
}

void ZNFileLog::synchronizeFile()
{
    Private *p = d.get();
    p->runInOrder([p] {
        if (p->fd >= 0)
            ::fsync(p->fd);
    });
}

QString ZNFileLog::maskedLine(const QString &line)
{
    // Never destroyed: the shared log's worker still writes lines while static objects go
    // away at exit.
    static const QRegularExpression &phone =
        *new QRegularExpression(QStringLiteral("(?<![0-9])(1[3-9][0-9])([0-9]{4})([0-9]{4})(?![0-9])"));
    // The value runs up to a quote, backslash, white space, comma, ampersand or closing brace:
    // "token=abc123&x=1" becomes "token=***&x=1". The optional backslashes also catch JSON nested
    // as text inside other JSON.
    static const QRegularExpression &secret = *new QRegularExpression(QStringLiteral(
        "((?:token|password|passwd|secret)\\\\?\"?\\s*[:=]\\s*\\\\?\"?)[^\"\\\\\\s,&}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = line;
    // The middle four digits are dropped. The look-arounds demand exactly eleven digits, so a
    // longer run such as an id is left alone.
    masked.replace(phone, QStringLiteral("\\1****\\3"));
    masked.replace(secret, QStringLiteral("\\1***"));
    return masked;
}

void ZNFileLog::installMessageHandler(ZNFileLog &log)
{
    std::lock_guard lock(handlerMutex);
    // The earlier handler is saved only when no routing is active. On a switch to another log, the
    // call would return routeMessage itself, and fatal messages would then recurse.
    if (handlerTarget == nullptr)
        previousHandler = qInstallMessageHandler(routeMessage);
    handlerTarget = &log;
}

void ZNFileLog::removeMessageHandler()
{
    std::lock_guard lock(handlerMutex);
    if (handlerTarget == nullptr)
        return;
    qInstallMessageHandler(previousHandler);
    handlerTarget = nullptr;
}

// Read when a line is written, so the change also applies to lines already queued.
void ZNFileLog::setConsoleLog(bool on) { d->console = on; }
bool ZNFileLog::consoleLog() const { return d->console; }

QString ZNFileLog::logDirPath() const
{
    std::lock_guard lock(d->stateMutex);
    return d->dirPath;
}

QString ZNFileLog::logFilePath() const
{
    std::lock_guard lock(d->stateMutex);
    return d->filePath;
}

QStringList ZNFileLog::logFiles() const
{
    std::lock_guard lock(d->stateMutex);
    return d->logFiles;
}

QString ZNFileLog::latestLogs() const
{
    const QString path = logFilePath();
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // In a file of 20,000 bytes reading starts at 3,616, so the text may begin in the middle of a
    // line. Lines still queued are not in it.
    f.seek(qMax<qint64>(0, f.size() - 16384));
    return QString::fromUtf8(f.readAll());
}

void ZNFileLog::showLog() const
{
    std::fprintf(stderr, "%s\n", latestLogs().toUtf8().constData());
}
