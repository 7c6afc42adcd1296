#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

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

// The demo replays' video and its length in seconds (none: the replay lists are empty).
void setReplayVideo(const QUrl &url, int seconds);
QUrl replayVideo();

// The demo teacher's nickname (the demo account's, which the profile can change).
QString teacherNick();

// The cover of a demo course (one per subject), once addCovers() drew them.
QString coverUrl(qint64 roomID);
void addCovers(const std::function<QByteArray(const QString &subject, int colour)> &draw);

// Catalogue commands the application never sends: they get the generic error answer.
QStringList unansweredCommands();

// Installs every demo command and wires the areas to `service`; other commands are
// answered with an error text.
void install(FakeCourseService &service);

} // namespace DemoData
