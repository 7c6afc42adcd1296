#pragma once

#include <QString>

// Where the application keeps its state. ORVALIS_DATA_DIR overrides the standard
// application-data folder (tests always set it); ORVALIS_DOWNLOAD_DIR overrides the
// user's download folder.
namespace DataRoot {

QString dataRoot();
QString downloadRoot();

// True when `name` is usable as a single path component: not empty, not "." or "..",
// no '/', '\\' or control characters.
bool isSafeComponent(const QString &name);

// A path component that must be a decimal integer (ids): parsed and re-formatted, so
// "007" becomes "7"; an empty string when `value` is not a plain non-negative integer.
QString decimalComponent(const QString &value);

// Joins `relative` under `base` and returns the cleaned absolute path, or an empty string
// when the result would leave `base`.
QString resolveInside(const QString &base, const QString &relative);

} // namespace DataRoot
