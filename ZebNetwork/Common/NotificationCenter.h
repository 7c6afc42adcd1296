#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

// Named notifications with a map of details, delivered synchronously on the poster's
// thread to every observer of that name, in the order the observers were added.
// Observers are registered with an owner object and removed by owner; an observer whose
// owner has been destroyed is never called. The library and the application share the
// one default centre.
class NotificationCenter
{
public:
    using Handler = std::function<void(const QVariantMap &userInfo)>;

    static NotificationCenter &defaultCenter();

    // Adds an observer of `name`; returns a token that removeObserver(token) accepts.
    quint64 addObserver(const QObject *owner, const QString &name, Handler handler);

    void removeObserver(const QObject *owner);
    void removeObserver(const QObject *owner, const QString &name);
    void removeObserver(quint64 token);

    // Calls every observer of `name` registered when the post began, except those removed
    // meanwhile (an observer may remove others, or itself). No lock is held while calling out.
    void post(const QString &name, const QVariantMap &userInfo = {});

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

private:
    struct Entry {
        quint64 token;
        const QObject *ownerAddress;
        QPointer<const QObject> owner;
        bool hasOwner;
        QString name;
        std::shared_ptr<Handler> handler;
    };

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_nextToken = 1;
};
