// The shared course cache created before anything else while a signed-in user is stored:
// reading that user creates the user holder, whose stored user is restored only when the
// credential store answers. Creating the cache must neither re-enter it nor block, and the
// restored user must reach the cache afterwards.
#include "MemoryCredentialStore.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "Course/ZNCourseManager.h"
#include "UserInfo/ZNUserInfoMgr.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

TEST(CourseCacheCreation, CacheCreatedFirstWithAStoredUserDoesNotHang)
{
    auto store = std::make_shared<MemoryCredentialStore>();
    store->write(ZNUserInfoMgr::kTokenKey, QStringLiteral("session-token"));
    CredentialStore::setShared(store);
    const QString userFolder = TestEnv::dataDir() + QStringLiteral("/userInfo");
    ASSERT_TRUE(QDir().mkpath(userFolder));
    ASSERT_TRUE(PlistCodec::writeFile(userFolder + QStringLiteral("/userInfo.plist"),
                                      QVariantMap{{QStringLiteral("uID"), QStringLiteral("7")},
                                                  {QStringLiteral("classroom"), QStringLiteral("12")},
                                                  {QStringLiteral("nick"), QStringLiteral("teacher")}}));

    // A hang cannot be caught by an assertion; the watchdog ends the run with a message.
    std::atomic_bool created = false;
    std::thread watchdog([&created] {
        for (int i = 0; i < 200 && !created; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!created) {
            std::fprintf(stderr, "creating the course cache did not finish\n");
            std::abort();
        }
    });
    ZNCourseManager &cache = ZNCourseManager::getInstance();
    created = true;
    watchdog.join();

    ASSERT_TRUE(TestEnv::waitFor([] { return ZNUserInfoMgr::getInstance().isLogined(); }));
    EXPECT_EQ(cache.localCourseFolder(), TestEnv::dataDir() + QStringLiteral("/zeb_course/7/12/local"));

    // Later changes of the user still reach the cache.
    auto user = ZNUserInfoMgr::getInstance().userInfo();
    ASSERT_TRUE(user);
    auto moved = std::make_shared<ZebUserInfoModel>(*user);
    moved->classroom = QStringLiteral("13");
    ZNUserInfoMgr::getInstance().setUserInfo(moved);
    EXPECT_EQ(cache.localCourseFolder(), TestEnv::dataDir() + QStringLiteral("/zeb_course/7/13/local"));
}
