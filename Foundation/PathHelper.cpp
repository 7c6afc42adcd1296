/*
 * Creates, tests, lists and removes files and folders. Where a path is put together from a base
 * and further parts, the cleaned result is compared with the base before any folder is made.
 * makeFolderInside() and storePath() then leave the creation to makeFolder(), which works from the
 * outermost missing folder inwards.
 */
#include "PathHelper.h"

#include "DataRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PathHelper {

namespace {

// Returns false in every case, so a caller can set the reason and fail in one statement.
bool failWith(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Uses Qt's file name encoding, which fileNames() reverses with decodeName().
fs::path toFs(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }

} // namespace

bool makeFolder(const QString &path, QString *error)
{
    if (path.isEmpty())
        return failWith(error, QStringLiteral("no folder given"));
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The missing folders, innermost last.
    QStringList missing;
    // With only "/a" present, "/a/b/c" gives "/a/b" and then "/a/b/c", the order mkdir needs.
    for (QString at = clean; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent, so the walk would not end without this.
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Another process may make the folder in the meantime, so EEXIST is no failure here. The
        // isDir() check below finds out whether a folder is really there.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return failWith(error, QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
    }
    if (!QFileInfo(clean).isDir())
        return failWith(error, QStringLiteral("not a folder: %1").arg(clean));
    return true;
}

QString makeFolderInside(const QString &base, const QString &relative, QString *error)
{
    if (base.isEmpty()) {
        failWith(error, QStringLiteral("no base folder"));
        return {};
    }
    const QString path = DataRoot::resolveInside(base, relative);
    if (path.isEmpty()) {
        failWith(error, QStringLiteral("refused a folder outside %1: %2").arg(base, relative));
        return {};
    }
    return makeFolder(path, error) ? path : QString();
}

bool createFile(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failWith(error, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    return true;
}

bool removeFileOrFolder(const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    std::error_code ec;
    // A path that does not exist is no error for remove_all, so it counts as removed.
    fs::remove_all(toFs(path), ec);
    if (ec)
        return failWith(error, QString::fromLocal8Bit(ec.message().c_str()));
    return true;
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    // Anything that exists and is not a folder counts. QFileInfo follows links, so a dangling link
    // does not.
    return !path.isEmpty() && info.exists() && !info.isDir();
}

bool isFolder(const QString &path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<QStringList> fileNames(const QString &folder, const QString &suffix)
{
    if (!isFolder(folder))
        return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(toFs(folder), ec);
    if (ec)
        return std::nullopt;
    QStringList names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, so an entry whose type cannot be read is still listed and does not
        // end the listing as failed.
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (suffix.isEmpty() || name.endsWith(suffix))
            names << name;
    }
    // A failed increment also moves the iterator to the end, so only `ec` tells a broken listing
    // from a complete one.
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

QString storePath(const QString &folder, const QString &relative, const QString &fileName, QString *error)
{
    const QString storeFolder = folder + relative;
    const QString path = storeFolder + fileName;
    // The parts are appended as text, so the check is on the result: "..", a missing
    // separator ("cache" + "x" is the sibling "cachex") or a second root all leave `folder`.
    const QString base = QDir::cleanPath(folder);
    const QString cleanFolder = QDir::cleanPath(storeFolder);
    // Both paths are tested because the file name can lead back inside: "/d" + "/.." + "/d/f"
    // cleans to "/d/f", but its folder part is "/" and is refused.
    if (folder.isEmpty() || !QDir::cleanPath(path).startsWith(base + QLatin1Char('/'))
        || !(cleanFolder == base || cleanFolder.startsWith(base + QLatin1Char('/')))) {
        failWith(error, QStringLiteral("refused a path outside %1: %2%3").arg(folder, relative, fileName));
        return {};
    }
    // A folder that cannot be made shows when the caller writes the file.
    if (!isFolder(storeFolder))
        makeFolder(storeFolder, error);
    return path;
}

} // namespace PathHelper
