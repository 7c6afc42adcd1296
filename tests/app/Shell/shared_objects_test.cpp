// The application's shared objects: once their teardown has begun, none is made again on
// demand; a new run makes them anew.
#include "MemoryCredentialStore.h"
#include "TestEnv.h"
#include "Course/ZNCourseManager.h"
#include "Shell/SharedObjects.h"

#include <gtest/gtest.h>

namespace {

SharedObjects::Options memoryStore()
{
    SharedObjects::Options options;
    options.credentialStore = std::make_shared<MemoryCredentialStore>();
    return options;
}

TEST(SharedObjectsDeathTest, TheCourseCacheIsNeverMadeAgainAfterTheTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        SharedObjects objects(memoryStore());
        ZNCourseManager &cache = objects.ensureCourseCache();
        EXPECT_EQ(&ZNCourseManager::getInstance(), &cache);
    }
    EXPECT_FALSE(ZNCourseManager::hasInstance());
    EXPECT_DEATH(ZNCourseManager::getInstance(), "after the application's shutdown began");

    // The next run's objects: its cache is there again.
    SharedObjects again(memoryStore());
    ZNCourseManager &next = again.ensureCourseCache();
    EXPECT_EQ(&ZNCourseManager::getInstance(), &next);
}

} // namespace
