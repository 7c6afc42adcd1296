#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Small stateless text and time helpers shared by the command builders and the application.
class ZNCommonTools
{
public:
    // MD5 of the UTF-8 bytes as 32 lowercase hexadecimal digits.
    static QString md5HexDigest(const QString &text);

    // The text itself, or "" when it is none (a null QString / invalid or null QVariant).
    static QString formatString(const QString &value);
    static QString formatString(const QVariant &value);

    // True for none, a null value or a text of length 0.
    static bool isEmptyString(const QString &value);
    static bool isEmptyString(const QVariant &value);

    // Equal when compared with runs of digits read as numbers ("v01.2" equals "v1.02").
    static bool isString(const QString &a, const QString &b);

    // Local "yyyy-MM-dd HH:mm:ss" of seconds since 1970.
    static QString getTimeString(qint64 seconds);

    // "HH:MM:SS" of a number of seconds, each part at least two digits.
    static QString getMMSSFromSS(qint64 seconds);

    static qint64 getTimeNow();   // seconds since 1970
    static qint64 getHSTimeNow(); // milliseconds since 1970

    // Indented UTF-8 JSON text of a map or list; nullopt when it cannot be serialised.
    static std::optional<QString> DataTOjsonString(const QVariant &object);

    // A short label for a message time: "HH:mm" today, "昨天 HH:mm" yesterday, otherwise
    // "yyyy-MM-dd HH:mm" (all local time, `now` defaults to the current time).
    static QString getMessageTime(qint64 seconds, const QDateTime &now = QDateTime());
};
