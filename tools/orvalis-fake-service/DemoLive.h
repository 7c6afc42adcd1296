#pragma once

#include "FakeCourseService.h"
#include "HttpFixture.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The live side of the demo: every demo course gets a publishing address on a local RTMP
// server and the live state its live status commands left, with the live time the service
// counts ("liveDuration"). The room hears of a stream starting and stopping (pushes 10 and
// 11) when the RTMP server reports the publisher (its on_publish / on_publish_done calls to
// this program's file server), or, without an RTMP server, when the live status command
// says so. A test course is ended by the service (push 35) when its live time reaches the
// limit. Also the room's figures and the share code.
namespace DemoLive {

// Live time of a test course, in seconds.
constexpr qint64 kTestCourseLimit = 900;

// "rtmp://127.0.0.1:<port>" of the local RTMP server (none: the course has no publishing
// address, and a start fails with the publisher's own message).
void setRtmpServer(const QString &serverUrl);

// The service that room pushes go out on.
void setService(FakeCourseService *service);
// Whether a course is a test course (whose live time is limited).
void setTestCheck(std::function<bool(qint64 roomID)> isTest);

// The publishing address of a course of that room, or an empty text without a server.
QString publishUrl(qint64 roomID);

// Adds the publishing address, the live state and the counted live time to a course.
void decorate(QJsonObject &course);

// Whether the course is live now (its last live status command was a start).
bool isLive(qint64 roomID);

// Live time counted before the demo starts (a test course that has little time left).
void setEarlierLiveTime(qint64 roomID, qint64 seconds);

// The demo teacher entered the course's room: a test course whose time is used up is ended
// by the service there and then (push 35).
void entered(qint64 roomID);

// Ends the course's live (a finished course).
void stop(qint64 roomID);

// The RTMP server's report of a publisher starting or ending ("call" publish or
// publish_done, "name" demo<roomID>), as a form POST; answered 200 so that it publishes.
HttpFixture::Response rtmpNotification(const HttpFixture::Request &request);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoLive
