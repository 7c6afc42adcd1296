#pragma once

class ZebPlayerTeacherControl;

// Told on the GUI thread after a reload or refresh of a course's teacher list has finished,
// also when the service could not be asked (the list then is the one held before).
class ZebPlayerTeacherControlDelegate
{
public:
    virtual ~ZebPlayerTeacherControlDelegate() = default;
    virtual void teacherCtrlUpdate(ZebPlayerTeacherControl *control) = 0;
};
