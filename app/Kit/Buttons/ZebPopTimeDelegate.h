#pragma once

// Told the time of the time wheels each time they rest on whole rows.
class ZebPopTimeDelegate
{
public:
    virtual ~ZebPopTimeDelegate() = default;
    virtual void popTimeChanged(int hour, int minute) = 0;
};
