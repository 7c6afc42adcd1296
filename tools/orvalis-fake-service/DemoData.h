#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The demo data set of orvalis-fake-service: one entry per command the demo answers. To let
// the application do more against the demo, add an entry to demoCommands() in DemoData.cpp
// (and a line to demoNotes() when a person needs to know something, such as a sign-in).
namespace DemoData {

struct Command {
    QString command;
    FakeCourseService::Handler handler;
};

QList<Command> demoCommands();

// Lines printed at start-up for the person trying the application.
QStringList demoNotes();

// The address of the demo replay's video, given to every replay the demo lists (none: the
// replay list is empty).
void setReplayVideo(const QUrl &url);
QUrl replayVideo();

// Installs every demo command; other commands are answered with an error text.
void install(FakeCourseService &service);

} // namespace DemoData
