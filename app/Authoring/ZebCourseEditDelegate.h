#pragma once

#include "Course/ZebCourseModel.h"

// How a course sheet (the live or recorded course form) tells the object that opened it that
// it has closed: once, after closing, with the course (null when the user cancelled),
// whether it is a local recorded course and whether it was newly created.
class ZebCourseEditDelegate
{
public:
    virtual ~ZebCourseEditDelegate() = default;
    virtual void courseEditFinished(const ZebCourseModelPtr &course, bool isLocal, bool isCreate) = 0;
};
