#pragma once

#include "Shell/LifeCircleDelegate.h"
#include "Live/ZebCoursePublishButtonAction.h"

// What the live window's screen asks of the course's live session. The screen holds the
// session weakly (the registry of life-cycle objects keeps it alive), sends it its life-cycle
// calls (never removeFromMemory), its live, preview, share and audience buttons and the
// question whether the window may close.
class ZebCoursePublishVCDelegate : public virtual LifeCircleDelegate
{
public:
    // A live (videoControl), preview, share or people button was clicked.
    virtual void clickControlButton(ZebCoursePublishButtonAction action) = 0;
    // The window's answer to a close asked for by the user.
    virtual bool shouldCloseWindow() = 0;
    // After every resize and screen change, once the screen has laid itself out.
    virtual void publishWindowDidResize() = 0;
    // The window was minimised (reported after the fact on this platform), after the camera
    // picture was stopped.
    virtual void publishWindowWillMiniaturize() = 0;
};
