/*
 * Prepares sign-in data for the log: loggableAnswer sends an answer through scrub, which walks
 * maps and lists recursively and uses maskedPhone for the numbers, and then writes the result as
 * compact JSON.
 */
#include "Login/ZebLogText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

namespace ZebLogText {

QString maskedPhone(const QString &phone)
{
    const qsizetype n = phone.size();
    if (n == 0)
        return QString();
    // A full mobile number keeps 3 digits at the front and 4 at the end; shorter texts show
    // at most half of their characters.
    const qsizetype shown = n >= 11 ? 7 : n / 2;
    // For 6 characters shown is 3, head is 1 and tail is 2, so "123456" gives "1****56"; a single
    // character gives just the stars.
    const qsizetype head = n >= 11 ? 3 : shown / 2;
    const qsizetype tail = shown - head;
    return phone.left(head) + QStringLiteral("****") + phone.right(tail);
}

namespace {

QVariant scrub(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            const QString key = it.key();
            // The key matches in upper or lower case, and the entry is dropped whole, so its value
            // is not visited.
            if (key.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0)
                continue;
            if (key == QLatin1String("phone") || key == QLatin1String("mobile"))
                out.insert(key, maskedPhone(it.value().toString()));
            else
                out.insert(key, scrub(it.value()));
        }
        return out;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant &v : value.toList())
            out.append(scrub(v));
        return out;
    }
    return value;
}

} // namespace

QString loggableAnswer(const QVariantMap &answer)
{
    const QJsonObject json = QJsonObject::fromVariantMap(scrub(answer).toMap());
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

} // namespace ZebLogText
