#pragma once

#include "Media/RtmpEvent.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// Listeners of RTMP client events by event type, each with a target object: a listener
// whose target is gone is never called. Used on the GUI thread only.
class RtmpEventDispatcher
{
public:
    using Listener = std::function<void(const RtmpEvent &)>;

    void addListener(const QString &type, QObject *target, Listener listener);
    void removeListener(const QString &type, QObject *target);

    // Calls the listeners of event.type registered when dispatching began; a listener
    // removed by an earlier one in the same dispatch is skipped.
    void dispatch(const RtmpEvent &event);

private:
    struct Entry {
        quint64 id;
        QString type;
        QPointer<QObject> target;
        Listener listener;
    };
    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};
