#pragma once

class QObject;

// What a header or footer of a PullRefreshableScrollView hears about its edge. Every
// callback is optional; `sender` is the scroll view (an accessory view that forwards a
// callback passes itself instead).
class AccessoryViewForPullRefreshable
{
public:
    virtual ~AccessoryViewForPullRefreshable() = default;

    // The edge entered `elastic`: a pull started at it.
    virtual void viewDidEnterElasticity(QObject *sender) { (void)sender; }
    // The edge entered `overpulled`: releasing now triggers.
    virtual void viewDidEnterValidationArea(QObject *sender) { (void)sender; }
    // The edge entered `stuck`: a refresh runs and the view is held in sight.
    virtual void viewDidStick(QObject *sender) { (void)sender; }
    // The edge returned to `none`.
    virtual void viewDidRecede(QObject *sender) { (void)sender; }
    // Share of the view pulled into sight, in percent (100 = fully revealed).
    virtual void viewDidReachElasticityPercentage(QObject *sender, double percentage)
    {
        (void)sender;
        (void)percentage;
    }
};
