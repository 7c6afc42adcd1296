#pragma once

#include "FakeCourseService.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class HttpFixture;

// Course authoring in the demo: new live courses ("Course.Post.Create") are kept while the
// service runs and listed with the demo courses, edits ("Course.Post.Update") change the
// listed course, and covers are uploaded by signed form to a small storage endpoint of this
// program on 127.0.0.1 ("User.Get.Upload" hands out the form), which also serves them.
namespace DemoAuthoring {

// The classroom new courses belong to (the demo user's current one).
void setClassroomSource(std::function<QString()> classroom);

// Starts the cover storage on `server` (any free loopback port); false with `error` set when
// it cannot listen. Without storage, "User.Get.Upload" answers with an error.
bool startStorage(HttpFixture &server, QString *error);
QUrl storageUrl();

// The courses created in `classroom`, newest first.
QList<QJsonObject> createdCourses(const QString &classroom);

// Changes a course: a created one directly, a demo course through its edits.
void change(qint64 roomID, const QJsonObject &changes);

// The address of a picture uploaded with the form of that file id, when it is stored.
QUrl uploadedUrl(qint64 fileID);

// Applies the edits made to a demo course (one the service did not create).
void applyEdits(QJsonObject &course);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoAuthoring
