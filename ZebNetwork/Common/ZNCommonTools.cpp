/*
 * Stateless helpers that normalise and compare text, hash it, turn variants into JSON and format
 * times for display. The QVariant overloads deal with missing values themselves and otherwise work
 * on the text inside.
 */
#include "Common/ZNCommonTools.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTextStream>

QString ZNCommonTools::md5HexDigest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ZNCommonTools::formatString(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString ZNCommonTools::formatString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("");
    // A QVariant holding a null QString is not null itself in Qt 6, so the text overload has to
    // turn it into "". A map, which has no text form, ends as "" too.
    return formatString(value.toString());
}

bool ZNCommonTools::isEmptyString(const QString &value)
{
    return value.isEmpty();
}

bool ZNCommonTools::isEmptyString(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // Only texts can be empty here: the number 0 or an empty list counts as a value.
    return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

// Walks both texts together, comparing digit runs as wholes and other characters one by one. For
// "v01.2" and "v1.02" the runs reduce to "1" and "1", then "2" and "2", so they are equal.
bool ZNCommonTools::isString(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            // Keeps the last digit, so "000" becomes "0" and equals "0". Comparing the stripped
            // text instead of a parsed number means no run is too long.
            while (ra.size() > 1 && ra.front() == u'0')
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0')
                rb = rb.mid(1);
            if (ra != rb)
                return false;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return false;
        ++i;
        ++j;
    }
    // Both must be used up: "1.2" and "1.2.0" differ.
    return i == a.size() && j == b.size();
}

QString ZNCommonTools::getTimeString(qint64 seconds)
{
    // Calendar year: a week-based year would misdate the last days of December.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ZNCommonTools::getMMSSFromSS(qint64 seconds)
{
    // 3725 gives 1 hour, (3725 - 3600) / 60 = 2 minutes and 5 seconds: "01:02:05". Hours are not
    // wrapped into days, so 360000 gives "100:00:00".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds - hours * 3600) / 60;
    const qint64 secs = seconds % 60;
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

qint64 ZNCommonTools::getTimeNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 ZNCommonTools::getHSTimeNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::optional<QString> ZNCommonTools::DataTOjsonString(const QVariant &object)
{
    const QJsonDocument doc = QJsonDocument::fromVariant(object);
    // The document is null when the variant is not a map or list; an empty map still makes a
    // document.
    if (doc.isNull()) {
        QTextStream(stderr) << "Got an error: value of type " << object.typeName() << " is not a JSON object or array\n";
        return std::nullopt;
    }
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

QString ZNCommonTools::getMessageTime(qint64 seconds, const QDateTime &now)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds);
    // Brought to local time because `moment` is local, so both days are read in the same zone.
    const QDateTime current = now.isValid() ? now.toLocalTime() : QDateTime::currentDateTime();
    const QString day = moment.toString(QStringLiteral("yyyy-MM-dd"));
    // Calendar days decide, not age: at 00:05 a message from 23:50 is fifteen minutes old and
    // still gets yesterday's label. Times later than today take the full form below.
    if (day == current.toString(QStringLiteral("yyyy-MM-dd")))
        return moment.toString(QStringLiteral("HH:mm"));
    if (day == current.addSecs(-86400).toString(QStringLiteral("yyyy-MM-dd")))
        return QStringLiteral("昨天 ") + moment.toString(QStringLiteral("HH:mm"));
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
