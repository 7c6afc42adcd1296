#pragma once

#include <atomic>

// Nothing but one flag, despite the name: it asks for no comment or review itself.
// Remembers whether a live push ran, for the review prompt of the course lists: set when
// a push starts, cleared when a running push fails and on a forced logout.
class ZebAppleCommentManager
{
public:
    static ZebAppleCommentManager &shared();

    std::atomic_bool didStopLive{false};

    ZebAppleCommentManager() = default;
    ZebAppleCommentManager(const ZebAppleCommentManager &) = delete;
    ZebAppleCommentManager &operator=(const ZebAppleCommentManager &) = delete;
};
