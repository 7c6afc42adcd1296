// The JSON forms of whiteboard vectors and resources, old and new.
#include "Materials/ZebResourceObject.h"
#include "Materials/ZebResourceOldObject.h"
#include "Materials/ZebWhiteBoardOldVector.h"
#include "Materials/ZebWhiteBoardVector.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Feeds one hand-written object to the old and the new form of each record, compares which fields
// each accepts, then writes the new form out and reads it back. Text that does not parse gives an
// empty object, so a typo in a literal shows up as missing fields, not as an error.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

TEST(JsonRecords, VectorsReadLenientlyAndWriteBothIdentityKeys)
{
    // Numbers and digit texts are mixed, so the checks below show field by field what converts:
    // "ts" as "12.5" is read, "fontSize" as "18" is not.
    const QJsonObject in = json(R"({"type":"line","ts":"12.5","ID":"u_1","id":"u_2","x":"0.25","y":3,
        "end":"1","hide":1,"path":[[1,"2.5"],"not a row",[3]],"widthIndex":"2","fontSize":"18",
        "resourse":"77","WBID":"1700000000123","clearPage":"4","curPage":2,"totalPage":"9","ps":"1"})");

    const auto older = ZebWhiteBoardOldVector::fromJson(in);
    EXPECT_EQ(older.ID, "u_2") << "\"id\" is bound last";
    EXPECT_EQ(older.ts, 12.5);
    EXPECT_EQ(older.x, 0.25);
    EXPECT_EQ(older.y, 3.0);
    EXPECT_EQ(older.end, true);
    EXPECT_EQ(older.hide, true);
    // An entry that is not an array is dropped and leaves no empty row, so three entries give two
    // rows.
    EXPECT_EQ(older.path, (QList<QList<double>>{{1, 2.5}, {3}}));
    EXPECT_EQ(older.widthIndex, 2);
    EXPECT_FALSE(older.fontSize.has_value()) << "no transform: a text is not a size";
    EXPECT_EQ(older.resourse, "77");
    EXPECT_EQ(older.WBID, "1700000000123");
    EXPECT_EQ(older.clearPage, 4u);
    EXPECT_EQ(older.totalPage, 9u);
    EXPECT_FALSE(older.color.has_value());

    const auto newer = ZebWhiteBoardVector::fromJson(in);
    EXPECT_EQ(newer.resourse, 77);
    EXPECT_EQ(newer.WBID, 1700000000123);
    EXPECT_EQ(newer.ID, "u_2");

    const QJsonObject out = newer.toJson();
    EXPECT_EQ(out.value("ID").toString(), "u_2");
    EXPECT_EQ(out.value("id").toString(), "u_2");
    EXPECT_EQ(out.value("resourse").toInteger(), 77);
    // The input had "hide": 1, yet the new form does not write that key back.
    EXPECT_FALSE(out.contains("hide"));
    EXPECT_FALSE(out.contains("color")) << "empty fields are left out";
    // Reading the record's own output and writing it again must change nothing, neither a type nor
    // a key.
    EXPECT_EQ(ZebWhiteBoardVector::fromJson(out).toJson(), out);
    EXPECT_EQ(ZebWhiteBoardOldVector::fromJson(json(R"({"ID":"only"})")).ID, "only");
}

TEST(JsonRecords, ResourcesTakeDigitTextsAsIdentitiesOnlyInTheNewForm)
{
    const QJsonObject in = json(R"({"WBID":"1700000000999","id":5,"fileID":"4242","fileUrl":"https://x/a.pdf",
        "width":"1280","height":720,"title":"A","size":"3","totalPage":3,"filesize":12.5,"images":[{"fileID":"1"},7]})");

    const auto newer = ZebResourceObject::fromJson(in);
    EXPECT_EQ(newer.WBID, 1700000000999);
    EXPECT_EQ(newer.fileID, 4242);
    EXPECT_EQ(newer.id, 5);
    EXPECT_FALSE(newer.width.has_value()) << "bound without a transform";
    EXPECT_EQ(newer.height, 720);
    EXPECT_FALSE(newer.size.has_value());
    EXPECT_EQ(newer.totalPage, 3u);
    EXPECT_EQ(newer.filesize, 12.5);
    ASSERT_TRUE(newer.images.has_value());
    // The number 7 is not an object but still counts, so no entry of the list is filtered out.
    EXPECT_EQ(newer.images->size(), 2);

    const auto older = ZebResourceOldObject::fromJson(in);
    EXPECT_EQ(older.WBID, "1700000000999");
    EXPECT_EQ(older.fileID, "4242");

    // The whole text has to be a number; "12ab" leaves the field unset and does not yield 12.
    EXPECT_EQ(ZebResourceObject::fromJson(json(R"({"fileID":"12ab"})")).fileID, std::nullopt);
    const QJsonObject out = newer.toJson();
    EXPECT_EQ(out.value("fileID").toInteger(), 4242);
    EXPECT_EQ(ZebResourceObject::fromJson(out).toJson(), out);
}
