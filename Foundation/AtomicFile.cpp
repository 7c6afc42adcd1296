/*
 * Replaces a file through QSaveFile: the target's folder is made first, the temporary file is
 * opened and restricted to its owner, a producer fills it, and commit() puts it in place. write()
 * is the whole-buffer case and hands its bytes to writeWith(), so both share one path. A failure
 * at any step returns before the target is replaced.
 */
#include "AtomicFile.h"

#include "PathHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace AtomicFile {

bool write(const QString &path, const QByteArray &data, QString *error)
{
    return writeWith(
        path,
        [&data](QIODevice &device, QString *why) {
            // A short write fails as well, not only an error result of -1.
            if (device.write(data) == data.size())
                return true;
            if (why)
                *why = device.errorString();
            return false;
        },
        error);
}

bool writeWith(const QString &path, const std::function<bool(QIODevice &device, QString *error)> &produce,
               QString *error, const std::function<void()> &beforeCommit)
{
    const QFileInfo info(path);
    if (!PathHelper::makeFolder(info.absolutePath(), error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // State files are the user's alone (the user file holds the phone number).
    if (::fchmod(file.handle(), 0600) != 0) {
        if (error)
            *error = QStringLiteral("cannot restrict %1 to its owner").arg(path);
        file.cancelWriting();
        return false;
    }
    if (!produce(file, error)) {
        file.cancelWriting();
        return false;
    }
    if (beforeCommit)
        beforeCommit();
    // QSaveFile remembers earlier write errors and makes commit() fail on them, even if the
    // producer overlooked one.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace AtomicFile
