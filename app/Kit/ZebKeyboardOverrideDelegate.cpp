/*
 * Runs a control's key event through an optional filter before the base handler.
 */
#include "Kit/ZebKeyboardOverrideDelegate.h"

#include <QKeyEvent>

#include <memory>

void ZebKeyboardOverrideDelegate::filterKey(const KeyFilter &filter, QKeyEvent *event,
                                            const std::function<void(QKeyEvent *)> &base)
{
    if (!filter) {
        base(event);
        return;
    }
    QKeyEvent *answer = filter(event);
    if (!answer)
        return;
    // Only a substituted event is owned here, and it lives until base returns; the original stays
    // with the caller.
    std::unique_ptr<QKeyEvent> replacement(answer == event ? nullptr : answer);
    base(answer);
}
