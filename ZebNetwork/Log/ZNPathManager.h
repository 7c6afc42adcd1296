#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The shared helper for the standard folders and for creating, testing, listing and
// removing files and folders (new folders 0700, new files 0600). The "Documents" folder is the application's data root
// (ORVALIS_DATA_DIR when set); downloads follow ORVALIS_DOWNLOAD_DIR. Failures are
// reported through the result (an empty path, false or no list) and a line on the console;
// nothing throws.
class ZNPathManager
{
public:
    enum class Directory { Home, Document, Library, Caches, Downloads, Temporary };

    static ZNPathManager &sharedManager();

    // Creates `suffix` (a relative path) with every missing folder under the Documents
    // folder, or under `domain`, and returns its full path; an existing folder counts as
    // success. A null string when it cannot be made or when `suffix` would leave the folder.
    QString createFolderWithSuffix(const QString &suffix) const;
    QString createFolderWithSuffix(const QString &suffix, Directory domain) const;
    // Creates the folder with intermediates; true when it exists afterwards.
    bool createFolderWithPath(const QString &path) const;
    // Creates an empty file, replacing an existing one.
    bool createFile(const QString &path) const;
    // Removes a file, or a folder with its content; true when removed or already absent.
    bool removeFolderOrFile(const QString &path) const;
    // A file (not a folder) exists at `path`.
    bool isFileExist(const QString &path) const;
    bool isFolderExist(const QString &path) const;

    // Names (not paths) of the files directly in `folder` whose names end with `suffix`
    // (every file when `suffix` is empty), sorted as text, ascending. No list when the
    // folder is missing or cannot be read.
    std::optional<QStringList> filesAtPath(const QString &folder, const QString &suffix = QString()) const;

    // A file at the folder of `domain` joined with `relative` as a path component.
    bool isFileExistWithSuffix(const QString &relative, Directory domain = Directory::Document) const;
    // A folder at the folder of `domain` followed directly by `suffix` (which carries its
    // own leading separator).
    bool isFolderExistWithSuffix(const QString &suffix, Directory domain = Directory::Document) const;
    // Caches folder + `relative` (that folder created when missing) + `fileName`, each
    // appended as text; an empty string when the result would lie outside the caches folder.
    QString storePathWithRelativePath(const QString &relative, const QString &fileName) const;
    // 0 home, 1 Documents, 2 Library, 3 Caches, any other value the temporary folder.
    QString directoryPath(int index) const;

    QString directory(Directory kind) const;
    QString homeDirectory() const { return directory(Directory::Home); }
    QString documentDirectory() const { return directory(Directory::Document); }
    QString libraryDirectory() const { return directory(Directory::Library); }
    QString cacheDirectory() const { return directory(Directory::Caches); }
    QString tempDirectory() const { return directory(Directory::Temporary); }
};
