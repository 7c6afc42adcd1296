#pragma once

// What the selection overlay tells the window around it about the pointer. GUI thread.
class ZebWbExternalViewMouseDelegate
{
public:
    virtual ~ZebWbExternalViewMouseDelegate() = default;
    // A press on the overlay, a click, or the start of a pan or magnification.
    virtual void externalViewMouseDown() = 0;
    // A drag, or a later step of a pan or magnification.
    virtual void externalViewMouseDragged() = 0;
    // A release.
    virtual void externalViewMouseUp() = 0;
    // A text edit was finished by its finish handle or by a click outside the text: the window
    // switches to the move tool and calls the overlay's updateGestures() and hideSelection().
    virtual void externalViewDidFinishText() = 0;
};
