#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// One event of the RTMP client. Status events ("rtmpStatus") carry a map with "code"
// (an RTMP status code such as "NetConnection.Connect.Success"), "level" ("status" or
// "error") and "description" (a short reason; never the stream name).
struct RtmpEvent {
    static inline const QString rtmpStatus = QStringLiteral("rtmpStatus");
    static inline const QString event = QStringLiteral("event");
    static inline const QString ioError = QStringLiteral("ioError");
    static inline const QString sync = QStringLiteral("sync");

    QString type;
    QVariant data;

    static RtmpEvent status(const QString &code, const QString &level, const QString &description = {})
    {
        return {rtmpStatus,
                QVariantMap{{QStringLiteral("code"), code},
                            {QStringLiteral("level"), level},
                            {QStringLiteral("description"), description}}};
    }
};

// Status codes the client reports.
namespace RtmpStatusCode {
inline const QString connectSuccess = QStringLiteral("NetConnection.Connect.Success");
inline const QString connectFailed = QStringLiteral("NetConnection.Connect.Failed");
inline const QString connectRejected = QStringLiteral("NetConnection.Connect.Rejected");
inline const QString connectClosed = QStringLiteral("NetConnection.Connect.Closed");
inline const QString connectAppShutdown = QStringLiteral("NetConnection.Connect.AppShutdown");
inline const QString publishStart = QStringLiteral("NetStream.Publish.Start");
inline const QString publishFailed = QStringLiteral("NetStream.Publish.Failed");
inline const QString unpublishSuccess = QStringLiteral("NetStream.Unpublish.Success");
} // namespace RtmpStatusCode
