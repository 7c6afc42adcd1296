#pragma once

#include "FakeCourseService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

// What every area of the demo answers with, and how it reads request values: ids arrive as
// numbers or as decimal texts, as the application's builders send them.
namespace DemoReply {

inline QJsonObject values(const FakeCourseService::Request &request)
{
    return request.envelope.value(QStringLiteral("v")).toObject();
}

// A number, or the number a decimal text spells; `fallback` for anything else.
inline qint64 integer(const QJsonValue &value, qint64 fallback = 0)
{
    if (value.isDouble())
        return value.toInteger(fallback);
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : fallback;
}

inline QString text(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

inline std::optional<FakeCourseService::Answer> success(const QJsonValue &data = QJsonObject())
{
    FakeCourseService::Answer a;
    a.data = data;
    return a;
}

inline std::optional<FakeCourseService::Answer> failure(const QString &err, qint64 ret = 1)
{
    FakeCourseService::Answer a;
    a.ret = ret;
    a.err = err;
    return a;
}

// Sends a room push ("Rooms.Push.Message" with these entries) to every client after
// `delayMs`, so that it follows the answer of the request that caused it.
inline void pushLater(FakeCourseService *service, const QJsonArray &entries, int delayMs = 200)
{
    QPointer<FakeCourseService> target = service;
    if (!target)
        return;
    QTimer::singleShot(delayMs, target, [target, entries] {
        if (target)
            target->push(QStringLiteral("Rooms.Push.Message"), entries);
    });
}

inline QJsonObject entry(int type, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

} // namespace DemoReply
