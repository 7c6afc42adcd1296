/*
 * Checks the life of a board vector: which class a record is read as, whether the stored forms
 * give it back equal, and how updates are folded into it. Sample vectors pass through dictionary,
 * JSON text, property list and archive, and isEqual decides whether anything was lost. Updates
 * come in two kinds: append extends the path of a stroke, and merge overwrites the fields that an
 * update sets. Both go by the identifier, with the media list as an exception in merge. The
 * property list file tests write below the test data directory.
 */
#include "PlistCodec.h"
#include "Common/ZWBFields.h"
#include "TestEnv.h"
#include "Manager/ZWBToolManager.h"
#include "Resource/ZebWhiteBoardResource.h"
#include "Vector/ZebWbVectors.h"

#include <QJsonDocument>

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a record from key and value pairs. A key given twice keeps its later value, because
// insert replaces.
QVariantMap rec(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap m;
    for (const auto &[k, v] : fields)
        m.insert(k, v);
    return m;
}

// One vector of every class with every field set away from its default.
ZebWbVectorList everyClass()
{
    // The order counts: CopyIsIndependentButSharesListElements takes the line at index 3 and the
    // media list at index 10, so a new sample belongs at the end.
    ZebWbVectorList out;
    // Takes the vector as its base class, so the same code fills points, lines and, through
    // fillSquare, the classes with a size.
    auto fillPoint = [](ZebWbVecPoint &p) {
        p.ts = 12.5;
        p.ID = u"7_1234"_s;
        p.x = -0.25;
        p.y = 0.125;
        p.ps = 1280;
        p.end = true;
        // A path point is x, y and time. The copy test counts on there being two of them.
        p.path = ZebWbPath{{-0.25, 0.125, 12.0}, {-0.2, 0.1, 12.5}};
    };
    auto fillSquare = [&](ZebWbVecSquare &s) {
        fillPoint(s);
        s.w = 0.3;
        s.h = 0.2;
    };

    // A sample's type and fields must lead back to its own class, since reading picks the class
    // from the record. "micPhone" without a position gives the base class; with an x it would be
    // read as a point.
    auto base = std::make_shared<ZebWbBaseVector>(u"micPhone"_s);
    base->ts = 3;
    base->ID = u"7_1"_s;
    out << base;

    auto point = std::make_shared<ZebWbVecPoint>(u"instruction"_s);
    fillPoint(*point);
    out << point;

    auto square = std::make_shared<ZebWbVecSquare>(u"magnifier"_s);
    fillSquare(*square);
    out << square;

    auto line = std::make_shared<ZebWbVecLine>(u"markerPen"_s);
    fillPoint(*line);
    line->color = u"#FF34675e"_s;
    line->widthIndex = 2;
    line->pixel = 20;
    line->offset = QVariantList{1, 2};
    out << line;

    auto file = std::make_shared<ZebWbVecFile>(u"image"_s);
    fillSquare(*file);
    file->url = u"/data/pic.png"_s;
    file->rotation = 1.5;
    file->undeletable = true;
    out << file;

    auto video = std::make_shared<ZebWbVecVideo>(u"media"_s);
    fillSquare(*video);
    video->url = u"https://example.invalid/v.mp4"_s;
    video->owner = 9;
    video->kind = u"video"_s;
    video->manualPlayTs = 4;
    video->autoPlayTs = -1;
    video->status = u"play"_s;
    video->duration = 60;
    video->title = u"片头"_s;
    video->cover = u"c.png"_s;
    out << video;

    auto text = std::make_shared<ZebWbVecText>(u"text"_s);
    fillSquare(*text);
    // The angle brackets and the ampersand have to be escaped in the XML property list, and the
    // Chinese letters have to survive the encoding.
    text->text = u"你好 <b>&"_s;
    text->fontSize = 24;
    text->fontName = u"Arial"_s;
    text->color = u"#21A7FFFF"_s;
    text->bgColor = u""_s; // set but empty: must survive as "empty", not as "none"
    out << text;

    auto capture = std::make_shared<ZebWbCaptureInfo>(u"camera"_s);
    fillSquare(*capture);
    capture->isBack = true;
    out << capture;

    auto diagram = std::make_shared<ZebWbVecDiagram>(u"diagram"_s);
    fillSquare(*diagram);
    diagram->kind = u"triangle"_s;
    // A list of lists, so nested values are carried through the stored forms as well.
    diagram->points = QVariantList{QVariantList{0.1, 0.2}, QVariantList{0.3, 0.4}};
    diagram->color = u"#FFA400FF"_s;
    diagram->pixel = 4;
    out << diagram;

    // Has the same type text as the plain diagram before it; the radius fields in the record tell
    // the two apart.
    auto circle = std::make_shared<ZebWbVecCircle>(u"diagram"_s);
    fillSquare(*circle);
    circle->kind = u"ellipse"_s;
    circle->radiusX = 0.1;
    circle->radiusY = 0.05;
    out << circle;

    auto list = std::make_shared<ZebWbVecMediaList>(u"mediaList"_s);
    list->ID = u"7_2"_s;
    list->owner = 5;
    auto item1 = std::make_shared<ZebWbVecMediaItem>();
    item1->ID = u"m1"_s;
    item1->owner = 5;
    item1->url = u"a.mp3"_s;
    item1->duration = 30;
    item1->category = 2;
    item1->title = u"A"_s;
    item1->cover = u"a.png"_s;
    // A separate object with the same field values, so changing its ID leaves item1 alone.
    auto item2 = item1->mutableCopy();
    item2->ID = u"m2"_s;
    list->list = QList<std::shared_ptr<ZebWbVecMediaItem>>{item1, item2};
    out << list;

    auto remove = std::make_shared<ZebWbVecRemove>(u"remove"_s);
    remove->ID = u"7_3"_s;
    remove->rmID = u"7_1234"_s;
    out << remove;

    auto clear = std::make_shared<ZebWbVecClear>(u"clear"_s);
    clear->resource = 77;
    clear->clearPage = 3;
    out << clear;

    auto page = std::make_shared<ZebWbVecSwitchPage>(u"switchPage"_s);
    page->ts = 8.25;
    page->ID = u"7_4"_s;
    // Board identifiers can be negative, so the stored forms have to keep the sign.
    page->WBID = -42;
    page->resource = 77;
    page->url = u"https://example.invalid/p3.jpg"_s;
    page->curPage = 3;
    page->totalPage = 10;
    page->imageMode = true;
    page->w = 1280;
    page->h = 720;
    out << page;

    auto offset = std::make_shared<ZebWbVecOffset>(u"offset"_s);
    offset->direction = -1;
    offset->value = 0.5;
    out << offset;
    return out;
}

} // namespace

