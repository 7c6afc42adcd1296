#include "PlistCodec.h"
#include "TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// U+0000 inside a text, written the way a QString holds it.
QString nul(const char16_t *text, qsizetype size) { return QString::fromUtf16(text, size); }

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Case {
    const char *name;
    QVariant value;
    QVariant replaced; // as read back after a write that replaces U+0000 by U+FFFD
    qsizetype count;   // characters replaced
};

// Values whose keys or texts hold U+0000. The first is the one that lost a value: cut at the
// NUL, its first key became "k" and overwrote the other.
const Case kHoldingNul[] = {
    {"key that cut becomes another key", QVariantMap{{nul(u"k\0a", 3), 1}, {u"k"_s, 2}},
     QVariantMap{{u"k\uFFFDa"_s, 1}, {u"k"_s, 2}}, 1},
    {"key of only U+0000", QVariantMap{{nul(u"\0", 1), u"x"_s}}, QVariantMap{{u"\uFFFD"_s, u"x"_s}}, 1},
    {"text in the middle", QVariantMap{{u"t"_s, nul(u"a\0b", 3)}}, QVariantMap{{u"t"_s, u"a\uFFFDb"_s}}, 1},
    {"text ending in it", QVariantMap{{u"t"_s, nul(u"ab\0\0", 4)}}, QVariantMap{{u"t"_s, u"ab\uFFFD\uFFFD"_s}}, 2},
    {"text in a list", QVariantList{u"fine"_s, nul(u"\0b", 2)}, QVariantList{u"fine"_s, u"\uFFFDb"_s}, 1},
    {"key of a nested dictionary", QVariantList{QVariantMap{{u"outer"_s, QVariantMap{{nul(u"in\0ner", 6), true}}}}},
     QVariantList{QVariantMap{{u"outer"_s, QVariantMap{{u"in\uFFFDner"_s, true}}}}}, 1},
    {"text of a string list", QStringList{u"a"_s, nul(u"b\0", 2)}, QVariantList{u"a"_s, u"b\uFFFD"_s}, 1},
    {"key of a hash", QVariantHash{{nul(u"h\0", 2), 1.5}}, QVariantMap{{u"h\uFFFD"_s, 1.5}}, 1},
};

} // namespace

// A property list cannot hold U+0000 (XML has no way to write it): each form of writing one
// refuses such a value whole, with a reason, and leaves the file that was there as it was.
TEST(NulCharacter, APropertyListRefusesItAndKeepsTheOldFile)
{
    const QString path = TestEnv::dataDir() + u"/nul.plist"_s;
    const QVariantMap old{{u"k"_s, 1}, {u"kept"_s, u"yes"_s}};
    for (const Case &c : kHoldingNul) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlistCodec::writeFile(path, old));
        const QByteArray before = bytesOf(path);

        QString error;
        EXPECT_TRUE(PlistCodec::toXml(c.value, &error).isEmpty());
        EXPECT_TRUE(error.contains(u"U+0000"_s)) << error.toStdString();

        error.clear();
        EXPECT_FALSE(PlistCodec::writeFile(path, c.value, &error));
        EXPECT_TRUE(error.contains(u"U+0000"_s)) << error.toStdString();
        EXPECT_TRUE(bytesOf(path) == before) << "the old file changed";

        // Element by element: the element is refused once it is reached, after others.
        const QVariantList elements{QVariantMap{{u"first"_s, 1}}, c.value};
        error.clear();
        EXPECT_FALSE(PlistCodec::writeArrayFile(
            path, elements.size(), [&elements](qsizetype i) { return elements.at(i); }, &error));
        EXPECT_TRUE(error.contains(u"U+0000"_s)) << error.toStdString();
        EXPECT_TRUE(bytesOf(path) == before) << "the old file changed";
        EXPECT_EQ(PlistCodec::readFile(path), std::optional<QVariant>(old));
    }
}

// A writer told to replace U+0000 writes every such value, each U+0000 as U+FFFD, counts what
// it replaced, and keeps every other value of the file: both writers, the same way.
TEST(NulCharacter, AWriterToldToReplaceItWritesTheValueWithU_FFFD)
{
    const QString path = TestEnv::dataDir() + u"/replaced.plist"_s;
    const QVariantMap other{{u"kept"_s, u"yes"_s}};
    for (const Case &c : kHoldingNul) {
        SCOPED_TRACE(c.name);
        QString error;
        qsizetype replaced = -1;
        EXPECT_EQ(PlistCodec::fromData(PlistCodec::toXml(c.value, &error, PlistCodec::Nul::Replace, &replaced)),
                  std::optional<QVariant>(c.replaced));
        EXPECT_EQ(replaced, c.count);

        replaced = -1;
        ASSERT_TRUE(PlistCodec::writeFile(path, c.value, &error, PlistCodec::Nul::Replace, &replaced))
            << error.toStdString();
        EXPECT_EQ(PlistCodec::readFile(path), std::optional<QVariant>(c.replaced));
        EXPECT_EQ(replaced, c.count);

        const QVariantList elements{other, c.value, other};
        replaced = -1;
        ASSERT_TRUE(PlistCodec::writeArrayFile(
            path, elements.size(), [&elements](qsizetype i) { return elements.at(i); }, &error, {},
            PlistCodec::Nul::Replace, &replaced))
            << error.toStdString();
        EXPECT_EQ(PlistCodec::readFile(path), std::optional<QVariant>(QVariantList{other, c.replaced, other}));
        EXPECT_EQ(replaced, c.count);
    }
}

// The characters around U+0000 are no reason to refuse: control characters and the last
// character below a surrogate pair still go in and come back whole, by both writers.
TEST(NulCharacter, NeighbouringCharactersStillRoundTrip)
{
    const QString path = TestEnv::dataDir() + u"/near.plist"_s;
    const QVariantMap value{{u"k\x01"_s, u"a\x01\x1f b"_s}, {u"k"_s, 2}, {u"😀"_s, u"\x7f"_s}};
    ASSERT_TRUE(PlistCodec::writeFile(path, value));
    EXPECT_EQ(PlistCodec::readFile(path), std::optional<QVariant>(value));
    ASSERT_TRUE(PlistCodec::writeArrayFile(path, 1, [&value](qsizetype) { return QVariant(value); }));
    EXPECT_EQ(PlistCodec::readFile(path), std::optional<QVariant>(QVariant(QVariantList{value})));
}
