/*
 * Delivers events to listeners in registration order, looking each up again by id so that
 * listeners may add or remove entries meanwhile.
 */
#include "Media/RtmpEventDispatcher.h"

#include <algorithm>

void RtmpEventDispatcher::addListener(const QString &type, QObject *target, Listener listener)
{
    m_entries.push_back({m_nextId++, type, target, std::move(listener)});
}

void RtmpEventDispatcher::removeListener(const QString &type, QObject *target)
{
    // Adding does not check for duplicates, so one call removes every entry of this pair.
    std::erase_if(m_entries, [&](const Entry &e) { return e.type == type && e.target == target; });
}

void RtmpEventDispatcher::dispatch(const RtmpEvent &event)
{
    // Ids, not iterators: a listener that adds or removes entries would invalidate those.
    std::vector<quint64> ids;
    for (const Entry &e : m_entries) {
        if (e.type == event.type)
            ids.push_back(e.id);
    }
    for (quint64 id : ids) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
        if (it == m_entries.end() || !it->target)
            continue;
        const Listener listener = it->listener; // the entry may go away while it runs
        listener(event);
    }
}
