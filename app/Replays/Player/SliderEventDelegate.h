#pragma once

// What a ZebProgressSlider reports about the pointer and drags. Every method may be left as
// it is: the default does nothing.
class SliderEventDelegate
{
public:
    virtual ~SliderEventDelegate() = default;
    // A drag moved the value, or the pointer moved over the slider without dragging (the value
    // under the pointer, on the slider's scale).
    virtual void didChangeValueTo(double) {}
    virtual void didStartDraging() {}
    virtual void didStopDragging() {}
    virtual void didMoveInWithoutDragging() {}
    virtual void didMoveOutWithoutDragging() {}
};
