#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property-list files as Qt values: dictionaries are QVariantMap, arrays QVariantList,
// strings QString, integers qlonglong, reals double, booleans bool, data QByteArray and
// dates QDateTime (whole seconds: the XML form has no fractions). Files are written as XML
// property lists, atomically.
namespace PlistCodec {

QByteArray toXml(const QVariant &value);

// Parses an XML property list; nullopt with `error` set when the bytes are not one, are a
// binary property list, nest arrays or dictionaries deeper than a few hundred levels, or
// hold a NUL character in a string or key (such a file is unreadable as a whole).
std::optional<QVariant> fromData(const QByteArray &data, QString *error = nullptr);

// Reads a file; nullopt when it is missing or cannot be parsed (with `error` set).
std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);

// Writes `value` as an XML property list atomically; false (old file kept) on failure.
bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);

} // namespace PlistCodec
