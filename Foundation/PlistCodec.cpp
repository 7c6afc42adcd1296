#include "PlistCodec.h"

#include "AtomicFile.h"

#include <QDateTime>
#include <QIODevice>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace PlistCodec {

namespace {

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Property lists count dates from 2001-01-01 00:00:00 UTC.
constexpr qint64 kAppleEpochOffset = 978307200;

// Far deeper than any file the application writes (a course or a page is a few levels).
constexpr int kMaxDepth = 256;

// An integer node for an unsigned value. libplist keeps one 64-bit pattern for every
// integer and prints it signed unless the node was parsed from digits above 2^63 - 1, which
// is the only way to make such a node: so values above that are made by parsing them.
plist_t unsignedNode(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    const std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
    return node ? node : plist_new_uint(value);
}

// The value of an integer node: a signed integer, or, for digits above 2^63 - 1, an
// unsigned one. Both share their bit pattern, so a value with the top bit set is told
// apart by the way libplist prints it.
QVariant integerOf(plist_t node)
{
    uint64_t u = 0;
    plist_get_uint_val(node, &u);
    if (u <= uint64_t(std::numeric_limits<qint64>::max()))
        return QVariant(static_cast<qlonglong>(u));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const bool negative = xml && std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    if (xml)
        plist_to_xml_free(xml);
    return negative ? QVariant(static_cast<qlonglong>(u)) : QVariant(static_cast<qulonglong>(u));
}

// Where `v` holds U+0000 in a key or a string, as "key" or "string"; none when it does not.
// An XML property list cannot carry that character (XML has no way to write it, and libplist
// ends its strings at it): cut, a key would overwrite another key of its dictionary.
const char *nulCharacterIn(const QVariant &v)
{
    const auto holdsNul = [](const QString &s) { return s.contains(QChar(u'\0')); };
    const auto inDictionary = [&](const auto &dict) -> const char * {
        for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
            if (!it.value().isValid())
                continue;
            if (holdsNul(it.key()))
                return "key";
            if (const char *where = nulCharacterIn(it.value()))
                return where;
        }
        return nullptr;
    };
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        return inDictionary(v.toMap());
    case QMetaType::QVariantHash:
        return inDictionary(v.toHash());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &item : v.toList()) {
            if (const char *where = item.isValid() ? nulCharacterIn(item) : nullptr)
                return where;
        }
        return nullptr;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QByteArray: // data: any bytes
    case QMetaType::QDateTime:
        return nullptr;
    default:
        return holdsNul(v.toString()) ? "string" : nullptr;
    }
}

QString nulError(const char *where)
{
    return QStringLiteral("a %1 holds the character U+0000, which a property list cannot hold").arg(QLatin1String(where));
}

// The UTF-8 text of a key or string, each U+0000 in it written as U+FFFD and counted in
// `replaced`. U+0000 is the only character whose UTF-8 form holds a zero byte.
QByteArray utf8Replacing(const QString &s, qsizetype &replaced)
{
    QByteArray utf8 = s.toUtf8();
    if (const qsizetype nuls = utf8.count('\0')) {
        replaced += nuls;
        utf8.replace('\0', QByteArrayView("\xEF\xBF\xBD"));
    }
    return utf8;
}

// A node for `v`; keys and strings go through utf8Replacing().
plist_t toNode(const QVariant &v, qsizetype &replaced)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.value().isValid())
                continue;
            plist_dict_set_item(dict, utf8Replacing(it.key(), replaced).constData(), toNode(it.value(), replaced));
        }
        return dict;
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return toNode(map, replaced);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : v.toList()) {
            if (item.isValid())
                plist_array_append_item(array, toNode(item, replaced));
        }
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Stored as the two's complement bit pattern; the XML form prints it signed.
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return unsignedNode(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kAppleEpochOffset * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const qint64 usec = (ms - sec * 1000) * 1000;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    default:
        return plist_new_string(utf8Replacing(v.toString(), replaced).constData());
    }
}

