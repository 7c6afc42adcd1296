#pragma once

#include <QFont>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <optional>

// Small stateless helpers that screens and services of the application share.

// The value of a text of hexadecimal digits ("ff", "0A"); the empty text gives 0. A text
// holding any other character, or too long for a signed 64-bit value, gives no value:
// colours come from files and the service, and "#GGGGGG" must not pass as a colour.
std::optional<qint64> hexStringToInt(const QString &text);

// Dotted version texts compared part by part ("1.10" is newer than "1.9"). A part counts as
// its integer value when it is an optional sign and digits that fit 64 bits, otherwise as 0;
// missing parts count as 0, so "1.1" and "1.1.0" are the same version.
bool isVersionNewerThan(const QString &a, const QString &b);
bool isVersionOlderThan(const QString &a, const QString &b);

// The size of `text` drawn with `font`, wrapped between any two characters to fit
// maxSize's width, measured from the first line's top; fractional, not rounded. Lines that
// would start below maxSize's height are not counted (the first line always is).
QSizeF textBoundingSize(const QFont &font, const QString &text, const QSizeF &maxSize);

// Bytes of a file, or of everything below a folder at every depth (the entries of
// sub-folders counted as the file system reports them; links not followed). 0 for a path
// where nothing exists; an entry that cannot be read is reported on standard output and
// skipped.
quint64 folderSize(const QString &path);

// The same outline element by element (moves, lines, cubic curves); paths of the drawing
// layer and of the window system are the same type here, so this is a plain copy kept for
// the screens that convert one into the other.
QPainterPath cgPath(const QPainterPath &bezierPath);
