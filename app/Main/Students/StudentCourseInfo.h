#pragma once

#include "Common/ZNModel.h"

#include <QString>

// The course summary that comes with an enrolment list.
struct StudentCourseInfo : ZNModel<StudentCourseInfo> {
    QString title;
    qint64 enrolmentCnt = 0; // number of enrolments (a number or a decimal text)

    static const ZNModelTable<StudentCourseInfo> &modelTable();
};
