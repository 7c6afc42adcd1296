#include "Shell/ZebVCObjectManager.h"
#include "Shell/ZebViewControllerObject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A screen-driving object that takes itself out of the registry when its screen is given up,
// and records which life-cycle calls reached it.
class ListObject : public ZebViewControllerObject
{
public:
    explicit ListObject(QStringList *calls)
        : m_calls(calls)
    {
    }
    ~ListObject() override { m_calls->append(QStringLiteral("destroyed")); }

    void viewDidLoad() override { m_calls->append(QStringLiteral("viewDidLoad")); }
    void viewWillAppear() override { m_calls->append(QStringLiteral("viewWillAppear")); }
    void viewDidAppear() override { m_calls->append(QStringLiteral("viewDidAppear")); }
    void viewWillDisappear() override { m_calls->append(QStringLiteral("viewWillDisappear")); }
    void viewDidDisappear() override { m_calls->append(QStringLiteral("viewDidDisappear")); }
    void removeFromMemory() override
    {
        ZebVCObjectManager::shared().removeObject(this);
        // Still alive here: the registry releases its references later.
        m_calls->append(QStringLiteral("removed:") + objectName());
    }

private:
    QStringList *m_calls;
};

struct RegistryTest : ::testing::Test {
    QStringList calls; // outlives what the registry still holds at the end of a test

    void TearDown() override
    {
        // Leave the process-wide registry empty for the next test.
        const auto left = ZebVCObjectManager::shared().objects();
        for (const auto &o : left)
            ZebVCObjectManager::shared().removeObject(o.get());
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(RegistryTest, OneRegistryPerProcess)
{
    EXPECT_EQ(&ZebVCObjectManager::shared(), &ZebVCObjectManager::shared());
}

TEST_F(RegistryTest, KeepsObjectsAliveThatScreensOnlyReferToWeakly)
{
    std::weak_ptr<LifeCircleDelegate> screenDelegate;
    {
        auto object = std::make_shared<ListObject>(&calls);
        ZebVCObjectManager::shared().append(object);
        screenDelegate = object;
    }
    ASSERT_FALSE(screenDelegate.expired());
    // The registry itself never calls its members.
    EXPECT_TRUE(calls.isEmpty());

    auto target = screenDelegate.lock();
    target->viewDidLoad();
    target->viewWillAppear();
    EXPECT_EQ(calls, QStringList({"viewDidLoad", "viewWillAppear"}));
}

TEST_F(RegistryTest, RemovingAnObjectDropsAllItsEntriesAndKeepsTheOthersInOrder)
{
    auto a = std::make_shared<ListObject>(&calls);
    auto b = std::make_shared<ListObject>(&calls);
    auto c = std::make_shared<ListObject>(&calls);
    auto &registry = ZebVCObjectManager::shared();
    registry.append(a);
    registry.append(b);
    registry.append(a);
    registry.append(c);
    registry.append(nullptr);
    ASSERT_EQ(registry.objects().size(), 4);

    registry.removeObject(a.get());
    ASSERT_EQ(registry.objects().size(), 2);
    EXPECT_EQ(registry.objects().at(0).get(), b.get());
    EXPECT_EQ(registry.objects().at(1).get(), c.get());
    EXPECT_FALSE(registry.contains(a.get()));
    EXPECT_TRUE(registry.contains(c.get()));

    // Removing what is not held changes nothing.
    registry.removeObject(a.get());
    registry.removeObject(nullptr);
    EXPECT_EQ(registry.objects().size(), 2);
}

TEST_F(RegistryTest, AnObjectRemovingItselfIsReleasedOnlyAfterItsCallReturns)
{
    std::weak_ptr<LifeCircleDelegate> screenDelegate;
    QPointer<ListObject> watch;
    {
        auto object = std::make_shared<ListObject>(&calls);
        object->setObjectName(QStringLiteral("live"));
        watch = object.get();
        ZebVCObjectManager::shared().append(object);
        ZebVCObjectManager::shared().append(object);
        screenDelegate = object;
    }

    // The screen is given up: it calls through a raw pointer, as a weak holder does.
    LifeCircleDelegate *raw = screenDelegate.lock().get();
    raw->removeFromMemory();
    EXPECT_EQ(calls, QStringList({"removed:live"}));
    EXPECT_TRUE(ZebVCObjectManager::shared().objects().isEmpty());
    EXPECT_FALSE(watch.isNull());

    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(screenDelegate.expired());
    EXPECT_EQ(calls, QStringList({"removed:live", "destroyed"}));
}

// At the application's end no event loop runs the release of what was dropped, and Qt destroys
// the calls no loop ran under its posted-event lock. No such call holds an object (dropping the
// calls unrun leaves it alive), and releaseAll releases it then, with what is still held.
TEST_F(RegistryTest, TheEndReleasesWhatIsHeldAndWhatNoEventLoopReleased)
{
    auto &registry = ZebVCObjectManager::shared();
    QPointer<ListObject> held;
    QPointer<ListObject> dropped;
    {
        auto a = std::make_shared<ListObject>(&calls);
        auto b = std::make_shared<ListObject>(&calls);
        held = a.get();
        dropped = b.get();
        registry.append(a);
        registry.append(b);
        registry.removeObject(b.get());
    }
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_FALSE(dropped.isNull());
    EXPECT_FALSE(held.isNull());

    registry.releaseAll();
    EXPECT_TRUE(dropped.isNull());
    EXPECT_TRUE(held.isNull());
    EXPECT_TRUE(registry.objects().isEmpty());
    EXPECT_EQ(calls, QStringList({"destroyed", "destroyed"}));
}
