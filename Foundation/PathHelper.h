#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The file and folder operations underneath both libraries' path managers. Folders this
// helper creates are private to the user (0700): the data root holds the user's phone
// number and course material. Failures come back as the result (false, an empty path or
// no list) with the reason in `error` when asked for.
namespace PathHelper {

// Creates `path` and every missing folder above it, each new one 0700; true when `path`
// is a folder afterwards.
bool makeFolder(const QString &path, QString *error = nullptr);

// `relative` joined under `base` and created (see makeFolder); empty when it would lead
// outside `base` or cannot be created.
QString makeFolderInside(const QString &base, const QString &relative, QString *error = nullptr);

// An empty file at `path` (0600), replacing an existing one.
bool createFile(const QString &path, QString *error = nullptr);

// Removes a file, or a folder with everything in it (a link is removed, never followed);
// true when removed or already absent.
bool removeFileOrFolder(const QString &path, QString *error = nullptr);

bool isFile(const QString &path);
bool isFolder(const QString &path);

// Names of the files (not folders) directly in `folder` that end with `suffix` (all when
// empty), sorted; none when the folder is missing or cannot be listed.
std::optional<QStringList> fileNames(const QString &folder, const QString &suffix = QString());

// `folder` + `relative` + `fileName`, appended as text, with `folder` + `relative` created
// when missing; empty when the result would not lie inside `folder`.
QString storePath(const QString &folder, const QString &relative, const QString &fileName, QString *error = nullptr);

} // namespace PathHelper
