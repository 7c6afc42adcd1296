#pragma once

#include <QThreadPool>

#include <chrono>

// A pool of the board's drawing threads (the stroke layer's tile painters, the text layer's
// font warm-up). Every such pool belongs, while it exists, to one set that a sudden exit
// stops as a whole before it saves: the process then ends with nothing drawing, and nothing
// of the board's runs while the exit's own handlers would tear down what drawing uses.
class DrawingPool : public QThreadPool
{
public:
    DrawingPool();
    // Waits for its tasks, then leaves the set.
    ~DrawingPool() override;

    // True once stopAll() has run: a drawing task that has not begun returns at once, and one
    // under way leaves off at its next check.
    static bool stopped();
    // Stops every pool of the set: tasks not begun are dropped, those under way are waited for,
    // `bound` at most in all. False when one still ran at the bound.
    static bool stopAll(std::chrono::milliseconds bound);
};
