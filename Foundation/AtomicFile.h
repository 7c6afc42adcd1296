#pragma once

#include <QByteArray>
#include <QString>

// Writes state files so that a reader sees either the old or the new content, never a
// mix: the bytes go to a temporary file in the same folder, which then replaces the target.
// A failed write leaves the old file intact and says why.
namespace AtomicFile {

bool write(const QString &path, const QByteArray &data, QString *error = nullptr);

} // namespace AtomicFile
