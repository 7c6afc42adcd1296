#pragma once

#include "Live/Session/ZebLiveDefines.h"
#include "Live/Session/ZebPlayerTeacher.h"

#include <memory>

class ZebCourseUserListViewController;

// What the on-stage teacher panel asks of the live session: the acts it carries out itself
// (the leader's own stage, or leaving the stage before another teacher is invited), and the
// news that the panel closed.
class ZebCourseUserListVCDelegate
{
public:
    virtual ~ZebCourseUserListVCDelegate() = default;
    virtual void teacherAction(ZebLiveInviteAct act, const std::shared_ptr<ZebPlayerTeacher> &teacher) = 0;
    virtual void userListDidClose(ZebCourseUserListViewController *panel) = 0;
};
