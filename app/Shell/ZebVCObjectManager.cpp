#include "Shell/ZebVCObjectManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

ZebVCObjectManager &ZebVCObjectManager::shared()
{
    // Deliberately never destroyed: its members may outlive every other static.
    static ZebVCObjectManager *const instance = new ZebVCObjectManager;
    return *instance;
}

void ZebVCObjectManager::append(std::shared_ptr<LifeCircleDelegate> object)
{
    if (object)
        m_objects.append(std::move(object));
}

void ZebVCObjectManager::removeObject(const LifeCircleDelegate *object)
{
    if (!object)
        return;
    QList<std::shared_ptr<LifeCircleDelegate>> dropped;
    QList<std::shared_ptr<LifeCircleDelegate>> kept;
    for (auto &entry : m_objects) {
        if (entry.get() == object)
            dropped.append(std::move(entry));
        else
            kept.append(std::move(entry));
    }
    m_objects = std::move(kept);
    if (dropped.isEmpty())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // `dropped` goes out of scope here
    m_dropped.append(std::move(dropped));
    // The call holds nothing: dropped unrun, it releases nothing either.
    QMetaObject::invokeMethod(app, [this] { releaseDropped(); }, Qt::QueuedConnection);
}

void ZebVCObjectManager::releaseDropped()
{
    // Taken out first: a destructor that drops another object queues its own release.
    const QList<std::shared_ptr<LifeCircleDelegate>> released = std::exchange(m_dropped, {});
}

void ZebVCObjectManager::releaseAll()
{
    // A destructor may hold or drop further objects: released until none is left.
    while (!m_objects.isEmpty() || !m_dropped.isEmpty()) {
        const QList<std::shared_ptr<LifeCircleDelegate>> held = std::exchange(m_objects, {});
        const QList<std::shared_ptr<LifeCircleDelegate>> dropped = std::exchange(m_dropped, {});
    }
}

bool ZebVCObjectManager::contains(const LifeCircleDelegate *object) const
{
    for (const auto &entry : m_objects) {
        if (entry.get() == object)
            return true;
    }
    return false;
}
