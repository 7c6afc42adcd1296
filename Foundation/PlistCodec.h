#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Property-list files as Qt values: dictionaries are QVariantMap, arrays QVariantList,
// strings QString, integers qlonglong (qulonglong above 2^63 - 1), reals double, booleans
// bool, data QByteArray and dates QDateTime (whole seconds: the XML form has no fractions).
// Files are written as XML property lists, atomically. A key or string holding U+0000
// cannot be written as it is (XML has no way to carry it): the writer's caller chooses
// whether such a value is refused whole or written with the character replaced; it is never
// cut.
namespace PlistCodec {

// What a writer does with U+0000 in a key or string.
enum class Nul {
    // The write fails and the old file is kept. For files whose keys must stay exact
    // (settings, records): cut or replaced, a key could overwrite another.
    Refuse,
    // Each U+0000 is written as U+FFFD and counted. For files where one odd value must not
    // cost every other value of the file.
    Replace,
};

// The XML property list of `value`; empty, with `error` set, when a key or string of it
// holds U+0000 and `nul` is Refuse. With Replace, `replaced` (when given) is set to the
// number of characters replaced.
QByteArray toXml(const QVariant &value, QString *error = nullptr, Nul nul = Nul::Refuse,
                 qsizetype *replaced = nullptr);

// Parses an XML property list; nullopt with `error` set when the bytes are not one, are a
// binary property list, nest arrays or dictionaries deeper than a few hundred levels, or
// hold a NUL character in a string or key (such a file is unreadable as a whole).
std::optional<QVariant> fromData(const QByteArray &data, QString *error = nullptr);

// Reads a file; nullopt when it is missing or cannot be parsed (with `error` set).
std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);

// Writes `value` as an XML property list atomically; false (old file kept) on failure,
// also when a key or string holds U+0000 and `nul` is Refuse. `replaced` as for toXml().
bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr, Nul nul = Nul::Refuse,
               qsizetype *replaced = nullptr);

// Writes an XML property list whose root is an array of `count` elements, atomically, with
// the same bytes as writeFile() of the whole list. Element i is asked for only when it is
// written and the text goes to the file as it is made, so a long list never exists whole in
// memory a second time. An element with U+0000 in a key or string fails the write (old file
// kept) when `nul` is Refuse. `beforeCommit` as for AtomicFile::writeWith; `replaced` as for
// toXml().
bool writeArrayFile(const QString &path, qsizetype count, const std::function<QVariant(qsizetype)> &element,
                    QString *error = nullptr, const std::function<void()> &beforeCommit = {},
                    Nul nul = Nul::Refuse, qsizetype *replaced = nullptr);

} // namespace PlistCodec
