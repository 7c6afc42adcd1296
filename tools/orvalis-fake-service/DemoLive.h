#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>

// The live side of the demo: one live course of the demo teacher whose publishing address
// points at a local RTMP server, and the commands a live class needs (the course list and the
// course, the live status command, room entry, the co-teacher list, the room's figures).
namespace DemoLive {

// "rtmp://127.0.0.1:<port>" of the local RTMP server (none: the course has no publishing
// address, and a start fails with the publisher's own message).
void setRtmpServer(const QString &serverUrl);

// The demo course's publishing address, or an empty text.
QString publishUrl();

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoLive
