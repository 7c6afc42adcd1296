#pragma once

// Room pushes and history lines as the service sends them, and a delegate that records
// what the barrage store tells it.

#include "Live/Barrage/ZebCourseBarrageManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

namespace BarrageTestKit {

inline QJsonObject event(int type, const QJsonObject &data = {})
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

inline QJsonObject comment(qint64 roomID, const QString &nick, const QString &content, int type = 0, int issue = 0)
{
    return QJsonObject{{QStringLiteral("roomID"), roomID},       {QStringLiteral("nick"), nick},
                       {QStringLiteral("content"), content},     {QStringLiteral("type"), type},
                       {QStringLiteral("issue"), issue},         {QStringLiteral("role"), QStringLiteral("用户")}};
}

// A line with the id the service gives it.
inline QJsonObject withId(QJsonObject line, qint64 id)
{
    line.insert(QStringLiteral("id"), id);
    return line;
}

inline QJsonObject online(qint64 roomID, qint64 count)
{
    // Numbers as text, as the service sometimes writes them.
    return QJsonObject{{QStringLiteral("roomID"), QString::number(roomID)}, {QStringLiteral("onlineCnt"), count}};
}

class RecordingDelegate : public QObject, public BarrageDelegate, public BarrageOnlineDelegate
{
public:
    QStringList calls;
    void didReceivedData(bool first) override { calls.append(first ? "data:true" : "data:false"); }
    void didReceiveWithGift(int kind) override { calls.append(QStringLiteral("gift:%1").arg(kind)); }
    void didReceiveLike() override { calls.append("like"); }
    void didFailHistory() override { calls.append("history:failed"); }
    void shouldReloadOnlineWithCount(qint64 count) override { calls.append(QStringLiteral("online:%1").arg(count)); }
};

} // namespace BarrageTestKit
