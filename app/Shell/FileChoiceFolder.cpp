/*
 * Resolves the start folder of file dialogs from the user's standard locations, with the home
 * folder as fall-back.
 */
#include "Shell/FileChoiceFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString existingOrHome(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // The platform can name a folder that was never created; isDir also rejects a plain file
    // there.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

} // namespace

QString FileChoiceFolder::pictures() { return existingOrHome(QStandardPaths::PicturesLocation); }

QString FileChoiceFolder::documents() { return existingOrHome(QStandardPaths::DocumentsLocation); }
