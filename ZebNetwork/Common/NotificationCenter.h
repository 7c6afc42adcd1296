#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

// Named notifications with a map of details, delivered synchronously on the poster's
// thread to every observer of that name, in the order the observers were added.
// Observers are registered with an owner object and removed by owner; an observer whose
// owner has been destroyed is never called. The library and the application share the
// one default centre.
//
// Threads: an observer runs on the thread that posts, so a notification is posted on the
// thread its observers' owners live on. Every observer of the default centre belongs to an
// object of the GUI thread, so its notifications are posted there; work on another thread
// hands over to the GUI thread first (QMetaObject::invokeMethod) and posts from there. A
// post reaching an owner that lives on another thread is a fault of the poster: debug
// builds stop at an assertion, other builds log it (once per notification name) and still
// deliver. Adding and removing observers is safe from any thread.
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
    QStringList m_misposted; // names already logged as posted on a wrong thread
    quint64 m_nextToken = 1;
};