// A known type wins over the fields: a cursor with an x is still a file vector. For a diagram the
// presence of radiusX makes it a circle, even with the value 0. With an unknown type or none, w
// leads to a square, x to a point, and an empty record to the base class.
TEST(Vectors, ClassIsChosenByTypeThenByFields)
{
    const struct {
        QVariantMap record;
        const char *expected;
    } cases[] = {
        {rec({{u"type"_s, u"remove"_s}}), "ZebWbVecRemove"},
        {rec({{u"type"_s, u"clear"_s}}), "ZebWbVecClear"},
        {rec({{u"type"_s, u"switchPage"_s}}), "ZebWbVecSwitchPage"},
        {rec({{u"type"_s, u"mediaList"_s}}), "ZebWbVecMediaList"},
        {rec({{u"type"_s, u"media"_s}}), "ZebWbVecVideo"},
        {rec({{u"type"_s, u"image"_s}}), "ZebWbVecFile"},
        {rec({{u"type"_s, u"cursor"_s}, {u"x"_s, 0.1}}), "ZebWbVecFile"},
        {rec({{u"type"_s, u"diagram"_s}, {u"radiusX"_s, 0}}), "ZebWbVecCircle"},
        {rec({{u"type"_s, u"diagram"_s}, {u"w"_s, 0.1}}), "ZebWbVecDiagram"},
        {rec({{u"type"_s, u"line"_s}}), "ZebWbVecLine"},
        {rec({{u"type"_s, u"markerPen"_s}}), "ZebWbVecLine"},
        {rec({{u"type"_s, u"eraser"_s}}), "ZebWbVecLine"},
        {rec({{u"type"_s, u"text"_s}}), "ZebWbVecText"},
        {rec({{u"type"_s, u"camera"_s}}), "ZebWbCaptureInfo"},
        {rec({{u"type"_s, u"offset"_s}}), "ZebWbVecOffset"},
        {rec({{u"type"_s, u"magnifier"_s}, {u"w"_s, 0.1}, {u"x"_s, 0}}), "ZebWbVecSquare"},
        {rec({{u"type"_s, u"instruction"_s}, {u"x"_s, 0.1}, {u"y"_s, 0.2}}), "ZebWbVecPoint"},
        {rec({{u"type"_s, u"micPhone"_s}}), "ZebWbBaseVector"},
        {rec({{u"type"_s, u"somethingNew"_s}, {u"w"_s, 1}}), "ZebWbVecSquare"},
        {rec({{u"x"_s, 1}}), "ZebWbVecPoint"},
        {rec({}), "ZebWbBaseVector"},
    };
    for (const auto &c : cases) {
        const ZebWbVectorPtr v = ZebWbBaseVector::vectorWithDictionary(c.record);
        ASSERT_TRUE(v);
        EXPECT_STREQ(v->className(), c.expected) << c.record.value(u"type"_s).toString().toStdString();
        // chooseClass names the class from the record alone and must agree with the object that
        // vectorWithDictionary builds.
        EXPECT_STREQ(ZebWbBaseVector::chooseClass(c.record), c.expected);
    }
    // Nothing decides: the asked class reads the record.
    EXPECT_STREQ(ZebWbBaseVector::vectorWithDictionary<ZebWbVecText>(rec({}))->className(), "ZebWbVecText");

    // The factory makes a camera as a picture; read back it is a capture.
    const ZebWbVectorPtr camera = ZWBToolManager::genVectorWithType(int(ZebWbVectorType::camera));
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera->className(), "ZebWbVecFile");
    EXPECT_STREQ(ZebWbBaseVector::vectorWithDictionary(camera->toDictionary())->className(), "ZebWbCaptureInfo");
}

TEST(Vectors, EveryClassSurvivesDictionaryJsonPlistAndArchive)
{
    for (const ZebWbVectorPtr &v : everyClass()) {
        SCOPED_TRACE(v->className());
        const ZebWbVectorPtr fromDict = ZebWbBaseVector::vectorWithDictionary(v->toDictionary());
        EXPECT_TRUE(fromDict->isEqual(*v)) << fromDict->description().toStdString();

        // Goes through JSON text and not just the object, so numbers and letters are really
        // written out and parsed again.
        const QByteArray json = QJsonDocument(v->toJson()).toJson();
        const ZebWbVectorPtr fromJson = ZebWbBaseVector::vectorWithJson(QJsonDocument::fromJson(json).object());
        EXPECT_TRUE(fromJson->isEqual(*v)) << fromJson->description().toStdString();

        // Wrapped in a list, because vectorsWithArray reads a list of records.
        const auto plist = PlistCodec::fromData(PlistCodec::toXml(QVariantList{v->toDictionary()}));
        ASSERT_TRUE(plist.has_value());
        const ZebWbVectorList read = ZebWbBaseVector::vectorsWithArray(plist->toList());
        ASSERT_EQ(read.size(), 1);
        EXPECT_TRUE(read.first()->isEqual(*v)) << read.first()->description().toStdString();

        const ZebWbVectorPtr unarchived = ZebWbBaseVector::decode(v->encode());
        ASSERT_TRUE(unarchived);
        EXPECT_TRUE(unarchived->isEqual(*v));
        // Equal vectors must have equal hashes, or a hashed lookup would miss a vector that was
        // restored from the archive.
        EXPECT_EQ(unarchived->hash(), v->hash());
    }
    // "Set but empty" and "not set" stay apart.
    auto text = std::make_shared<ZebWbVecText>(u"text"_s);
    EXPECT_FALSE(std::static_pointer_cast<ZebWbVecText>(ZebWbBaseVector::decode(text->encode()))->bgColor);
    // The optional now holds a null text, which counts as set. The archive has to keep that apart
    // from an optional without a value.
    text->bgColor = QString();
    EXPECT_TRUE(std::static_pointer_cast<ZebWbVecText>(ZebWbBaseVector::decode(text->encode()))->bgColor);
    // The bytes are valid JSON but hold a list, not a record, so decode gives a null pointer.
    EXPECT_FALSE(ZebWbBaseVector::decode("[1,2]"));
}

// Unsigned fields up to 2^64 - 1 come back whole from a property-list file (written whole,
// as a resource is, or element by element, as the page store writes vectors), from JSON
// text and from the archive.
TEST(Vectors, UnsignedValuesKeepTheirFullWidthInEveryStoredForm)
{
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    // 2^63 - 1 is the largest signed value and 2^63 the first that no longer fits. A double has 53
    // significant bits, so on a detour through one, 2^64 - 1 would be rounded to 2^64. Of these
    // four values only 2^63 would come through exactly.
    for (const quint64 value : {quint64(std::numeric_limits<qint64>::max()), quint64(1) << 63, kMax - 1024, kMax}) {
        SCOPED_TRACE(value);
        auto page = std::make_shared<ZebWbVecSwitchPage>(u"switchPage"_s);
        page->curPage = value;
        page->totalPage = value;
        auto clear = std::make_shared<ZebWbVecClear>(u"clear"_s);
        clear->clearPage = value;
        const ZebWbVectorList vectors{page, clear};

        const QString file = TestEnv::dataDir() + u"/vectors.plist"_s;
        // The writer gets a count and a function that supplies element i, so the caller need not
        // build the whole list of records first.
        ASSERT_TRUE(PlistCodec::writeArrayFile(file, vectors.size(),
                                               [&](qsizetype i) { return QVariant(vectors.at(i)->toDictionary()); }));
        const ZebWbVectorList fromFile = ZebWbBaseVector::vectorsWithArray(PlistCodec::readFile(file)->toList());
        ASSERT_EQ(fromFile.size(), 2);
        // Reads the same page back from the file, from JSON text and from the archive, and holds
        // all three to the same checks.
        for (const ZebWbVectorPtr &read :
             {fromFile.at(0), ZebWbBaseVector::vectorWithJson(QJsonDocument::fromJson(QJsonDocument(page->toJson()).toJson()).object()),
              ZebWbBaseVector::decode(page->encode())}) {
            // The dynamic cast also proves the class: a record read as another class gives null
            // here, and the assertion stops before the fields are read.
            const auto p = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(read);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->curPage, value);
            EXPECT_EQ(p->totalPage, value);
        }
        for (const ZebWbVectorPtr &read :
             {fromFile.at(1), ZebWbBaseVector::vectorWithJson(QJsonDocument::fromJson(QJsonDocument(clear->toJson()).toJson()).object()),
              ZebWbBaseVector::decode(clear->encode())}) {
            const auto c = std::dynamic_pointer_cast<ZebWbVecClear>(read);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->clearPage, value);
        }

        ZebWhiteBoardResource resource;
        resource.setId(value);
        resource.setSize(value);
        resource.setTotalPage(value);
        const QString resourceFile = TestEnv::dataDir() + u"/resource.plist"_s;
        // The resource is written whole through writeFile, while the vectors above went through
        // writeArrayFile, so both ways of writing are covered for wide numbers.
        ASSERT_TRUE(PlistCodec::writeFile(resourceFile, resource.toDictionary()));
        for (const ZebWhiteBoardResource &read :
             {ZebWhiteBoardResource::fromDictionary(PlistCodec::readFile(resourceFile)->toMap()),
              ZebWhiteBoardResource::fromJson(QJsonDocument::fromJson(QJsonDocument(resource.toJson()).toJson()).object())}) {
            EXPECT_EQ(read.id(), value);
            EXPECT_EQ(read.size(), value);
            EXPECT_EQ(read.totalPage(), value);
        }
    }
}

// U+0000 in a vector's texts: JSON text and the archive carry it and give the vector back
// whole; a property list cannot, so a writer that refuses it keeps the file there (the page
// store has it replaced instead).
// Keys of a record as well: cut at U+0000, one key would overwrite another.
TEST(Vectors, TextsHoldingNulComeBackWholeOrAreRefused)
{
    // The length is passed along because a text read up to its terminator would end at the first
    // U+0000: "a\0b" has to give three characters, not one.
    const auto withNul = [](const char16_t *text, qsizetype size) { return QString::fromUtf16(text, size); };
    // Makes a text vector whose body and identifier can hold U+0000. The background is a plain
    // colour, which the last case replaces.
    const auto text = [](const QString &body, const QString &id) {
        auto t = std::make_shared<ZebWbVecText>(u"text"_s);
        t->text = body;
        t->ID = id;
        t->bgColor = u"#FFFFFFFF"_s;
        return t;
    };
    const struct {
        const char *name;
        ZebWbVectorPtr vector;
    } cases[] = {
        {"text", text(withNul(u"a\0b", 3), u"u_1"_s)},
        {"text of only U+0000", text(withNul(u"\0", 1), u"u_1"_s)},
        {"identifier", text(u"plain"_s, withNul(u"u\0_1", 4))},
        {"background", [&] {
             // The lambda is called on the spot, so the background can be changed before the
             // vector goes into the table. Body and identifier stay plain, which leaves the
             // background as the field under test.
             auto t = text(u"plain"_s, u"u_1"_s);
             t->bgColor = withNul(u"#\0", 2);
             return t;
         }()},
    };
    const QString file = TestEnv::dataDir() + u"/nul_vectors.plist"_s;
    const ZebWbVectorPtr kept = text(u"kept"_s, u"u_0"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ZebWbVectorPtr fromJson = ZebWbBaseVector::vectorWithJson(
            QJsonDocument::fromJson(QJsonDocument(c.vector->toJson()).toJson()).object());
        EXPECT_TRUE(fromJson->isEqual(*c.vector)) << fromJson->description().toStdString();
        const ZebWbVectorPtr unarchived = ZebWbBaseVector::decode(c.vector->encode());
        ASSERT_TRUE(unarchived);
        EXPECT_TRUE(unarchived->isEqual(*c.vector)) << unarchived->description().toStdString();

        // Puts a good file in place first, so that the refused write below has something it could
        // damage.
        ASSERT_TRUE(PlistCodec::writeFile(file, QVariantList{kept->toDictionary()}));
        const ZebWbVectorList both{kept, c.vector};
        QString error;
        // The first element is fine and the second is refused, so the failure comes when the
        // writer has already been given good data. It must return false, fill in the error text
        // and leave the earlier file as it was.
        EXPECT_FALSE(PlistCodec::writeArrayFile(
            file, both.size(), [&both](qsizetype i) { return QVariant(both.at(i)->toDictionary()); }, &error));
        EXPECT_FALSE(error.isEmpty());
        // An unreadable file becomes an empty list here, so the size check fails cleanly before
        // first() is called.
        const ZebWbVectorList onDisk = ZebWbBaseVector::vectorsWithArray(PlistCodec::readFile(file).value_or(QVariant()).toList());
        ASSERT_EQ(onDisk.size(), 1);
        EXPECT_TRUE(onDisk.first()->isEqual(*kept));
    }

    // Keys: the archive's JSON keeps both.
    const QVariantMap keys{{withNul(u"k\0a", 3), 1}, {u"k"_s, 2}};
    const QVariantMap back = QJsonDocument::fromJson(ZWBFields::compactJson(keys)).object().toVariantMap();
    EXPECT_EQ(back, keys);
}

TEST(Vectors, DamagedFieldsKeepTheirDefaults)
{
    // Bad values fall back one by one without spoiling the rest. A text or a list is no number, so
    // x and y read 0, and 1e300 does not fit the whole number ps, which also reads 0. Of the three
    // path entries only the first is a list of numbers and is kept. An offset that is no list
    // stays unset, while a number given as ID is turned into its text.
    const auto v = ZebWbBaseVector::vectorWithDictionary(rec({
        {u"type"_s, u"line"_s},
        {u"x"_s, u"abc"_s},
        {u"y"_s, QVariantList{1}},
        {u"ps"_s, 1e300},
        {u"path"_s, QVariantList{QVariantList{0.1, 0.2, 3}, u"bad"_s, QVariantList{u"x"_s, 1}}},
        {u"offset"_s, u"not a list"_s},
        {u"ID"_s, 1234},
    }));
    const auto line = std::dynamic_pointer_cast<ZebWbVecLine>(v);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->x, 0);
    EXPECT_EQ(line->y, 0);
    EXPECT_EQ(line->ps, 0);
    // The path is optional, so it has to be there before the next line reads through it.
    ASSERT_TRUE(line->path);
    EXPECT_EQ(*line->path, (ZebWbPath{{0.1, 0.2, 3}}));
    EXPECT_FALSE(line->offset);
    EXPECT_EQ(line->ID, u"1234"_s);
}

TEST(Vectors, CopyIsIndependentButSharesListElements)
{
    const ZebWbVectorList all = everyClass();
    for (const ZebWbVectorPtr &v : all) {
        // Called through the base pointer, the copy must still have the class of the original and
        // not just its base part.
        const ZebWbVectorPtr c = v->mutableCopy();
        EXPECT_NE(c.get(), v.get());
        EXPECT_STREQ(c->className(), v->className());
        EXPECT_TRUE(c->isEqual(*v));
    }
    const auto line = std::static_pointer_cast<ZebWbVecLine>(all.at(3));
    const auto copy = ZebWbBaseVector::copyOf(*line);
    // The path belongs to the copy: a third point there leaves two in the original.
    copy->path->append({0.4, 0.4, 13});
    copy->x = 0.4;
    EXPECT_EQ(line->path->size(), 2);
    EXPECT_EQ(line->x, -0.25);

    const auto list = std::static_pointer_cast<ZebWbVecMediaList>(all.at(10));
    const auto listCopy = ZebWbBaseVector::copyOf(*list);
    // The list itself is copied but holds shared pointers. Removing an entry from one list does
    // not touch the other, yet a change made to an item through one list is seen in both.
    listCopy->list->removeLast();
    EXPECT_EQ(list->list->size(), 2);
    EXPECT_EQ(listCopy->list->first().get(), list->list->first().get());
}

TEST(Vectors, AppendFoldsLaterPointsOfTheSameStroke)
{
    // The paths are optional because no path and an empty path behave differently: without a path
    // the stroke first enters its own position, with an empty one it does not.
    struct Case {
        const char *name;
        std::optional<ZebWbPath> selfPath;
        double selfTs;
        std::optional<ZebWbPath> otherPath;
        double otherTs;
        QString otherID;
        ZebWbPath expected;
    };
    const QString id = u"u_1"_s;
    // In the first case the stroke's own position at time 1.0 becomes the first point and the
    // update's at 1.5 the second. In the fourth the last time is 2.0: 1.5 is too early, the first
    // 2.5 is taken, the second is no later than it and is skipped, 3.0 is taken, and the entry
    // with a single number is dropped. A point without a time is added only while the last point
    // has none either.
    const Case cases[] = {
        {"no paths, later update", std::nullopt, 1.0, std::nullopt, 1.5, id, {{0, 0, 1.0}, {0.3, 0.4, 1.5}}},
        {"same time stamp adds nothing", std::nullopt, 1.0, std::nullopt, 1.0, id, {{0, 0, 1.0}}},
        {"earlier update adds nothing", ZebWbPath{{0, 0, 2.0}}, 2.0, std::nullopt, 1.0, id, {{0, 0, 2.0}}},
        {"only points later than the last",
         ZebWbPath{{0, 0, 2.0}}, 2.0, ZebWbPath{{1, 1, 1.5}, {2, 2, 2.5}, {3, 3, 2.5}, {4, 4, 3.0}, {5}}, 3.0, id,
         {{0, 0, 2.0}, {2, 2, 2.5}, {4, 4, 3.0}}},
        {"two-number points while the path has no time",
         ZebWbPath{{0, 0}}, 0, ZebWbPath{{1, 1}, {2, 2}}, 0, id, {{0, 0}, {1, 1}, {2, 2}}},
        {"two-number points after a timed point", ZebWbPath{{0, 0, 5.0}}, 5, ZebWbPath{{1, 1}}, 6, id, {{0, 0, 5.0}}},
        {"empty path starts without a time", ZebWbPath{}, 4, ZebWbPath{{1, 1}, {2, 2, 0.5}}, 4, id,
         {{1, 1}, {2, 2, 0.5}}},
        {"another stroke changes nothing", std::nullopt, 1.0, std::nullopt, 9.0, u"u_2"_s, {{0, 0, 1.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZebWbVecLine self(u"line"_s);
        self.ID = id;
        self.ts = c.selfTs;
        self.path = c.selfPath;
        ZebWbVecLine other(u"line"_s);
        other.ID = c.otherID;
        // This position becomes a point only when the update brings no path of its own; otherwise
        // the points come from that path.
        other.x = 0.3;
        other.y = 0.4;
        other.ts = c.otherTs;
        other.end = true;
        other.path = c.otherPath;
        self.append(other);
        ASSERT_TRUE(self.path || c.otherID != id);
        // With another identifier the path may still be unset. The fallback is then the one point
        // that this case expects, so the comparison holds for it too.
        EXPECT_EQ(self.path.value_or(ZebWbPath{{0, 0, 1.0}}), c.expected);
        if (c.otherID == id) {
            // Position, time and end always follow the update.
            EXPECT_EQ(self.x, 0.3);
            EXPECT_EQ(self.y, 0.4);
            EXPECT_EQ(self.ts, c.otherTs);
            EXPECT_TRUE(self.end);
        } else {
            EXPECT_FALSE(self.end);
            EXPECT_EQ(self.x, 0);
        }
    }

    // A line update takes width fields only when they are set, and always the offset; one
    // that carries an offset adds no points.
    ZebWbVecLine stroke(u"line"_s);
    stroke.ID = id;
    stroke.ts = 1;
    stroke.pixel = 4;
    stroke.ps = 1280;
    stroke.widthIndex = 1;
    stroke.offset = QVariantList{1};
    ZebWbVecLine update(u"line"_s);
    update.ID = id;
    update.ts = 2;
    // A width index of -1 means not set. pixel and ps are left at their defaults and do not
    // replace 4 and 1280 either.
    update.widthIndex = -1;
    stroke.append(update);
    EXPECT_EQ(stroke.pixel, 4);
    EXPECT_EQ(stroke.ps, 1280);
    EXPECT_EQ(stroke.widthIndex, 1);
    // The stroke had an offset and the update has none, so it is cleared: unlike the widths, a
    // missing offset is taken over.
    EXPECT_FALSE(stroke.offset);
    // The stroke's own position at time 1 and the update's at time 2.
    EXPECT_EQ(stroke.path->size(), 2);
    // Time 3 is later than the last point and would add a third one, but the offset set below
    // prevents that. The time stamp still moves on to 3.
    update.ts = 3;
    update.pixel = 7;
    update.offset = QVariantList{0.1, 0.2};
    stroke.append(update);
    EXPECT_EQ(stroke.path->size(), 2);
    EXPECT_EQ(stroke.pixel, 7);
    EXPECT_EQ(stroke.ts, 3);
    EXPECT_EQ(stroke.offset, (QVariantList{0.1, 0.2}));

    // A stroke appended to itself stays as it is.
    const ZebWbPath before = *stroke.path;
    stroke.append(stroke);
    EXPECT_EQ(*stroke.path, before);
    // The start stays at the first point's time, 1, although ts has moved on to 3.
    EXPECT_EQ(stroke.startTimeStamp(), 1);
}

TEST(Vectors, MergeTakesOnlyTheFieldsAnUpdateSets)
{
    const QString id = u"u_9"_s;
    // x fills both coordinates and w both sides, so a case needs one number for the position and
    // one for the size.
    auto text = [&](double x, double w, const QString &t, std::optional<QString> bg) {
        ZebWbVecText v(u"text"_s);
        v.ID = id;
        v.x = x;
        v.y = x;
        v.w = w;
        v.h = w;
        v.text = t;
        v.bgColor = bg;
        v.fontSize = 20;
        v.color = u"#FF3467FF"_s;
        v.ts = 1;
        return v;
    };
    {
        ZebWbVecText self = text(0.1, 0.2, u"old"_s, u"#FFFFFFFF"_s);
        // Carries the values that mean "not set": -10 for the position, 0 for the size, a null
        // text and no background. A font size of 0 and an empty colour, set below, mean the same.
        ZebWbVecText upd = text(-10, 0, QString(), std::nullopt);
        upd.fontSize = 0;
        upd.color.clear();
        upd.ts = 2;
        self.merge(upd);
        EXPECT_EQ(self.x, 0.1) << "x = -10 keeps the position";
        EXPECT_EQ(self.w, 0.2) << "w = 0 keeps the size of a text";
        EXPECT_EQ(self.text, u"old"_s);
        EXPECT_EQ(self.bgColor, u"#FFFFFFFF"_s);
        EXPECT_EQ(self.fontSize, 20);
        EXPECT_EQ(self.color, u"#FF3467FF"_s);
        // The time stamp is taken even when the update changes no other field.
        EXPECT_EQ(self.ts, 2);
        upd.bgColor = u""_s;
        upd.text = u"new"_s;
        // -9.99 lies far off the canvas but is above -10, so it counts as a real position and is
        // taken.
        upd.x = -9.99;
        upd.y = -9.99;
        self.merge(upd);
        EXPECT_EQ(self.bgColor, u""_s) << "an empty background replaces the old one";
        EXPECT_EQ(self.text, u"new"_s);
        EXPECT_EQ(self.x, -9.99);
    }
    {
        ZebWbVecDiagram self(u"diagram"_s);
        self.ID = id;
        self.w = 0.2;
        self.h = 0.2;
        self.pixel = 4;
        ZebWbVecDiagram upd(u"diagram"_s);
        upd.ID = id;
        self.merge(upd);
        // Unlike a text, a diagram has no "not set" value for its size, so an update without w and
        // h shrinks it to 0. Its pixel width of 0 is still ignored.
        EXPECT_EQ(self.w, 0) << "a diagram takes a zero size";
        EXPECT_EQ(self.pixel, 4);
    }
    {
        ZebWbVecFile self(u"image"_s);
        self.ID = id;
        self.url = u"a.png"_s;
        self.rotation = 1;
        self.w = self.h = 0.5;
        ZebWbVecFile upd(u"image"_s);
        upd.ID = id;
        upd.rotation = 2;
        upd.undeletable = true;
        self.merge(upd);
        EXPECT_EQ(self.url, u"a.png"_s);
        // The update's rotation of 2 is not taken over by merge, while undeletable is.
        EXPECT_EQ(self.rotation, 1);
        EXPECT_TRUE(self.undeletable);
        EXPECT_EQ(self.w, 0.5);
        upd.ID = u"other"_s;
        upd.url = u"b.png"_s;
        self.merge(upd);
        EXPECT_EQ(self.url, u"a.png"_s) << "another vector's update changes nothing";
    }
    {
        ZebWbVecVideo self(u"media"_s);
        self.ID = id;
        self.kind = u"video"_s;
        self.owner = 3;
        self.autoPlayTs = 5;
        ZebWbVecVideo upd(u"media"_s);
        upd.ID = id;
        upd.manualPlayTs = -1;
        self.merge(upd);
        EXPECT_EQ(self.kind, u"video"_s);
        EXPECT_EQ(self.owner, 3);
        // The play times are not guarded as kind and owner are: the update's autoPlayTs was left
        // at 0 and replaces the 5.
        EXPECT_EQ(self.autoPlayTs, 0);
    }
    {
        ZebWbVecCircle self(u"diagram"_s);
        self.ID = id;
        self.radiusX = 0.1;
        self.radiusY = 0.1;
        ZebWbVecCircle upd(u"diagram"_s);
        upd.ID = id;
        // A negative radius means not set and keeps 0.1; a radius of 0 is a value and is taken.
        upd.radiusX = -1;
        upd.radiusY = 0;
        self.merge(upd);
        EXPECT_EQ(self.radiusX, 0.1);
        EXPECT_EQ(self.radiusY, 0);
    }
    {
        ZebWbVecMediaList self(u"mediaList"_s);
        self.list = QList<std::shared_ptr<ZebWbVecMediaItem>>{std::make_shared<ZebWbVecMediaItem>()};
        ZebWbVecMediaList upd(u"mediaList"_s);
        // The identifiers differ here and the list is still replaced below, so a media list merges
        // without comparing them.
        upd.ID = u"anything"_s;
        self.merge(upd);
        EXPECT_EQ(self.list->size(), 1);
        // Gives the update a list that is set but empty, which clears the old one. While it was
        // unset, the old list stayed.
        upd.list.emplace();
        self.merge(upd);
        EXPECT_TRUE(self.list->isEmpty());
    }
}

TEST(Vectors, DefinesAndPageKey)
{
    // Type numbers outside the range give an empty text, while a diagram kind outside its range
    // falls back to "circle". 17 and 6 are the last numbers checked inside.
    EXPECT_TRUE(ZebWbVectorDefines::vectorType(0).isEmpty());
    EXPECT_TRUE(ZebWbVectorDefines::vectorType(18).isEmpty());
    EXPECT_EQ(ZebWbVectorDefines::vectorType(6), u"camera"_s);
    EXPECT_EQ(ZebWbVectorDefines::vectorType(17), u"offset"_s);
    EXPECT_EQ(ZebWbVectorDefines::diagramKind(-1), u"circle"_s);
    EXPECT_EQ(ZebWbVectorDefines::diagramKind(7), u"circle"_s);
    EXPECT_EQ(ZebWbVectorDefines::diagramKind(6), u"rhombus"_s);
    EXPECT_TRUE(ZebWbVectorDefines::isLine(u"line"_s));
    EXPECT_FALSE(ZebWbVectorDefines::isEraser(QString()));
    EXPECT_TRUE(ZebWbVectorDefines::isMarkerPen(u"markerPen"_s));

    ZebWbVecSwitchPage page(u"switchPage"_s);
    page.WBID = -5;
    page.curPage = 2;
    // The key joins board and page number with an underscore, and the minus sign of the board
    // stays in it.
    EXPECT_EQ(page.pageInfo(), u"-5_2"_s);
}