// Checks an XML property list before libplist parses it. libplist aborts the program when a
// dictionary key holds a NUL character (its key readers assert), and deeply nested arrays
// would exhaust the stack; so a document with a NUL byte, a character reference to NUL (or
// to no character at all) or nesting deeper than kMaxDepth is refused here as unreadable.
bool checkXml(const QByteArray &data, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const char *p = data.constData();
    const qsizetype n = data.size();
    if (std::memchr(p, 0, size_t(n)))
        return fail(QStringLiteral("property list holds a NUL character"));

    const auto startsAt = [p, n](qsizetype i, std::string_view what) {
        return n - i >= qsizetype(what.size()) && std::memcmp(p + i, what.data(), what.size()) == 0;
    };
    const auto find = [&data](qsizetype from, const char *what) { return data.indexOf(what, from); };

    // Character references anywhere in the text, markup sections included.
    for (qsizetype i = find(0, "&#"); i >= 0; i = find(i + 2, "&#")) {
        qsizetype j = i + 2;
        const bool hex = j < n && (p[j] == 'x' || p[j] == 'X');
        if (hex)
            ++j;
        quint32 value = 0;
        qsizetype digits = 0;
        for (; j < n && p[j] != ';'; ++j, ++digits) {
            const char c = p[j];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0 || digits > 8)
                return fail(QStringLiteral("property list holds a malformed character reference"));
            value = value * (hex ? 16 : 10) + quint32(d);
        }
        if (j >= n || digits == 0 || value == 0 || value > 0x10FFFF)
            return fail(QStringLiteral("property list holds a character reference to NUL or to no character"));
    }

    // Nesting of arrays and dictionaries, skipping comments, CDATA sections, processing
    // instructions and the document type as the parser does.
    int depth = 0;
    for (qsizetype i = find(0, "<"); i >= 0 && i < n; i = find(i + 1, "<")) {
        qsizetype end = -1;
        if (startsAt(i, "<!--"))
            end = find(i + 4, "-->");
        else if (startsAt(i, "<![CDATA["))
            end = find(i + 9, "]]>");
        else if (startsAt(i, "<?"))
            end = find(i + 2, "?>");
        else if (startsAt(i, "<!"))
            end = find(i + 2, ">");
        if (end >= 0) {
            i = end;
            continue;
        }
        if (startsAt(i, "<!") || startsAt(i, "<?"))
            break; // an unterminated section: the parser refuses the document
        const bool closing = i + 1 < n && p[i + 1] == '/';
        qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && ((p[nameEnd] >= 'a' && p[nameEnd] <= 'z') || (p[nameEnd] >= 'A' && p[nameEnd] <= 'Z')))
            ++nameEnd;
        const qsizetype close = find(nameEnd, ">");
        if (close < 0)
            break;
        const std::string_view name(p + nameStart, size_t(nameEnd - nameStart));
        if (name == "array" || name == "dict") {
            if (closing)
                --depth;
            else if (p[close - 1] != '/' && ++depth > kMaxDepth)
                return fail(QStringLiteral("property list is nested deeper than %1 levels").arg(kMaxDepth));
        }
        i = close;
    }
    return true;
}

// The value of `node`, or none with `error` set when a string holds a NUL character or the
// nesting is deeper than kMaxDepth. Strings are read by pointer and length: libplist's own
// string readers abort on an embedded NUL.
std::optional<QVariant> fromNode(plist_t node, int depth, QString *error)
{
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("property list is nested deeper than %1 levels").arg(kMaxDepth);
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        std::unique_ptr<void, decltype(&free)> iterGuard(iter, &free);
        for (;;) {
            // Keys are safe to read as C strings: checkXml refused every document in which
            // one could hold a NUL.
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            std::unique_ptr<char, decltype(&free)> keyGuard(key, &free);
            if (!value)
                break;
            std::optional<QVariant> item = fromNode(value, depth + 1, error);
            if (!item)
                return std::nullopt;
            map.insert(QString::fromUtf8(key), std::move(*item));
        }
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (uint32_t i = 0; i < count; ++i) {
            std::optional<QVariant> item = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(std::move(*item));
        }
        return list;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(bool(b));
    }
    case PLIST_UINT:
        return integerOf(node);
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        if (!s || length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return QVariant(QString());
        if (std::memchr(s, 0, size_t(length))) {
            if (error)
                *error = QStringLiteral("a string of the property list holds a NUL character");
            return std::nullopt;
        }
        return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *d = plist_get_data_ptr(node, &length);
        return QVariant(d ? QByteArray(d, static_cast<qsizetype>(length)) : QByteArray());
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (static_cast<qint64>(sec) + kAppleEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    default:
        return QVariant();
    }
}

