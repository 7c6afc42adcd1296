// The user file and the course files, damaged in the ways that once aborted the program:
// each is read as unreadable (no stored user, no course) and nothing else changes.
#include "DamagedPlists.h"
#include "PlistCodec.h"
#include "TestEnv.h"
#include "Course/ZNCourseManager.h"
#include "Common/ZNModel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

void writeRaw(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The user file is read through ZNModelFile, as the user holder reads it at every start:
// an unreadable file is no stored user, so the start is signed out.
TEST(DamagedFiles, UserFileThatCannotBeReadIsNoStoredUser)
{
    const QString plist = QDir(TestEnv::dataDir()).filePath(QStringLiteral("userInfo/userInfo.plist"));
    const qint64 before = DamagedPlists::peakResidentBytes();
    for (const DamagedPlists::Sample &sample : DamagedPlists::all()) {
        SCOPED_TRACE(sample.name);
        writeRaw(plist, sample.bytes);
        QString error;
        EXPECT_FALSE(ZNModelFile::read(plist, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_LT(DamagedPlists::peakResidentBytes() - before, qint64(256) << 20);

    QJsonObject user{{QStringLiteral("uID"), QStringLiteral("1001")}, {QStringLiteral("nick"), QStringLiteral("T")}};
    ASSERT_TRUE(ZNModelFile::write(plist, user));
    EXPECT_EQ(ZNModelFile::read(plist), user);
}

TEST(DamagedFiles, CourseFileThatCannotBeReadIsNoCourse)
{
    const QString local = TestEnv::dataDir() + QStringLiteral("/zeb_course/7/12/local");
    ZNCourseServices services = ZNCourseServices::standard();
    services.currentUser = [] {
        return std::optional<ZNCourseServices::User>(ZNCourseServices::User{QStringLiteral("7"), QStringLiteral("12"), {}});
    };
    services.isConnectionOpen = [] { return false; };
    const qint64 before = DamagedPlists::peakResidentBytes();
    for (const DamagedPlists::Sample &sample : DamagedPlists::all()) {
        SCOPED_TRACE(sample.name);
        ASSERT_TRUE(PlistCodec::writeFile(local + QStringLiteral("/localCourse.plist"), QVariantList{"5", "6"}));
        writeRaw(local + QStringLiteral("/5.plist"), sample.bytes);
        ASSERT_TRUE(PlistCodec::writeFile(local + QStringLiteral("/6.plist"),
                                          QVariantMap{{QStringLiteral("roomID"), 6}, {QStringLiteral("liveType"), 2}}));
        ZNCourseManager cache(services);
        ASSERT_EQ(cache.getLocalCourseCount(), 2);
        EXPECT_FALSE(cache.getLocalCourseWithIndex(0));
        const auto sound = cache.getLocalCourseWithIndex(1);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->roomID, 6);

        // A damaged list of courses is an empty list.
        writeRaw(local + QStringLiteral("/localCourse.plist"), sample.bytes);
        EXPECT_EQ(ZNCourseManager(services).getLocalCourseCount(), 0);
    }
    EXPECT_LT(DamagedPlists::peakResidentBytes() - before, qint64(256) << 20);
}
