#include "ZNPathManager.h"

#include "DataRoot.h"
#include "ZNLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void reportFailure(const char *operation, int line, const QString &error)
{
    qCWarning(lcZNFiles).noquote() << operation << line << error;
}

fs::path toFs(const QString &path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString errorText(const std::error_code &ec) { return QString::fromLocal8Bit(ec.message().c_str()); }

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
    return QDir::cleanPath(QDir::tempPath());
}

QString ZNPathManager::directoryPath(int index) const
{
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
    const QString base = directory(domain);
    if (base.isEmpty())
        return {};
    const QString path = DataRoot::resolveInside(base, suffix);
    if (path.isEmpty()) {
        reportFailure(__func__, __LINE__, QStringLiteral("refused a folder outside %1: %2").arg(base, suffix));
        return {};
    }
    return createFolderWithPath(path) ? path : QString();
}

bool ZNPathManager::createFolderWithPath(const QString &path) const
{
    std::error_code ec;
    fs::create_directories(toFs(path), ec);
    if (ec || !QFileInfo(path).isDir()) {
        reportFailure(__func__, __LINE__, ec ? errorText(ec) : QStringLiteral("not a folder: %1").arg(path));
        return false;
    }
    return true;
}

bool ZNPathManager::createFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportFailure(__func__, __LINE__, file.errorString());
        return false;
    }
    return true;
}

bool ZNPathManager::removeFolderOrFile(const QString &path) const
{
    if (path.isEmpty())
        return true;
    std::error_code ec;
    fs::remove_all(toFs(path), ec);
    if (ec) {
        reportFailure(__func__, __LINE__, errorText(ec));
        return false;
    }
    return true;
}

bool ZNPathManager::isFileExist(const QString &path) const
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

bool ZNPathManager::isFolderExist(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

std::optional<QStringList> ZNPathManager::filesAtPath(const QString &folder, const QString &suffix) const
{
    if (!isFolderExist(folder))
        return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(toFs(folder), ec);
    if (ec) {
        reportFailure(__func__, __LINE__, errorText(ec));
        return std::nullopt;
    }
    QStringList names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (suffix.isEmpty() || name.endsWith(suffix))
            names << name;
    }
    if (ec) {
        reportFailure(__func__, __LINE__, errorText(ec));
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ZNPathManager::isFileExistWithSuffix(const QString &relative, Directory domain) const
{
    return isFileExist(directory(domain) + QLatin1Char('/') + relative);
}

bool ZNPathManager::isFolderExistWithSuffix(const QString &suffix, Directory domain) const
{
    return isFolderExist(directory(domain) + suffix);
}

QString ZNPathManager::storePathWithRelativePath(const QString &relative, const QString &fileName) const
{
    const QString folder = cacheDirectory() + relative;
    if (!isFolderExist(folder) && !QDir().mkdir(folder))
        reportFailure(__func__, __LINE__, QStringLiteral("cannot create %1").arg(folder));
    return folder + fileName;
}
