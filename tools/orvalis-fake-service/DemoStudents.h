#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>

// The students enrolled in the demo courses: the enrolment list of a course, in pages.
namespace DemoStudents {

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoStudents
