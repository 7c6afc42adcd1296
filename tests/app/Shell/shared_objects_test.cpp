// The application's shared objects: once their teardown has begun, none is made again on
// demand; a new run makes them anew; and a program that ends while one of them still writes
// ends cleanly, with the write done.
#include "MemoryCredentialStore.h"
#include "TestEnv.h"
#include "Course/ZNCourseManager.h"
#include "Shell/SharedObjects.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QProcess>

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

// A program quits while the image cache writes a large picture to disk (a cover or a QR code
// stored just before the last window closed). The cache's writer must finish before the
// application object goes: a writer still running meets the process's exit handlers (a
// crash), or is cut off by the exit (no file). Once as the program makes its shared objects,
// once with the loader alone, as test programs use it. Run a few times each, as what goes
// wrong at the end of a process is a race.
TEST(SharedObjectsExit, AProgramEndingWhileTheImageCacheWritesEndsCleanlyWithThePictureWritten)
{
    const QString key = QStringLiteral("https://covers.example.com/course/7.png");
    const QString cacheFile = TestEnv::dataDir() + QStringLiteral("/Caches/images/")
                              + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    constexpr int kRuns = 6;
    for (const char *mode : {"shared-objects", "loader-only"}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(testing::Message() << mode << ", run " << run + 1 << " of " << kRuns);
            QDir(TestEnv::dataDir()).removeRecursively();
            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedChannels);
            program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/image_cache_exit_program"),
                          {QString::fromLatin1(mode), key});
            ASSERT_TRUE(program.waitForFinished(90000));
            ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed";
            EXPECT_EQ(program.exitCode(), 0);
            QImageReader reader(cacheFile);
            const QImage picture = reader.read();
            EXPECT_EQ(picture.size(), QSize(2400, 2400))
                << "the picture was not written whole: " << qPrintable(reader.errorString());
        }
    }
}

} // namespace
