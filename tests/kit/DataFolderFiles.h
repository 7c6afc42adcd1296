#pragma once

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QString>

// What a test sees of the files in the data folder, to check that a download leaves nothing
// of itself behind: neither a file under a name nor one still open without a name.
namespace DataFolderFiles {

// The files process `pid` holds open inside the data folder, by the path /proc shows for each
// (a file that has no name until it is complete shows as "<folder>/#N (deleted)"), with their
// sizes.
inline QMap<QString, qint64> openBy(qint64 pid)
{
    const QString data = QDir(TestEnv::dataDir()).canonicalPath();
    QMap<QString, qint64> found;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(data + QLatin1Char('/')))
            found.insert(target, QFileInfo(fd.filePath()).size());
    }
    return found;
}

// Everything directly in the data folder, and every file this process holds open inside it
// (as "open: <path>"), with their sizes.
inline QMap<QString, qint64> withOwnOpenFiles()
{
    QMap<QString, qint64> found;
    const QDir data(TestEnv::dataDir());
    for (const QFileInfo &entry : data.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        found.insert(entry.fileName(), entry.size());
    const QMap<QString, qint64> open = openBy(QCoreApplication::applicationPid());
    for (auto file = open.cbegin(); file != open.cend(); ++file)
        found.insert(QStringLiteral("open: ") + file.key(), file.value());
    return found;
}

// The installers ("install_...") anywhere in the data folder, by name, with their sizes.
inline QMap<QString, qint64> namedInstallers()
{
    QMap<QString, qint64> found;
    QDirIterator it(TestEnv::dataDir(), {QStringLiteral("install_*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        found.insert(it.fileName(), it.fileInfo().size());
    }
    return found;
}

} // namespace DataFolderFiles
