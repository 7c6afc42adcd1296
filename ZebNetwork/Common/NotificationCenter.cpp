/*
 * Keeps a mutex-guarded list of observers and calls those registered for a name when it is posted.
 * post() copies the matching entries under the lock, releases it, and checks owner and
 * registration again just before each call, because an earlier handler may have changed both. The
 * mutex is not recursive: handlers can add, remove or post only because it is free while they run.
 */
#include "Common/NotificationCenter.h"

#include "Log/ZNLogging.h"

#include <QThread>

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

quint64 NotificationCenter::addObserver(const QObject *owner, const QString &name, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Counting starts at 1, so 0 can serve callers as "no token".
    const quint64 token = m_nextToken++;
    m_entries.push_back(Entry{token, owner, QPointer<const QObject>(owner), owner != nullptr, name,
                              std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(const QObject *owner)
{
    std::lock_guard lock(m_mutex);
    // Compares the stored address, not the QPointer, which is null once the owner is destroyed. A
    // null `owner` removes the observers added without one.
    std::erase_if(m_entries, [owner](const Entry &e) { return e.ownerAddress == owner; });
}

void NotificationCenter::removeObserver(const QObject *owner, const QString &name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry &e) { return e.ownerAddress == owner && e.name == name; });
}

void NotificationCenter::removeObserver(quint64 token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    struct Call {
        quint64 token;
        QPointer<const QObject> owner;
        bool hasOwner;
        // Shared with the entry, so a handler that removes itself is not destroyed while it runs.
        std::shared_ptr<Handler> handler;
    };
    std::vector<Call> calls;
    {
        std::lock_guard lock(m_mutex);
        // Drop observers whose owner is gone, so a recycled address never inherits them.
        std::erase_if(m_entries, [](const Entry &e) { return e.hasOwner && e.owner.isNull(); });
        for (const Entry &e : m_entries) {
            if (e.name == name)
                calls.push_back(Call{e.token, e.owner, e.hasOwner, e.handler});
        }
    }
    for (const Call &c : calls) {
        const QObject *owner = c.owner.data();
        // The owner may have been destroyed by an earlier handler of this post. hasOwner tells
        // that apart from an observer that never had an owner, which is still called.
        if (c.hasOwner && !owner)
            continue;
        if (owner && owner->thread() != QThread::currentThread()) {
            Q_ASSERT_X(false, "NotificationCenter::post", "posted on another thread than the observer's owner lives on");
            bool first = false;
            {
                std::lock_guard lock(m_mutex);
                first = !m_misposted.contains(name);
                if (first)
                    m_misposted.append(name);
            }
            if (first)
                qCWarning(lcZNNetwork) << "notification" << name << "posted on another thread than its observer lives on";
        }
        {
            // An observer removed by an earlier observer of this post is not called.
            std::lock_guard lock(m_mutex);
            // Looked up by token, as one owner may have several observers of the same name.
            const bool stillThere = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                                [&](const Entry &e) { return e.token == c.token; });
            if (!stillThere)
                continue;
        }
        (*c.handler)(userInfo);
    }
}
