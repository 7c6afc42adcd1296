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
    Held dropped;
    Held kept;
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
    m_dropped->append(std::move(dropped));
    QMetaObject::invokeMethod(
        app,
        [pending = std::weak_ptr<Held>(m_dropped)] {
            const std::shared_ptr<Held> list = pending.lock();
            if (!list)
                return;
            // Taken out first: a destructor that drops another object queues its own release.
            const Held released = std::exchange(*list, {});
        },
        Qt::QueuedConnection);
}

void ZebVCObjectManager::releaseAll()
{
    // A destructor may hold or drop further objects: released until none is left.
    while (!m_objects.isEmpty() || !m_dropped->isEmpty()) {
        const Held held = std::exchange(m_objects, {});
        const Held dropped = std::exchange(*m_dropped, {});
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
