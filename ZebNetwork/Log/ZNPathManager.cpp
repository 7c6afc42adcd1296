/*
 * Resolves the application's base folders and passes file and folder work to PathHelper, turning
 * its error texts into warnings. Callers see only false, an empty path or an absent list; the
 * reason goes to the lcZNFiles category. The file log uses these methods for its own folder, so a
 * warning raised here may be routed back into that log.
 */
#include "Log/ZNPathManager.h"

#include "DataRoot.h"
#include "PathHelper.h"
#include "Log/ZNLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

void reportFailure(const char *operation, int line, const QString &error)
{
    // Operation and line are those of the reporting method, and noquote keeps the error text free
    // of added quotes and escapes.
    qCWarning(lcZNFiles).noquote() << operation << line << error;
}

} // namespace

ZNPathManager &ZNPathManager::sharedManager()
{
    static ZNPathManager manager;
    return manager;
}

// The folders are looked up on each call rather than once: the data-root rule reads the
// environment, and tests move it between cases.
QString ZNPathManager::directory(Directory kind) const
{
    switch (kind) {
    case Directory::Home:
        return QDir::homePath();
    case Directory::Document:
        return DataRoot::dataRoot();
    case Directory::Library:
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    case Directory::Caches:
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    case Directory::Downloads:
        return DataRoot::downloadRoot();
    case Directory::Temporary:
        break;
    }
    // Serves Temporary and any value outside the enumeration.
    return QDir::cleanPath(QDir::tempPath());
}

QString ZNPathManager::directoryPath(int index) const
{
    // An index outside 0 to 3, negative ones included, gives the temporary folder.
    switch (index) {
    case 0: return homeDirectory();
    case 1: return documentDirectory();
    case 2: return libraryDirectory();
    case 3: return cacheDirectory();
    default: return tempDirectory();
    }
}

QString ZNPathManager::createFolderWithSuffix(const QString &suffix) const
{
    return createFolderWithSuffix(suffix, Directory::Document);
}

QString ZNPathManager::createFolderWithSuffix(const QString &suffix, Directory domain) const
{
    QString error;
    const QString path = PathHelper::makeFolderInside(directory(domain), suffix, &error);
    // An empty path is the failure signal here and is also what the caller receives.
    if (path.isEmpty())
        reportFailure(__func__, __LINE__, error);
    return path;
}

bool ZNPathManager::createFolderWithPath(const QString &path) const
{
    QString error;
    if (PathHelper::makeFolder(path, &error))
        return true;
    reportFailure(__func__, __LINE__, error);
    return false;
}

bool ZNPathManager::createFile(const QString &path) const
{
    QString error;
    if (PathHelper::createFile(path, &error))
        return true;
    reportFailure(__func__, __LINE__, error);
    return false;
}

bool ZNPathManager::removeFolderOrFile(const QString &path) const
{
    QString error;
    if (PathHelper::removeFileOrFolder(path, &error))
        return true;
    reportFailure(__func__, __LINE__, error);
    return false;
}

bool ZNPathManager::isFileExist(const QString &path) const
{
    return PathHelper::isFile(path);
}

bool ZNPathManager::isFolderExist(const QString &path) const
{
    return PathHelper::isFolder(path);
}

std::optional<QStringList> ZNPathManager::filesAtPath(const QString &folder, const QString &suffix) const
{
    const std::optional<QStringList> names = PathHelper::fileNames(folder, suffix);
    // A folder that does not exist gives no list and no warning; only an existing folder that
    // cannot be listed is reported.
    if (!names && isFolderExist(folder))
        reportFailure(__func__, __LINE__, QStringLiteral("cannot list %1").arg(folder));
    return names;
}

bool ZNPathManager::isFileExistWithSuffix(const QString &relative, Directory domain) const
{
    return isFileExist(directory(domain) + QLatin1Char('/') + relative);
}

bool ZNPathManager::isFolderExistWithSuffix(const QString &suffix, Directory domain) const
{
    // Unlike the file check above, no separator is added, so the suffix must bring its own: with
    // the base "/data", "/A" tests "/data/A" but "A" tests "/dataA".
    return isFolderExist(directory(domain) + suffix);
}

QString ZNPathManager::storePathWithRelativePath(const QString &relative, const QString &fileName) const
{
    QString error;
    const QString path = PathHelper::storePath(cacheDirectory(), relative, fileName, &error);
    // The error text decides whether to report, not the path, which is returned as PathHelper gave
    // it.
    if (!error.isEmpty())
        reportFailure(__func__, __LINE__, error);
    return path;
}
