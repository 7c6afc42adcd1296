#pragma once

#include <QByteArray>
#include <QList>

// Property-list files damaged in the ways that once took the whole program down, for tests
// of every reader of such files. Each is small; none is a usable file.
namespace DamagedPlists {

struct Sample {
    const char *name;
    QByteArray bytes;
};

// A binary list whose dictionary key holds a NUL character.
QByteArray binaryNulInKey();
// A binary list whose string holds a NUL character.
QByteArray binaryNulInString();
// An XML dictionary whose string value holds "&#0;".
QByteArray xmlNulInString();
// An XML dictionary whose key holds "&#0;".
QByteArray xmlNulInKey();
// `depth` arrays nested in one another, as XML.
QByteArray xmlNestedArrays(int depth);
// A binary list of `levels` arrays, each referencing the next one twice: read naively it
// unfolds into 2^levels nodes.
QByteArray binaryReferenceBomb(int levels = 32);

// All of the above (40,000 nested arrays, a 32-level bomb).
QList<Sample> all();

// Peak resident memory of this process so far, in bytes.
qint64 peakResidentBytes();

} // namespace DamagedPlists