// The XML text of values, made the way libplist prints them, so that a file written
// element by element equals one written whole: tabs for indentation, only <, & and >
// escaped, reals with 17 significant digits (zero as "0.0"), signed integers signed and
// unsigned ones unsigned.
class XmlPrinter
{
public:
    XmlPrinter(std::string &out, Nul nul) : m_out(out), m_nul(nul) {}

    void value(const QVariant &v, int depth)
    {
        switch (v.typeId()) {
        case QMetaType::QVariantMap:
            dict(v.toMap(), depth);
            return;
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
            dict(map, depth);
            return;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            array(v.toList(), depth);
            return;
        case QMetaType::Bool:
            line(depth, v.toBool() ? "<true/>" : "<false/>");
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            integer(v.toLongLong(), depth);
            return;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            integer(v.toULongLong(), depth);
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            real(v.toDouble(), depth);
            return;
        case QMetaType::QByteArray:
            data(v.toByteArray(), depth);
            return;
        case QMetaType::QDateTime:
            date(v.toDateTime(), depth);
            return;
        default:
            text("string", v.toString(), depth);
        }
    }

    // Whether a key or string held U+0000 and was refused, and which: none when everything
    // was written.
    const char *refused() const { return m_refused; }
    // How many U+0000 were written as U+FFFD.
    qsizetype replaced() const { return m_replaced; }

private:
    void indent(int depth)
    {
        static constexpr char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        for (; depth > 0; depth -= 16)
            m_out.append(tabs, size_t(std::min(depth, 16)));
    }
    void line(int depth, const char *s)
    {
        indent(depth);
        m_out.append(s);
        m_out.push_back('\n');
    }
    // A key or string holding U+0000 cannot be written as it is (see nulCharacterIn): when
    // refusing, the first one is noted and nothing of it is written, and the file is not to
    // be kept; when replacing, it is written with U+FFFD in its place.
    void text(const char *tag, const QString &s, int depth)
    {
        if (m_nul == Nul::Refuse && s.contains(QChar(u'\0'))) {
            if (!m_refused)
                m_refused = std::strcmp(tag, "key") == 0 ? "key" : "string";
            return;
        }
        const QByteArray utf8 = utf8Replacing(s, m_replaced);
        indent(depth);
        m_out.append(1, '<').append(tag).append(1, '>');
        for (const char c : std::as_const(utf8)) {
            if (c == '<')
                m_out.append("&lt;");
            else if (c == '&')
                m_out.append("&amp;");
            else if (c == '>')
                m_out.append("&gt;");
            else
                m_out.push_back(c);
        }
        m_out.append("</").append(tag).append(">\n");
    }
    void dict(const QVariantMap &map, int depth)
    {
        bool any = false;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.value().isValid())
                continue;
            if (!any)
                line(depth, "<dict>");
            any = true;
            text("key", it.key(), depth + 1);
            value(it.value(), depth + 1);
        }
        line(depth, any ? "</dict>" : "<dict/>");
    }
    void array(const QVariantList &list, int depth)
    {
        bool any = false;
        for (const QVariant &item : list) {
            if (!item.isValid())
                continue;
            if (!any)
                line(depth, "<array>");
            any = true;
            value(item, depth + 1);
        }
        line(depth, any ? "</array>" : "<array/>");
    }
    template <class Integer>
    void integer(Integer n, int depth)
    {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        indent(depth);
        m_out.append("<integer>").append(buffer, size_t(end - buffer)).append("</integer>\n");
    }
    void real(double d, int depth)
    {
        char buffer[64];
        const char *begin = buffer;
        const char *end = nullptr;
        if (d == 0) {
            begin = "0.0";
            end = begin + 3;
        } else if (std::isnan(d)) {
            begin = "nan";
            end = begin + 3;
        } else if (std::isinf(d)) {
            begin = d > 0 ? "+infinity" : "-infinity";
            end = begin + 9;
        } else {
            end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17).ptr;
        }
        indent(depth);
        m_out.append("<real>").append(begin, size_t(end - begin)).append("</real>\n");
    }
    void data(const QByteArray &bytes, int depth)
    {
        line(depth, "<data>");
        const QByteArray base64 = bytes.toBase64();
        const qsizetype width = std::max<qsizetype>(4, 76 - 8 * qsizetype(depth));
        for (qsizetype at = 0; at < base64.size(); at += width) {
            indent(depth);
            m_out.append(base64.constData() + at, size_t(std::min(width, base64.size() - at))).push_back('\n');
        }
        line(depth, "</data>");
    }
    void date(const QDateTime &when, int depth)
    {
        // Whole seconds, rounded down, as stored in a property list's date.
        const qint64 ms = when.toMSecsSinceEpoch();
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(sec, QTimeZone::utc());
        indent(depth);
        m_out.append("<date>")
            .append(utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString())
            .append("</date>\n");
    }

    std::string &m_out;
    const Nul m_nul;
    const char *m_refused = nullptr;
    qsizetype m_replaced = 0;
};

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">\n";
constexpr char kXmlTail[] = "</plist>\n";

} // namespace

