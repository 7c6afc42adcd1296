#pragma once

#include "Main/Students/StudentCourseInfo.h"
#include "Main/Students/StudentInfo.h"

#include <QList>

// One page of an enrolment list: the students in the service's order (elements that are not
// objects are skipped) and the course's summary.
struct StudentData : ZNModel<StudentData> {
    QList<StudentInfo> list;
    StudentCourseInfo course;

    static const ZNModelTable<StudentData> &modelTable();
};
