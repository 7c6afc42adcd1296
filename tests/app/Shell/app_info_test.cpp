// Application info, the price flag, course folders and the small models the shell reads.
#include "Common/NotificationCenter.h"
#include "TestEnv.h"
#include "Shell/ZebApiResponse.h"
#include "Shell/ZebLiveAppInfo.h"
#include "Shell/ZebPathManager.h"
#include "Shell/ZebShowPrice.h"
#include "Shell/Upload/ZebSystemUploadLog.h"
#include "Shell/Upload/ZebUploadFileType.h"
#include "Shell/Upload/ZebUploadLogFileInfo.h"

#include <QDir>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// A literal that doesn't parse gives a null document, and object() turns that into an empty
// object. A typo in a test string therefore reads like "{}" instead of failing here.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The settings outlive a single test, so the version test calls this first, to begin without
// stored values, and last, to leave none behind for others.
void forgetStoredVersions()
{
    QSettings settings;
    for (const char *key : {"ZebLiveAppInfo.UUID", "ZebOnlineVersionKey", "ZebAppStoreVersionKey"})
        settings.remove(QLatin1String(key));
}

} // namespace

// The ending decides the kind, whatever its letter case. A lone .gz has no kind though .tar.gz has
// one, and a bare "pdf" without a dot is not taken for an ending.
TEST(UploadFileType, FromFileNameAndAsRequestText)
{
    const struct {
        const char *name;
        std::optional<ZebUploadFileType> kind;
    } cases[] = {
        {"/p/a.pdf", ZebUploadFileType::pdf},      {"photo.JPEG", ZebUploadFileType::jpg},
        {"photo.jpg", ZebUploadFileType::jpg},     {"x.PNG", ZebUploadFileType::png},
        {"clip.mp4", ZebUploadFileType::mp4},      {"notes.txt", ZebUploadFileType::txt},
        {"1714550400000.zip", ZebUploadFileType::zip}, {"/logs/1.tar.gz", ZebUploadFileType::gtar},
        {"archive.gz", std::nullopt},              {"pdf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZebUploadFileTypeInit(QString::fromUtf8(c.name)), c.kind) << c.name;
    // Both .jpg and .jpeg map to one kind, so its text is "jpg" whichever spelling the file had.
    EXPECT_EQ(ZebUploadFileTypeText(ZebUploadFileType::gtar), QStringLiteral("tar.gz"));
    EXPECT_EQ(ZebUploadFileTypeText(ZebUploadFileType::jpg), QStringLiteral("jpg"));
}

TEST(LiveAppInfo, DeviceIdentifierSurvivesARestartAndStoredVersionsMustBeTexts)
{
    forgetStoredVersions();
    ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("88"));
    const QString first = ZebLiveAppInfo::deviceUUID();
    // 32 hex digits and 4 hyphens make 36; the braced form of a UUID would be 38.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(ZebLiveAppInfo::onlineVersion(), QStringLiteral("2.0.2")) << "no stored online version";
    EXPECT_EQ(ZebLiveAppInfo::appStoreVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(ZebLiveAppInfo::buildVersion(), QStringLiteral("88"));

    // QVariant turns a list of exactly one string into that string, so a plain toString() could
    // yield "1.2.0" here. The stored type has to be checked for the default 1.0.0 to come back.
    QSettings().setValue(QStringLiteral("ZebAppStoreVersionKey"), QStringList{QStringLiteral("1.2.0")});
    ZebLiveAppInfo::setOnlineVersion(QStringLiteral("2.1.0"));
    // Stands for the restart. The running version is again 2.0.2, so the 2.1.0 expected below can
    // only come from the stored value.
    ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("88"));
    EXPECT_EQ(ZebLiveAppInfo::deviceUUID(), first);
    EXPECT_EQ(ZebLiveAppInfo::onlineVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(ZebLiveAppInfo::appStoreVersion(), QStringLiteral("1.0.0")) << "a list is not a version";
    forgetStoredVersions();
}

TEST(ShowPrice, HiddenOnlyWhileTheRunningVersionIsAheadAndAnnouncedOnChange)
{
    int posts = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, ShowPriceChange, [&](const QVariantMap &) { ++posts; });
    ZebLiveAppInfo::resetForTesting(QStringLiteral("2.0.2"), QStringLiteral("1"));

    const struct {
        const char *online;
        bool shown;
        int postsAfter;
    } steps[] = {
        {"2.0.1", false, 0}, // the flag starts false: nothing to announce
        {"2.0.2", true, 1},  {"2.0.3", true, 1}, {"2.0.2.0", true, 1},
        {"1.9", false, 2},   {"2.1", true, 3},
    };
    // The flag is shared by the whole process; without this the first row would depend on what ran
    // before.
    resetShowPriceForTesting();
    for (const auto &s : steps) {
        applyPriceRule(QString::fromLatin1(s.online));
        EXPECT_EQ(showPrice(), s.shown) << s.online;
        EXPECT_EQ(posts, s.postsAfter) << s.online;
    }
    resetShowPriceForTesting();
}

TEST(CoursePath, SignedInUserOrPublicAndOnlyDecimalComponents)
{
    // Made absolute so that it compares as text with the returned paths.
    const QString root = QDir(TestEnv::dataDir()).absolutePath();
    EXPECT_EQ(ZebPathManager::coursePathForUser(nullptr, 42), root + QStringLiteral("/Public/Public/42"));
    // Asking for the path also creates the folder.
    EXPECT_TRUE(QDir(root + QStringLiteral("/Public/Public/42")).exists());

    ZebUserInfoModel user;
    user.uID = QStringLiteral("1001");
    user.classroom = QStringLiteral("3");
    EXPECT_EQ(ZebPathManager::coursePathForUser(&user, 123456), root + QStringLiteral("/1001/3/123456"));

    // User and classroom become folder names, so a value with dots or slashes could lead out of
    // the data folder, and an empty one would drop a level. Such input gives no path at all, not a
    // corrected one.
    for (const auto &[uID, classroom] : {std::pair{"../..", "3"}, {"1001", "3/../../x"}, {"", "3"}, {"12a", "3"}}) {
        user.uID = QString::fromLatin1(uID);
        user.classroom = QString::fromLatin1(classroom);
        EXPECT_EQ(ZebPathManager::coursePathForUser(&user, 7), std::nullopt) << uID << " " << classroom;
    }
    // The minus sign is no decimal digit, so a negative room is refused even for the public
    // folder.
    EXPECT_EQ(ZebPathManager::coursePathForUser(nullptr, -1), std::nullopt);
}

TEST(ServiceModels, LenientReadsOfAnswersTargetsAndLogRequests)
{
    EXPECT_EQ(ZebApiResponse::fromJson(json(R"({"v":{"ret":"0","data":{}}})")).v->ret, 0);
    EXPECT_EQ(ZebApiResponse::fromJson(json(R"({"v":{"ret":"7"}})")).v->ret, 7);
    EXPECT_EQ(ZebApiResponse::fromJson(json(R"({"v":{"data":{"a":1}}})")).v->ret, 0) << "absent ret reads 0";
    EXPECT_FALSE(ZebApiResponse::fromJson(json(R"({"v":"text"})")).v.has_value());
    // Data of the wrong type is dropped alone: v is still there, whereas a v that is not an object
    // is itself absent.
    EXPECT_FALSE(ZebApiResponse::fromJson(json(R"({"v":{"data":[1]}})")).v->data.has_value());

    EXPECT_EQ(ZebUploadLogFileInfo::fromJson(json(R"({"fileID":42})")).fileID, QStringLiteral("42"));
    EXPECT_EQ(ZebUploadLogFileInfo::fromJson(json(R"({"fileID":"a7"})")).fileID, QStringLiteral("a7"));
    // QString compares null and empty as equal, so this does not tell which of them an absent
    // fileID gives.
    EXPECT_EQ(ZebUploadLogFileInfo::fromJson(json("{}")).fileID, QStringLiteral(""));
    EXPECT_FALSE(ZebUploadLogFileInfo::fromJson(json(R"({"sts":"x"})")).sts.has_value());

    const auto request =
        ZebSystemUploadLog::fromJson(json(R"({"begin_time":"2024-05-01 10:00:00","end_time":"2024-05-01 25:00:00"})"));
    EXPECT_EQ(request.beginDate(), QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    // Hour 25 does not exist, so the end is absent rather than rolled over to the next day, and
    // the valid begin is unaffected.
    EXPECT_EQ(request.endDate(), std::nullopt);
    EXPECT_EQ(ZebSystemUploadLog::fromJson(json("{}")).beginDate(), std::nullopt);
}
