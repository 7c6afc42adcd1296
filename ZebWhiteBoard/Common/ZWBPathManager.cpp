/*
 * Maps folder kinds to base directories and passes file operations on to PathHelper. A kind goes
 * through folderOf() and directoryPath() to one of the four directory getters, which look the
 * location up again on each call; only the root folder is stored. Overloads without a kind use
 * Document. The root folder is shared state behind one mutex, and it shapes the paths that
 * createFolderWithSuffix() builds but not the existence checks, which start from the bare base
 * directory.
 */
#include "Common/ZWBPathManager.h"

#include "DataRoot.h"
#include "PathHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include <mutex>

namespace {

std::mutex &rootMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

ZWBPathManager &ZWBPathManager::sharedManager()
{
    static ZWBPathManager instance;
    return instance;
}

QString ZWBPathManager::rootFolder() const
{
    // The lock spans the copy into the return value, so a concurrent setRootFolder() cannot
    // replace the string during the read.
    std::lock_guard lock(rootMutex());
    return m_rootFolder;
}

void ZWBPathManager::setRootFolder(const QString &folder)
{
    std::lock_guard lock(rootMutex());
    m_rootFolder = folder;
}

QString ZWBPathManager::documentDirectory() const { return DataRoot::dataRoot(); }

QString ZWBPathManager::libraryDirectory() const
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString ZWBPathManager::cacheDirectory() const
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString ZWBPathManager::tempDirectory() const { return QDir::cleanPath(QDir::tempPath()); }

QString ZWBPathManager::folderOf(ZWBDirectory domain) const { return directoryPath(int(domain)); }

QString ZWBPathManager::directoryPath(int index) const
{
    switch (index) {
    case 0:
        return documentDirectory();
    case 1:
        return libraryDirectory();
    case 2:
        return cacheDirectory();
    default:
        return tempDirectory();
    }
}

std::optional<QString> ZWBPathManager::createFolderWithSuffix(const QString &suffix) const
{
    return createFolderWithSuffix(suffix, ZWBDirectory::Document);
}

// Joins root folder and suffix into one relative path, leaving out whichever is empty: root
// "boards" and suffix "a/b" give "boards/a/b". The base stays a separate argument, so PathHelper
// can tell where the allowed folder ends.
std::optional<QString> ZWBPathManager::createFolderWithSuffix(const QString &suffix, ZWBDirectory domain) const
{
    const QString base = folderOf(domain);
    // QStandardPaths answers an empty string when it finds no location, and cleanPath() keeps it
    // empty, so the call stops before building on an empty base.
    if (base.isEmpty())
        return std::nullopt;
    QString relative;
    const QString root = rootFolder();
    if (!root.isEmpty())
        relative = root;
    if (!suffix.isEmpty())
        relative = relative.isEmpty() ? suffix : relative + QLatin1Char('/') + suffix;
    const QString path = PathHelper::makeFolderInside(base, relative);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool ZWBPathManager::createFolderWithPath(const QString &path) const
{
    return PathHelper::makeFolder(path);
}

bool ZWBPathManager::createFile(const QString &path) const
{
    return PathHelper::createFile(path);
}

bool ZWBPathManager::removeFolderOrFile(const QString &path) const
{
    return PathHelper::removeFileOrFolder(path);
}

bool ZWBPathManager::isFileExist(const QString &path) const
{
    return PathHelper::isFile(path);
}

bool ZWBPathManager::isFolderExist(const QString &path) const { return PathHelper::isFolder(path); }

std::optional<QStringList> ZWBPathManager::filesAtPath(const QString &folder, const std::optional<QString> &suffix) const
{
    // No suffix and an empty suffix reach PathHelper as the same empty string.
    return PathHelper::fileNames(folder, suffix.value_or(QString()));
}

std::optional<QStringList> ZWBPathManager::filesAtPath(const QString &folder) const
{
    return filesAtPath(folder, std::nullopt);
}

bool ZWBPathManager::isFileExistWithSuffix(const QString &relativePath) const
{
    return isFileExistWithSuffix(relativePath, ZWBDirectory::Document);
}

// Adds the "/" itself, unlike the folder check below: "a.png" is looked up as <base>/a.png.
bool ZWBPathManager::isFileExistWithSuffix(const QString &relativePath, ZWBDirectory domain) const
{
    return isFileExist(folderOf(domain) + QLatin1Char('/') + relativePath);
}

bool ZWBPathManager::isFolderExistWithSuffix(const QString &suffix) const
{
    return isFolderExistWithSuffix(suffix, ZWBDirectory::Document);
}

bool ZWBPathManager::isFolderExistWithSuffix(const QString &suffix, ZWBDirectory domain) const
{
    // No separator is inserted, so "/img" tests <base>/img, while "img" would test a sibling whose
    // name starts with that of the base.
    return isFolderExist(folderOf(domain) + suffix);
}

QString ZWBPathManager::storePathWithRelativePath(const QString &relativePath, const QString &fileName) const
{
    return PathHelper::storePath(cacheDirectory(), relativePath, fileName);
}
