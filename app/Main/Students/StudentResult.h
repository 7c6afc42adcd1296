#pragma once

#include "Main/Students/StudentData.h"

// The answer of the enrolment list ("v"): how many students are enrolled in all, and the page.
struct StudentResult : ZNModel<StudentResult> {
    qint64 total = 0; // a number or a decimal text
    StudentData data;

    static const ZNModelTable<StudentResult> &modelTable();
};
