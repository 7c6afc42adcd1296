#include "Shell/ZebVCObjectManager.h"

#include <QCoreApplication>
#include <QMetaObject>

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
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [held = std::move(dropped)]() mutable { held.clear(); }, Qt::QueuedConnection);
    }
    // Otherwise `dropped` goes out of scope here.
}

bool ZebVCObjectManager::contains(const LifeCircleDelegate *object) const
{
    for (const auto &entry : m_objects) {
        if (entry.get() == object)
            return true;
    }
    return false;
}
