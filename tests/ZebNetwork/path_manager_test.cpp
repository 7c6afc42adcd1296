/*
 * Checks the path manager's listing, folder creation, file tests and removal against real files
 * under the test data folder. The tests share one manager instance and build what they need on
 * disk first. Much of what they fix is how failure is reported: an empty optional for a listing, a
 * null string for a folder, false for the rest.
 */
#include "Log/ZNPathManager.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Opening for writing also empties a file that already exists.
void touch(const QString &path, const QByteArray &content = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(ZNPathManager, FilesAtPathListsOnlyFilesSortedAsText)
{
    const ZNPathManager &pm = ZNPathManager::sharedManager();
    const QString root = TestEnv::dataDir();
    const QString dir = root + QStringLiteral("/list");

    // A missing folder, or a plain file in its place, gives no value, which a caller can tell from
    // the empty list of an empty folder.
    EXPECT_FALSE(pm.filesAtPath(dir).has_value());
    touch(root + QStringLiteral("/plain"));
    EXPECT_FALSE(pm.filesAtPath(root + QStringLiteral("/plain")).has_value());

    QDir().mkpath(dir);
    ASSERT_TRUE(pm.filesAtPath(dir).has_value());
    EXPECT_TRUE(pm.filesAtPath(dir)->isEmpty());

    for (const char *name : {"b.log", "a.log", "B.log", "c.txt", ".hidden.log", "x.log.gz"})
        touch(dir + QLatin1Char('/') + QLatin1String(name));
    QDir().mkpath(dir + QStringLiteral("/folder.log"));

    // Order is by character code, so "." comes before capitals and capitals before small letters.
    // The suffix must end the name: "x.log.gz" is no match for ".log". Hidden files count, while
    // "folder.log" is left out as a folder.
    const struct {
        QString suffix;
        QStringList names;
    } cases[] = {
        {QString(), {".hidden.log", "B.log", "a.log", "b.log", "c.txt", "x.log.gz"}},
        {QStringLiteral(".log"), {".hidden.log", "B.log", "a.log", "b.log"}},
        {QStringLiteral(".zip"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix.toStdString());
        EXPECT_EQ(pm.filesAtPath(dir, c.suffix), std::optional<QStringList>(c.names));
    }
}

TEST(ZNPathManager, FoldersAreMadeInsideTheDataRootOnly)
{
    const ZNPathManager &pm = ZNPathManager::sharedManager();
    const QString root = TestEnv::dataDir();
    EXPECT_EQ(pm.documentDirectory(), root);
    EXPECT_EQ(pm.directoryPath(1), root);
    EXPECT_EQ(pm.directory(ZNPathManager::Directory::Downloads), TestEnv::downloadDir());

    const QString made = pm.createFolderWithSuffix(QStringLiteral("a/b/c"));
    EXPECT_EQ(made, root + QStringLiteral("/a/b/c"));
    EXPECT_TRUE(pm.isFolderExist(made));
    EXPECT_EQ(pm.createFolderWithSuffix(QStringLiteral("a/b/c")), made);
    // An empty suffix names the root itself, which already exists.
    EXPECT_EQ(pm.createFolderWithSuffix(QString()), root);

    // A path that climbs out of the root is refused before anything is created.
    EXPECT_TRUE(pm.createFolderWithSuffix(QStringLiteral("../escape")).isNull());
    EXPECT_FALSE(QDir(root + QStringLiteral("/../escape")).exists());

    // A plain file in the way makes creation fail, both at its own path and below it.
    touch(root + QStringLiteral("/file"));
    EXPECT_TRUE(pm.createFolderWithSuffix(QStringLiteral("file")).isNull());
    EXPECT_FALSE(pm.createFolderWithPath(root + QStringLiteral("/file/sub")));
}

TEST(ZNPathManager, FileTestsCreationAndRemoval)
{
    const ZNPathManager &pm = ZNPathManager::sharedManager();
    const QString root = TestEnv::dataDir();
    const QString folder = root + QStringLiteral("/f");
    const QString file = folder + QStringLiteral("/x.txt");
    QDir().mkpath(folder);
    touch(file, "old content");

    EXPECT_TRUE(pm.isFileExist(file));
    EXPECT_FALSE(pm.isFileExist(folder));
    EXPECT_TRUE(pm.isFolderExist(folder));
    EXPECT_FALSE(pm.isFolderExist(file));
    EXPECT_TRUE(pm.isFileExistWithSuffix(QStringLiteral("f/x.txt")));
    EXPECT_TRUE(pm.isFolderExistWithSuffix(QStringLiteral("/f")));

    // Creating over an existing file succeeds and empties it.
    EXPECT_TRUE(pm.createFile(file));
    EXPECT_EQ(QFileInfo(file).size(), 0);
    // The parent folder is not created along the way.
    EXPECT_FALSE(pm.createFile(root + QStringLiteral("/missing/y.txt")));

    EXPECT_TRUE(pm.removeFolderOrFile(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The second removal finds nothing and still reports success, as the path is gone either way.
    EXPECT_TRUE(pm.removeFolderOrFile(folder));
    EXPECT_FALSE(pm.isFileExist(root + QStringLiteral("/missing")));
}
