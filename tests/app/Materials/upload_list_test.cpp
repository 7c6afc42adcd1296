// The shared list of material uploads, in a program of its own: its first use matters.
#include "TestEnv.h"
#include "Materials/ZebResourceUploadManager.h"
#include "Materials/ZebResourceUploadObject.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(UploadList, FirstUseClearsLeftoversAndRemovingDeletesOnlyTheUploadsFolder)
{
    const QString root = ZebResourceUploadObject::uploadRoot();
    ASSERT_TRUE(QDir().mkpath(root + "/1700000000-1"));
    QFile leftover(root + "/1700000000-1/1.jpg");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    ZebResourceUploadManager &list = ZebResourceUploadManager::shared();
    EXPECT_FALSE(QDir(root).exists());
    EXPECT_EQ(&list, &ZebResourceUploadManager::shared());

    auto upload = std::make_shared<ZebResourceUploadObject>();
    list.addTask(upload);
    list.addTask(upload);
    EXPECT_EQ(list.tasks().size(), 1);
    // Never prepared: no folder of its own, and removing touches no other.
    ASSERT_TRUE(QDir().mkpath(root + "/other"));
    list.removeTask(upload.get());
    EXPECT_TRUE(list.tasks().isEmpty());
    EXPECT_TRUE(QDir(root + "/other").exists());
}
