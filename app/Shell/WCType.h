#pragma once

// The application's top-level window types. At most one controller of each type exists at a
// time, and exactly one window is current.
enum class WCType : int {
    login = 0,
    main = 1,
    whiteboard = 2, // the live classroom window of one course
};
