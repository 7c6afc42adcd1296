#include "AtomicFile.h"
#include "PathHelper.h"
#include "TestEnv.h"
#include "Log/ZNPathManager.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// What the application writes under the data root is its user's alone: the user file
// holds the unmasked phone number.
TEST(PathHelper, NewFoldersAre0700AndStateFiles0600)
{
    const QString root = TestEnv::dataDir();
    const QString made = ZNPathManager::sharedManager().createFolderWithSuffix(QStringLiteral("userInfo/deeper"));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(modeOf(root + QStringLiteral("/userInfo")), 0700);
    EXPECT_EQ(modeOf(made), 0700);

    const QString state = root + QStringLiteral("/zeb_course/7/12/local/1.plist");
    ASSERT_TRUE(AtomicFile::write(state, "<plist/>"));
    EXPECT_EQ(modeOf(state), 0600);
    for (const char *folder : {"/zeb_course", "/zeb_course/7", "/zeb_course/7/12", "/zeb_course/7/12/local"})
        EXPECT_EQ(modeOf(root + QLatin1String(folder)), 0700) << folder;
    // Written again over a file another program left readable to all.
    ASSERT_TRUE(QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    ASSERT_TRUE(AtomicFile::write(state, "<plist></plist>"));
    EXPECT_EQ(modeOf(state), 0600);

    ASSERT_TRUE(ZNPathManager::sharedManager().createFile(root + QStringLiteral("/empty")));
    EXPECT_EQ(modeOf(root + QStringLiteral("/empty")), 0600);
}

// The parts are appended as text, so whatever they hold, the result stays in the folder.
TEST(PathHelper, StorePathStaysInsideItsFolder)
{
    const QString base = TestEnv::dataDir() + QStringLiteral("/cache");
    ASSERT_TRUE(PathHelper::makeFolder(base));
    const struct {
        const char *relative;
        const char *fileName;
        const char *expected; // relative to base; nullptr when refused
    } cases[] = {
        {"/img/", "a.png", "/img/a.png"},
        {"", "/a.png", "/a.png"},
        {"/img/", "../b.png", "/img/../b.png"},
        {"", "x.png", nullptr},          // the sibling folder "cachex.png"
        {"/../", "x.png", nullptr},
        {"/img/", "../../x.png", nullptr},
        {"/img/../../other/", "x", nullptr},
        {"/", "", nullptr},              // the folder itself is no file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.relative) + " + " + c.fileName);
        const QString got = PathHelper::storePath(base, QString::fromUtf8(c.relative), QString::fromUtf8(c.fileName));
        if (c.expected)
            EXPECT_EQ(got, base + QString::fromUtf8(c.expected));
        else
            EXPECT_TRUE(got.isEmpty()) << got.toStdString();
    }
    EXPECT_TRUE(PathHelper::isFolder(base + QStringLiteral("/img")));
    EXPECT_FALSE(QDir(TestEnv::dataDir() + QStringLiteral("/other")).exists());

    const QString caches = ZNPathManager::sharedManager().cacheDirectory();
    EXPECT_EQ(ZNPathManager::sharedManager().storePathWithRelativePath(QStringLiteral("/thumbs/"), QStringLiteral("1.jpg")),
              caches + QStringLiteral("/thumbs/1.jpg"));
    EXPECT_TRUE(ZNPathManager::sharedManager().storePathWithRelativePath(QStringLiteral("/../"), QStringLiteral("x")).isEmpty());
}
