#pragma once

class ZebCorpTeacherControl;

// Told on the GUI thread when the organisation's teacher list became complete, or when a page
// of it could not be loaded.
class ZebCorpTeacherControlDelegate
{
public:
    virtual ~ZebCorpTeacherControlDelegate() = default;
    virtual void corpTeacherCtrlUpdate(ZebCorpTeacherControl *control) = 0;
    virtual void corpTeacherCtrlFailed(ZebCorpTeacherControl *control) = 0;
};
