/*
 * Checks what is kept for a course outside its model: the share link and the QR code cached under
 * it, the snapshots of whiteboard pages and the pictures inserted into a board. The signed-in user
 * and the ORVALIS_WEB_HOST variable are shared by the whole process, so the fixture sets them up
 * before each test and clears them after it. Expected paths start from ZebPathManager::coursePath,
 * and files written there are read back from disk. The tests that write files use different room
 * numbers, which keeps one test's files out of another's folder.
 */
#include "TestEnv.h"
#include "TestImages.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Kit/ZebImageLoader.h"
#include "Shell/ZebPathManager.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <memory>

namespace {

ZebCourseModel courseOf(qint64 roomID, const QString &shareUrl = QString())
{
    ZebCourseModel course;
    course.roomID = roomID;
    course.shareUrl = shareUrl;
    return course;
}

void signIn(const QString &uID)
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = uID;
    ZNUserInfoMgr::getInstance().setUserInfo(user);
}

using TestImages::encoded;

// Takes the format from the bytes alone: the buffer has no file name that could hint at one, and
// it must be open for reading before QImageReader can look at it. Bytes of no known format give an
// empty array.
QByteArray formatOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

class CourseFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        qputenv("ORVALIS_WEB_HOST", "https://web.orvalis.test/");
    }
    void TearDown() override
    {
        qunsetenv("ORVALIS_WEB_HOST");
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }
};

} // namespace

// A link needs a signed-in user, even when the course brings its own share address. With user u1
// and room 42, an empty or 4-character address gives way to a link ending in /u1/42, while the
// 5-character "abcde" is returned unchanged.
TEST_F(CourseFiles, ShareLink)
{
    const struct {
        const char *name;
        QString uID; // empty: nobody signed in
        QString shareUrl;
        std::optional<QString> link;
    } cases[] = {
        {"nobody signed in", QString(), QStringLiteral("https://share.example/c/42"), std::nullopt},
        {"made from the web host", QStringLiteral("u1"), QString(),
         QStringLiteral("https://web.orvalis.test/?#/course/pre/live/u1/42")},
        {"a 4-character share address is too short", QStringLiteral("u1"), QStringLiteral("abcd"),
         QStringLiteral("https://web.orvalis.test/?#/course/pre/live/u1/42")},
        {"the service's own address", QStringLiteral("u1"), QStringLiteral("abcde"), QStringLiteral("abcde")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Signing out first keeps a row without a uID from running with the user of the row before
        // it.
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
        if (!c.uID.isEmpty())
            signIn(c.uID);
        EXPECT_EQ(courseShareLink(courseOf(42, c.shareUrl)), c.link);
    }
}

// The cache key is the share link, which holds both the user and the room, so changing either one
// misses the stored picture.
TEST_F(CourseFiles, ShareQrCodeIsCachedUnderTheLinkOfTheSignedInUser)
{
    QImage qr(30, 30, QImage::Format_RGB32);
    qr.fill(Qt::black);
    const ZebCourseModel course = courseOf(4242);
    cacheShareQRCode(qr, course); // nobody signed in: nothing is kept
    EXPECT_FALSE(cachedShareQRCode(course).has_value());

    signIn(QStringLiteral("u7"));
    EXPECT_FALSE(cachedShareQRCode(course).has_value());
    cacheShareQRCode(qr, course);
    ASSERT_TRUE(cachedShareQRCode(course).has_value());
    EXPECT_EQ(cachedShareQRCode(course)->size(), QSize(30, 30));
    EXPECT_FALSE(cachedShareQRCode(courseOf(4243)).has_value());
    signIn(QStringLiteral("u8"));
    EXPECT_FALSE(cachedShareQRCode(course).has_value()) << "another user's link";
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    EXPECT_FALSE(cachedShareQRCode(course).has_value());
}

// The whiteboard number names the folder and the page number the file, so WBID 5, page 3 becomes
// snap/5/3.jpg. Zero and negative board numbers are used as they are.
TEST_F(CourseFiles, SnapshotPaths)
{
    const ZebCourseModel course = courseOf(42);
    const QString folder = *ZebPathManager::coursePath(course);
    const struct {
        qint64 WBID;
        quint64 page;
        QString path;
    } cases[] = {
        {5, 3, folder + QStringLiteral("/snap/5/3.jpg")},
        {0, 1, folder + QStringLiteral("/snap/0/1.jpg")},
        {-7, 12, folder + QStringLiteral("/snap/-7/12.jpg")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ZebWbVecSwitchPage page;
        page.WBID = c.WBID;
        page.curPage = c.page;
        EXPECT_EQ(snapshotPath(course, page), c.path);
        EXPECT_TRUE(QFileInfo(QFileInfo(c.path).path()).isDir()) << "its folder is made";
        EXPECT_FALSE(loadSnapshot(course, page).has_value()) << "never written";
    }

    ZebWbVecSwitchPage page;
    page.WBID = 5;
    page.curPage = 3;
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    // The save works because snapshotPath has already made the folder; QImage::save does not
    // create one.
    ASSERT_TRUE(shot.save(*snapshotPath(course, page), "JPEG"));
    const auto loaded = loadSnapshot(course, page);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(320, 180));

    QFile damaged(*snapshotPath(course, page));
    // Opening with WriteOnly empties the file, so only the text is left of the picture. A file
    // that exists but does not decode must count as no snapshot.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a jpeg");
    damaged.close();
    EXPECT_FALSE(loadSnapshot(course, page).has_value());
}

// PNG, JPEG and GIF data are stored byte for byte. The TIFF and BMP pictures are encoded again:
// with transparency as PNG, since JPEG has no alpha channel, and otherwise as JPEG.
TEST_F(CourseFiles, InsertedImagesKeepAFormatThatMatchesTheirName)
{
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 90));
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    const QByteArray png = encoded(clear, "PNG");
    const QByteArray jpeg = encoded(photo, "JPEG");
    // The image library reads GIF but does not write it: a one-pixel GIF by hand.
    const QByteArray gif = QByteArray::fromHex("47494638396101000100800000ffffff0000002c00000000010001000002024401003b");
    const struct {
        const char *name;
        QByteArray data;
        QString extension;
        QByteArray storedFormat;
        bool sameBytes;
    } cases[] = {
        {"png with transparency", png, QStringLiteral(".png"), "png", true},
        {"photo", jpeg, QStringLiteral(".jpg"), "jpeg", true},
        {"gif", gif, QStringLiteral(".gif"), "gif", true},
        {"tiff photo, encoded again", encoded(photo, "TIFF"), QStringLiteral(".jpg"), "jpeg", false},
        {"tiff with transparency, encoded again", encoded(clear, "TIFF"), QStringLiteral(".png"), "png", false},
        {"bmp", encoded(photo, "BMP"), QStringLiteral(".jpg"), "jpeg", false},
    };
    const ZebCourseModel course = courseOf(77);
    const QString folder = *ZebPathManager::coursePath(course) + QStringLiteral("/image/");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZebWbVecFile vector(QStringLiteral("image"));
        vector.ID = QStringLiteral("u1_%1").arg(++n);
        const auto image = saveInsertedImage(course, vector, c.data);
        ASSERT_TRUE(image.has_value());
        EXPECT_FALSE(image->isNull());
        EXPECT_EQ(vector.url, folder + vector.ID + c.extension);
        QFile file(vector.url);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        EXPECT_EQ(formatOf(stored), c.storedFormat);
        // Equality must match in both directions: a needless second encoding of a PNG fails here
        // as much as a TIFF stored unchanged.
        EXPECT_EQ(stored == c.data, c.sameBytes);
    }
}

// A refused insert returns nothing and does not touch vector.url, whether the data, the ID or the
// folder is the reason.
TEST_F(CourseFiles, AnInsertThatCannotBeStoredLeavesTheVectorAlone)
{
    const QByteArray png = encoded(QImage(8, 8, QImage::Format_RGB32), "PNG");
    const ZebCourseModel course = courseOf(78);
    // The first row opens with a GIF signature, so a look at the signature alone would let it
    // through.
    const struct {
        const char *name;
        QString id;
        QByteArray data;
    } cases[] = {
        {"not a picture", QStringLiteral("u1_1"), QByteArray("GIF89a but not really")},
        {"no bytes", QStringLiteral("u1_2"), QByteArray()},
        {"an ID that is a path", QStringLiteral("../../escape"), png},
        {"an ID with a slash", QStringLiteral("a/b"), png},
        {"an empty ID", QString(), png},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZebWbVecFile vector(QStringLiteral("image"));
        vector.ID = c.id;
        vector.url = QStringLiteral("before");
        EXPECT_FALSE(saveInsertedImage(course, vector, c.data).has_value());
        EXPECT_EQ(vector.url, QStringLiteral("before"));
    }
    EXPECT_FALSE(QFile::exists(*ZebPathManager::coursePath(course) + QStringLiteral("/escape.png")));

    // The image folder cannot be made: a file stands in its place.
    const ZebCourseModel blocked = courseOf(79);
    // Room 79 is used for nothing else here, so no earlier insert has made its image folder and a
    // plain file can take that name.
    QFile blocker(*ZebPathManager::coursePath(blocked) + QStringLiteral("/image"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ZebWbVecFile vector(QStringLiteral("image"));
    vector.ID = QStringLiteral("u1_9");
    EXPECT_FALSE(saveInsertedImage(blocked, vector, png).has_value());
    EXPECT_TRUE(vector.url.isEmpty());
}