QByteArray toXml(const QVariant &value, QString *error, Nul nul, qsizetype *replaced)
{
    if (const char *where = nul == Nul::Refuse ? nulCharacterIn(value) : nullptr) {
        if (error)
            *error = nulError(where);
        return {};
    }
    qsizetype count = 0;
    PlistPtr root(toNode(value, count));
    if (replaced)
        *replaced = count;
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return out;
}

std::optional<QVariant> fromData(const QByteArray &data, QString *error)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        if (error)
            *error = QStringLiteral("empty or oversized property list");
        return std::nullopt;
    }
    // The application writes XML only. The binary form can make libplist build an
    // exponential number of nodes from a few bytes (one array referenced twice at every
    // level), so it is not read at all.
    if (data.startsWith("bplist")) {
        if (error)
            *error = QStringLiteral("binary property lists are not read");
        return std::nullopt;
    }
    if (!checkXml(data, error))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root) {
        if (error)
            *error = QStringLiteral("not a property list");
        return std::nullopt;
    }
    PlistPtr guard(root);
    return fromNode(root, 1, error);
}

std::optional<QVariant> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromData(file.readAll(), error);
}

bool writeFile(const QString &path, const QVariant &value, QString *error, Nul nul, qsizetype *replaced)
{
    const QByteArray xml = toXml(value, error, nul, replaced);
    return !xml.isEmpty() && AtomicFile::write(path, xml, error);
}

bool writeArrayFile(const QString &path, qsizetype count, const std::function<QVariant(qsizetype)> &element,
                    QString *error, const std::function<void()> &beforeCommit, Nul nul, qsizetype *replaced)
{
    if (replaced)
        *replaced = 0;
    return AtomicFile::writeWith(
        path,
        [count, &element, nul, replaced](QIODevice &device, QString *why) {
            constexpr qsizetype kFlushAt = 1 << 20;
            std::string buffer;
            buffer.reserve(size_t(kFlushAt + (64 << 10)));
            const auto flush = [&buffer, &device, why] {
                if (device.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size())) {
                    if (why)
                        *why = device.errorString();
                    return false;
                }
                buffer.clear(); // keeps its capacity
                return true;
            };
            XmlPrinter printer(buffer, nul);
            buffer.append(kXmlHead);
            qsizetype written = 0;
            for (qsizetype i = 0; i < count; ++i) {
                const QVariant item = element(i);
                if (!item.isValid())
                    continue;
                if (written++ == 0)
                    buffer.append("<array>\n");
                printer.value(item, 1);
                if (const char *where = printer.refused()) {
                    if (why)
                        *why = nulError(where);
                    return false;
                }
                if (buffer.size() >= size_t(kFlushAt) && !flush())
                    return false;
            }
            buffer.append(written ? "</array>\n" : "<array/>\n");
            buffer.append(kXmlTail);
            if (replaced)
                *replaced = printer.replaced();
            return flush();
        },
        error, beforeCommit);
}

} // namespace PlistCodec
