#pragma once

// An object that drives a screen. The screen holds it only weakly and calls the first five
// operations at the matching moments of its own life cycle; removeFromMemory is called when
// the screen is given up, and the object then takes itself out of ZebVCObjectManager and
// releases what it holds.
class LifeCircleDelegate
{
public:
    virtual ~LifeCircleDelegate() = default;

    virtual void viewDidLoad() = 0;
    virtual void viewWillAppear() = 0;
    virtual void viewDidAppear() = 0;
    virtual void viewWillDisappear() = 0;
    virtual void viewDidDisappear() = 0;
    virtual void removeFromMemory() = 0;
};
