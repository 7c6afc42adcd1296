#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folder kinds, numbered as directoryPath() takes them.
enum class ZWBDirectory : int {
    Document = 0, // the application's data root
    Library = 1,
    Caches = 2,
    Temporary = 3,
};

// The whiteboard library's own helper for standard folders and file operations. Failures
// show only in the results (none or false); nothing is printed.
class ZWBPathManager
{
public:
    static ZWBPathManager &sharedManager();

    // Inserted between a standard folder and a suffix by createFolderWithSuffix; empty at
    // creation.
    QString rootFolder() const;
    void setRootFolder(const QString &folder);

    // Creates <folder of the kind>[/rootFolder][/suffix] with its parents and returns it;
    // none on failure or when the suffix would lead outside the folder.
    std::optional<QString> createFolderWithSuffix(const QString &suffix) const;
    std::optional<QString> createFolderWithSuffix(const QString &suffix, ZWBDirectory domain) const;
    bool createFolderWithPath(const QString &path) const;
    // An empty file at `path`, replacing an existing one.
    bool createFile(const QString &path) const;
    // True when the file or folder was removed or did not exist.
    bool removeFolderOrFile(const QString &path) const;
    bool isFileExist(const QString &path) const;
    bool isFolderExist(const QString &path) const;
    // Names of the files (not folders) directly in `folder` ending with `suffix` (all when
    // it is none), sorted; none when the folder cannot be listed.
    std::optional<QStringList> filesAtPath(const QString &folder, const std::optional<QString> &suffix) const;
    std::optional<QStringList> filesAtPath(const QString &folder) const;
    bool isFileExistWithSuffix(const QString &relativePath) const;
    bool isFileExistWithSuffix(const QString &relativePath, ZWBDirectory domain) const;
    // The folder kind followed directly by `suffix` (which carries its own separator).
    bool isFolderExistWithSuffix(const QString &suffix) const;
    bool isFolderExistWithSuffix(const QString &suffix, ZWBDirectory domain) const;
    // The caches folder followed directly by `relativePath` (created when missing) and
    // then directly by `fileName`; an empty string when the result would lie outside the
    // caches folder.
    QString storePathWithRelativePath(const QString &relativePath, const QString &fileName) const;
    // 0 Documents, 1 Library, 2 Caches, anything else the temporary folder.
    QString directoryPath(int index) const;

    // Read on every call, so the data root follows ORVALIS_DATA_DIR.
    QString documentDirectory() const;
    QString libraryDirectory() const;
    QString cacheDirectory() const;
    QString tempDirectory() const;

private:
    ZWBPathManager() = default;
    QString folderOf(ZWBDirectory domain) const;

    QString m_rootFolder;
};
