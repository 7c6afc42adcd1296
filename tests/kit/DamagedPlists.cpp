/*
 * Builds small property lists, binary and XML, that strain a reader through NUL characters, deep
 * nesting or shared references. The samples are made in memory, from encoded objects or an XML
 * body, and gathered into one named list. A separate function reads the process's peak memory, so
 * a caller can measure what reading them costs.
 */
#include "DamagedPlists.h"

#include <sys/resource.h>

namespace DamagedPlists {

namespace {

// Highest byte first: 0x0123 in two bytes gives 01 23. Bits above the given size are dropped.
void appendBigEndian(QByteArray &out, quint64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A binary property list from already encoded objects (object 0 is the top), with one-byte
// object references and two-byte offsets.
QByteArray binaryList(const QList<QByteArray> &objects)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = quint64(out.size());
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, 2);
    // The closing block is 32 bytes: 6 + 1 + 1 + 8 + 8 + 8.
    out.append(QByteArray(6, '\0'));
    out.append(char(2)); // offset size
    out.append(char(1)); // object reference size
    appendBigEndian(out, quint64(objects.size()), 8);
    appendBigEndian(out, 0, 8); // top object
    appendBigEndian(out, tableOffset, 8);
    return out;
}

QByteArray asciiString(const QByteArray &text)
{
    // The length sits in the low four bits: "name" gives 0x54. It must stay below 15, which marks
    // a separate length.
    return char(0x50 | text.size()) + text; // short strings only
}

QByteArray xmlDocument(const QByteArray &body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n")
        + body + "\n</plist>\n";
}

} // namespace

QByteArray binaryNulInKey()
{
    // {"na\0me": "x"}: a dictionary of one pair, then its key and value.
    return binaryList({QByteArray("\xd1\x01\x02", 3), asciiString(QByteArray("na\0me", 5)), asciiString("x")});
}

QByteArray binaryNulInString()
{
    // The explicit lengths keep the bytes after the NUL.
    return binaryList({QByteArray("\xd1\x01\x02", 3), asciiString("name"), asciiString(QByteArray("x\0y", 3))});
}

QByteArray xmlNulInString() { return xmlDocument("<dict><key>name</key><string>a&#0;b</string></dict>"); }

QByteArray xmlNulInKey() { return xmlDocument("<dict><key>na&#0;me</key><string>x</string></dict>"); }

// A depth of 40000 makes about 600 KB of tags.
QByteArray xmlNestedArrays(int depth)
{
    return xmlDocument(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// Each array points twice to the next object, so 32 levels take 204 bytes but expand to 2^32
// strings. References are one byte, so at most 255 levels fit.
QByteArray binaryReferenceBomb(int levels)
{
    QList<QByteArray> objects;
    for (int i = 0; i < levels; ++i)
        objects.append(QByteArray(1, char(0xa2)) + char(i + 1) + char(i + 1)); // [next, next]
    objects.append(asciiString("x"));
    return binaryList(objects);
}

QList<Sample> all()
{
    return {
        {"binary, NUL in a key", binaryNulInKey()},
        {"binary, NUL in a string", binaryNulInString()},
        {"XML, &#0; in a string", xmlNulInString()},
        {"XML, &#0; in a key", xmlNulInKey()},
        {"XML, 40000 nested arrays", xmlNestedArrays(40000)},
        {"binary, 32-level reference bomb", binaryReferenceBomb(32)},
    };
}

// Linux reports this in KiB. It is a high-water mark and does not fall when memory is freed.
qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace DamagedPlists
