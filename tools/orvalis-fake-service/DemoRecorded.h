#pragma once

#include "FakeCourseService.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// The recorded side of the demo: each demo classroom has a few recorded courses published to
// the service, which the record page lists under "已发布".
namespace DemoRecorded {

// The published recorded courses of a classroom ("501" or "502"), newest first.
QList<QJsonObject> publishedCourses(const QString &classroom);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoRecorded
