#pragma once

#include "FakeCourseService.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The live side of the demo: every demo course gets a publishing address on a local RTMP
// server and the live state its live status commands left, and the service answers the
// commands a live class needs (the live status command, room entry, the co-teacher list, the
// room's figures).
class HttpFixture;

namespace DemoLive {

// "rtmp://127.0.0.1:<port>" of the local RTMP server (none: the course has no publishing
// address, and a start fails with the publisher's own message).
void setRtmpServer(const QString &serverUrl);

// The service that room pushes go out on: presence when the demo teacher enters a room, the
// stream start (with the course's live time so far) when he starts the live.
void setService(FakeCourseService *service);

// Serves the demo teachers' avatars; false when the server cannot listen (no avatars then).
bool serveAvatars(HttpFixture &server);

// The publishing address of a course of that room, or an empty text without a server.
QString publishUrl(qint64 roomID);

// Adds the publishing address and the live state to a demo course.
void decorate(QJsonObject &course);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoLive
