#include "ZNFileLog.h"

#include "DataRoot.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <mutex>

struct ZNFileLog::Private {
    QString dirPath;
    QString filePath;
    Clock clock;
    QThreadPool queue;
    std::mutex fileMutex;
    std::unique_ptr<QFile> file;
    std::atomic_bool console{false};
    std::atomic_bool closed{false};
};

ZNFileLog &ZNFileLog::standard()
{
    static ZNFileLog log(DataRoot::dataRoot() + QStringLiteral("/ZebLog/ZebCourse"));
    return log;
}

ZNFileLog::ZNFileLog(const QString &dirPath, Clock clock) : d(std::make_unique<Private>())
{
    d->dirPath = dirPath;
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    d->queue.setMaxThreadCount(1);
    d->queue.setExpiryTimeout(-1);
    if (!QDir().mkpath(dirPath))
        return;
    d->filePath = dirPath + QLatin1Char('/') + d->clock().toString(QStringLiteral("yyyyMMddHHmmss"))
                  + QStringLiteral("_0.log");
    d->file = std::make_unique<QFile>(d->filePath);
    if (!d->file->open(QIODevice::WriteOnly | QIODevice::Append))
        d->file.reset();
}

ZNFileLog::~ZNFileLog()
{
    d->queue.waitForDone();
}

void ZNFileLog::logString(const QString &text)
{
    if (d->closed)
        return;
    Private *p = d.get();
    p->queue.start([p, text] {
        if (p->console)
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        const QString line = p->clock().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz"))
                             + QStringLiteral(" - ") + text + QLatin1Char('\n');
        std::lock_guard lock(p->fileMutex);
        if (p->file)
            p->file->write(line.toUtf8());
    });
}

void ZNFileLog::logLine(const char *function, int line, const QString &text)
{
    logString(QStringLiteral("%1 %2 - %3").arg(QLatin1String(function)).arg(line).arg(text));
}

void ZNFileLog::saveLog()
{
    d->closed = true;
    d->queue.waitForDone();
    std::lock_guard lock(d->fileMutex);
    if (d->file) {
        d->file->flush();
        d->file->close();
        d->file.reset();
    }
}

void ZNFileLog::synchronizeFile()
{
    d->queue.waitForDone();
    std::lock_guard lock(d->fileMutex);
    if (d->file)
        d->file->flush();
}

void ZNFileLog::setConsoleLog(bool on) { d->console = on; }
bool ZNFileLog::consoleLog() const { return d->console; }
QString ZNFileLog::logDirPath() const { return d->dirPath; }
QString ZNFileLog::logFilePath() const { return d->filePath; }
QStringList ZNFileLog::logFiles() const
{
    return QDir(d->dirPath).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

QString ZNFileLog::latestLogs() const
{
    QFile f(d->filePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = f.size();
    f.seek(qMax<qint64>(0, size - 16384));
    return QString::fromUtf8(f.readAll());
}

void ZNFileLog::showLog() const
{
    std::fprintf(stderr, "%s\n", latestLogs().toUtf8().constData());
}
