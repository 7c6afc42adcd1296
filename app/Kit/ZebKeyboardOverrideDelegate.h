#pragma once

#include <functional>

class QKeyEvent;

// A key filter that a screen sets on any of its text controls without knowing the control's
// class. The filter gets each key event and answers what the control should see: the event
// itself to pass it on, nullptr to swallow the key, or another event, which the control
// then owns and deletes after handling it.
class ZebKeyboardOverrideDelegate
{
public:
    using KeyFilter = std::function<QKeyEvent *(QKeyEvent *event)>;

    virtual ~ZebKeyboardOverrideDelegate() = default;
    virtual KeyFilter keyboardOverrideTranslute() const = 0;
    virtual void setKeyboardOverrideTranslute(KeyFilter filter) = 0;

protected:
    // Runs `filter` on `event` and hands the answer to `base`; no filter passes the event.
    static void filterKey(const KeyFilter &filter, QKeyEvent *event, const std::function<void(QKeyEvent *)> &base);
};
