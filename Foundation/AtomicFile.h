#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

// Writes state files so that a reader sees either the old or the new content, never a
// mix: the bytes go to a temporary file in the same folder, which then replaces the target.
// A failed write leaves the old file intact and says why.
namespace AtomicFile {

bool write(const QString &path, const QByteArray &data, QString *error = nullptr);

// Writes the bytes that `produce` puts into the device, with the same guarantee. For content
// too large to hold twice in memory: it goes to the file as it is made. `produce` returns
// false (and may set `error`) to give up, leaving the old file. `beforeCommit`, when given,
// runs after the content is complete and before it replaces the old file (to put several
// files in place in a fixed order while they are made at the same time).
bool writeWith(const QString &path, const std::function<bool(QIODevice &device, QString *error)> &produce,
               QString *error = nullptr, const std::function<void()> &beforeCommit = {});

} // namespace AtomicFile
