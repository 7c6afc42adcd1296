/*
 * Holds independent helpers for number and version texts, text measuring, disk usage and path
 * copying. None keeps state between calls. Bad input mostly turns into a neutral answer, such as
 * no value, 0 or a skipped entry, so callers need no error handling beyond that.
 */
#include "Kit/ZebHelpers.h"

#include "Shell/AppLogging.h"

#include <QDirIterator>
#include <QFile>
#include <QTextLayout>
#include <QTextOption>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

std::optional<qint64> hexStringToInt(const QString &text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tested before the multiplication, since signed overflow is undefined. "7FFFFFFFFFFFFFFF"
        // just fits, while "8000000000000000" is refused at its last digit.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 16)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

namespace {

qint64 versionPart(const QString &part)
{
    const QByteArray utf8 = part.toUtf8();
    std::string_view s(utf8.constData(), size_t(utf8.size()));
    // The sign is taken off by hand because from_chars does not accept a leading "+". A minus is
    // put back in front of the digits.
    std::string digits;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        if (s.front() == '-')
            digits.push_back('-');
        s.remove_prefix(1);
    }
    if (s.empty())
        return 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
    }
    digits.append(s);
    qint64 value = 0;
    // Digits too long for 64 bits report an error here and count as 0.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

// -1, 0 or 1 as a is lower than, equal to or higher than b.
int compareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    // The first differing part decides. For "1.10" and "1.9" the first parts are equal, then 10
    // beats 9 as a number, though it would sort lower as text.
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 va = i < pa.size() ? versionPart(pa.at(i)) : 0;
        const qint64 vb = i < pb.size() ? versionPart(pb.at(i)) : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

void reportUnreadable(const QString &path)
{
    // Reads errno, so it must be called straight after the system call that failed.
    qCWarning(lcApp).noquote() << "error :" << path << ":" << std::strerror(errno);
}

} // namespace

bool isVersionNewerThan(const QString &a, const QString &b) { return compareVersions(a, b) > 0; }
bool isVersionOlderThan(const QString &a, const QString &b) { return compareVersions(a, b) < 0; }

QSizeF textBoundingSize(const QFont &font, const QString &text, const QSizeF &maxSize)
{
    QString laidOut = text;
    // QTextLayout does not break a line at a newline character, but it does at a line separator.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    qreal width = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxSize.width());
        if (height > 0 && height + line.height() > maxSize.height())
            break;
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSizeF(width, height);
}

quint64 folderSize(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder is not a directory here and gives the
    // link's own size.
    if (::lstat(native.constData(), &st) != 0) {
        // A path where nothing exists is an ordinary case and is not reported.
        if (errno != ENOENT && errno != ENOTDIR)
            reportUnreadable(path);
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return quint64(st.st_size);

    quint64 total = 0;
    // Hidden and system entries are asked for explicitly, as the listing would leave them out.
    // Without the follow flag the iterator does not enter linked folders, which also keeps it out
    // of link cycles.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        const QByteArray itemNative = QFile::encodeName(item);
        struct stat ist {};
        if (::lstat(itemNative.constData(), &ist) != 0) {
            reportUnreadable(item);
            continue;
        }
        total += quint64(ist.st_size);
    }
    return total;
}

QPainterPath cgPath(const QPainterPath &bezierPath)
{
    QPainterPath out;
    out.setFillRule(bezierPath.fillRule());
    for (int i = 0; i < bezierPath.elementCount(); ++i) {
        const QPainterPath::Element e = bezierPath.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out.moveTo(e);
            break;
        case QPainterPath::LineToElement:
            out.lineTo(e);
            break;
        case QPainterPath::CurveToElement:
            // A cubic curve takes three elements in a row: the first control point, the second and
            // the end point. The two extra ones are skipped here so the loop does not visit them
            // again.
            if (i + 2 < bezierPath.elementCount()) {
                out.cubicTo(e, bezierPath.elementAt(i + 1), bezierPath.elementAt(i + 2));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return out;
}
