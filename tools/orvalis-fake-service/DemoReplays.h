#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The replays of the demo's live courses: three per course, on different days, all playing
// the demo video; they are listed once the video is there ("Course.Replay.Videolist"), and
// can be renamed ("Course.Replay.Title") and deleted ("Course.Replay.Delete").
namespace DemoReplays {

// The clip every replay plays, and how long it is in seconds.
void setVideo(const QUrl &url, int seconds);
QUrl video();

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoReplays
