/*
 * Checks how material records become resource objects and how the path manager turns suffixes into
 * places on disk. Records enter as variant maps or parsed JSON and are read back through getters,
 * then compared after a round trip. The path checks work on real files below the test data
 * directory. The path manager is one shared object, so a root folder set for one check has to be
 * cleared before the next.
 */
#include "TestEnv.h"
#include "Common/ZWBPathManager.h"
#include "Resource/ZebWhiteBoardResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Case does not matter (PPTX, Pdf), and the extension at the end decides: "pdf" in a host name
// does not count. An unlisted extension, none at all or a missing address reads as a whiteboard.
TEST(WhiteBoardResource, TypeComesFromTheFileExtension)
{
    const struct {
        std::optional<QString> url;
        ZebResourceType type;
    } cases[] = {
        {u"https://cdn.example.invalid/a/Lesson.PPTX"_s, ZebResourceType::ppt},
        {u"/files/slides.ppt"_s, ZebResourceType::ppt},
        {u"https://cdn.example.invalid/b.Pdf"_s, ZebResourceType::pdf},
        {u"c.key"_s, ZebResourceType::whiteBoard},
        {u"noextension"_s, ZebResourceType::whiteBoard},
        {u"https://pdf.example.invalid/download"_s, ZebResourceType::whiteBoard},
        {std::nullopt, ZebResourceType::whiteBoard},
    };
    for (const auto &c : cases) {
        QVariantMap record{{u"WBID"_s, 3}};
        // A missing address leaves the key out, so the last case reads a record without fileUrl,
        // not one with an empty text.
        if (c.url)
            record.insert(u"fileUrl"_s, *c.url);
        EXPECT_EQ(ZebWhiteBoardResource::fromDictionary(record).getResourceType(), c.type)
            << c.url.value_or(u"(none)"_s).toStdString();
    }
}

TEST(WhiteBoardResource, ReadsServiceRecordsAndRoundTrips)
{
    // Numbers and texts are mixed: the outer fileID "88" is read as a number, while the picture's
    // fileID 1001 is read as a text.
    const QByteArray json = R"({
        "WBID": 12, "fileID": "88", "fileUrl": "https://cdn.example.invalid/m.pdf", "id": 5,
        "images": [ {"fileID": 1001, "fileUrl": "p1.jpg", "id": 1},
                    {"fileID": "1002", "fileUrl": "p2.jpg", "id": 2},
                    "not a picture" ],
        "filesize": 1.5, "size": 2048, "totalPage": 2, "width": 1280, "height": "oops"
    })";
    const ZebWhiteBoardResource r = ZebWhiteBoardResource::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_EQ(r.WBID(), 12);
    EXPECT_EQ(r.fileID(), 88);
    EXPECT_EQ(r.title(), u"白板"_s) << "no title reads as the blank board's name";
    // The third entry is a text instead of a record and is dropped. The assertion ends the test
    // before at(1) could go past the end.
    ASSERT_EQ(r.images().size(), 2);
    EXPECT_EQ(r.images().at(0).fileID(), u"1001"_s);
    EXPECT_EQ(r.images().at(1).fileUrl(), u"p2.jpg"_s);
    EXPECT_EQ(r.getTotalPage(), 2);
    EXPECT_EQ(r.width(), 1280);
    // "oops" is no number, so the height reads 0 while the other fields keep their values.
    EXPECT_EQ(r.height(), 0);
    EXPECT_EQ(r.filesize(), 1.5);

    ZebWhiteBoardResource titled = r;
    titled.setTitle(u"第一课"_s);
    const ZebWhiteBoardResource back = ZebWhiteBoardResource::fromDictionary(titled.toDictionary());
    EXPECT_EQ(back, titled);
    EXPECT_EQ(back.title(), u"第一课"_s);
    EXPECT_EQ(qHash(back), qHash(titled));
    // Only the copy got a title, so equality has to take the title into account.
    EXPECT_FALSE(back == r);
}

// A material from the service whose texts hold U+0000 comes in without it: its address and its
// pages' addresses become parts of the board's pages, whose files cannot hold it.
TEST(WhiteBoardResource, ServiceTextsComeInWithoutU0000)
{
    const QByteArray json = R"({
        "WBID": 12, "fileUrl": "https://cdn.example.invalid/m\u0000.pdf", "title": "第\u0000一课",
        "images": [ {"fileID": "10\u000001", "fileUrl": "\u0000p1.jpg\u0000", "id": 1} ]
    })";
    const QJsonObject record = QJsonDocument::fromJson(json).object();
    // The parsed record must still hold U+0000, or the checks below would pass with nothing
    // removed.
    ASSERT_TRUE(record.value(u"title"_s).toString().contains(QChar(u'\0')));
    const ZebWhiteBoardResource r = ZebWhiteBoardResource::fromJson(record);
    EXPECT_EQ(r.fileUrl(), u"https://cdn.example.invalid/m.pdf"_s);
    EXPECT_EQ(r.getResourceType(), ZebResourceType::pdf);
    EXPECT_EQ(r.title(), u"第一课"_s);
    ASSERT_EQ(r.images().size(), 1);
    EXPECT_EQ(r.images().first().fileUrl(), u"p1.jpg"_s);
    // A JSON escape takes four hex digits, so the text is "10", U+0000, "01", which joins to
    // "1001".
    EXPECT_EQ(r.images().first().fileID(), u"1001"_s);
}

TEST(WhiteBoardPaths, FoldersFilesAndSafety)
{
    ZWBPathManager &paths = ZWBPathManager::sharedManager();
    const QString root = QDir::cleanPath(TestEnv::dataDir());
    EXPECT_EQ(paths.documentDirectory(), root);
    EXPECT_EQ(paths.directoryPath(0), root);
    EXPECT_EQ(paths.directoryPath(3), QDir::cleanPath(QDir::tempPath()));
    EXPECT_EQ(paths.createFolderWithSuffix(QString()), root);

    // The root folder goes between the data directory and the suffix: "a" and "b" give root/a/b.
    // Clearing it lets the later suffix "a/b/z.plist" start at the data directory again.
    paths.setRootFolder(u"a"_s);
    const auto ab = paths.createFolderWithSuffix(u"b"_s);
    paths.setRootFolder(QString());
    ASSERT_TRUE(ab);
    EXPECT_EQ(*ab, root + u"/a/b"_s);
    EXPECT_TRUE(paths.isFolderExist(*ab));
    EXPECT_FALSE(paths.createFolderWithSuffix(u"../escape"_s)) << "a suffix may not leave the folder";

    // Removing what is not there succeeds. Listing a missing folder gives no value, which differs
    // from the empty list of an empty folder.
    EXPECT_TRUE(paths.removeFolderOrFile(root + u"/missing"_s));
    EXPECT_FALSE(paths.filesAtPath(root + u"/missing"_s));
    EXPECT_EQ(paths.filesAtPath(*ab), QStringList());
    ASSERT_TRUE(paths.createFile(*ab + u"/z.plist"_s));
    ASSERT_TRUE(paths.createFile(*ab + u"/a.log"_s));
    ASSERT_TRUE(paths.createFolderWithPath(*ab + u"/sub.plist"_s));
    // The files were made as z, then a, and come back sorted by name. The folder sub.plist is left
    // out, even when its ending matches the filter.
    EXPECT_EQ(paths.filesAtPath(*ab), (QStringList{u"a.log"_s, u"z.plist"_s}));
    EXPECT_EQ(paths.filesAtPath(*ab, u".plist"_s), QStringList{u"z.plist"_s});
    EXPECT_TRUE(paths.isFileExist(*ab + u"/z.plist"_s));
    EXPECT_FALSE(paths.isFileExist(*ab + u"/sub.plist"_s));
    EXPECT_TRUE(paths.isFileExistWithSuffix(u"a/b/z.plist"_s));
    EXPECT_TRUE(paths.isFolderExistWithSuffix(u"/a/b"_s));

    EXPECT_TRUE(paths.removeFolderOrFile(root + u"/a"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"/a"_s));
}
