#pragma once

#include "Shell/LifeCircleDelegate.h"

#include <QList>

#include <memory>

// The process-wide registry that keeps screen-driving objects alive while their screens,
// which refer to them only weakly, exist. It only holds them: it never calls them.
//
// Used on the GUI thread only.
class ZebVCObjectManager
{
public:
    // The one registry of the process, created on first use and never destroyed.
    static ZebVCObjectManager &shared();

    // Held in the order added; the same object may be held more than once.
    const QList<std::shared_ptr<LifeCircleDelegate>> &objects() const { return m_objects; }

    // Holds `object` (ignored when null).
    void append(std::shared_ptr<LifeCircleDelegate> object);

    // Drops every entry that is `object`. An object usually calls this from its own
    // removeFromMemory, so the dropped references are released only once control is back in
    // the event loop: the object is never destroyed under its own running code. Without an
    // application object they are released at once.
    void removeObject(const LifeCircleDelegate *object);

    // Releases every object, held or dropped and not released yet. The application's end calls
    // it once the windows are gone: an object dropped when no event loop will run any more (a
    // window closed in the loop's last turn) then goes while the application object exists.
    // The registry keeps the dropped references itself, so no queued call ever owns one: Qt
    // destroys the calls no loop ran under its posted-event lock, and a widget's destructor
    // (a live session's menu) asks for that lock again and never returns.
    void releaseAll();

    bool contains(const LifeCircleDelegate *object) const;

    ZebVCObjectManager() = default;
    ZebVCObjectManager(const ZebVCObjectManager &) = delete;
    ZebVCObjectManager &operator=(const ZebVCObjectManager &) = delete;

private:
    using Held = QList<std::shared_ptr<LifeCircleDelegate>>;

    Held m_objects;
    // Dropped by removeObject, released at the next turn of the event loop (or by releaseAll).
    // The queued release knows the list only weakly: it holds no object, and does nothing once
    // the registry has gone.
    std::shared_ptr<Held> m_dropped = std::make_shared<Held>();
};
