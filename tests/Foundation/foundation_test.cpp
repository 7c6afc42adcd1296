/*
 * These tests run the property-list codec, the atomic file writer and the data-root path rules
 * mostly against real files under the test data directory. The codec tests write values and read
 * them back, or compare the output of two writers byte for byte, and also feed in broken input.
 * The atomic-write test lowers a limit and changes a signal handler for the whole process, so it
 * restores both before it checks the outcome. The path tests run tables of input and expected
 * result, where an empty string stands for a refusal.
 */
#include "AtomicFile.h"
#include "DataRoot.h"
#include "PlistCodec.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

TEST(PlistCodec, RoundTripKeepsTypesAndValues)
{
    // The byte array is given its length because it starts with a zero byte, at which a plain C
    // string would end. The date has no milliseconds, since property-list XML stores whole seconds
    // and the comparison below is exact.
    const QVariantMap in{
        {QStringLiteral("text"), QStringLiteral("中文 & <xml>")},
        {QStringLiteral("negative"), qlonglong(-42)},
        {QStringLiteral("big"), qlonglong(1) << 53},
        {QStringLiteral("real"), 3.25},
        {QStringLiteral("flag"), true},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("date"), QDateTime(QDate(2026, 12, 14), QTime(13, 5, 7), QTimeZone::utc())},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), QVariantMap{{QStringLiteral("k"), false}}}},
    };
    // The test does not create `sub` itself before asking for a file inside it.
    const QString path = TestEnv::dataDir() + QStringLiteral("/sub/a.plist");
    QString error;
    ASSERT_TRUE(PlistCodec::writeFile(path, in, &error)) << error.toStdString();
    const auto out = PlistCodec::readFile(path, &error);
    ASSERT_TRUE(out.has_value()) << error.toStdString();
    const QVariantMap m = out->toMap();
    EXPECT_EQ(m.value(QStringLiteral("text")).toString(), in.value(QStringLiteral("text")).toString());
    EXPECT_EQ(m.value(QStringLiteral("negative")).toLongLong(), -42);
    EXPECT_EQ(m.value(QStringLiteral("big")).toLongLong(), qlonglong(1) << 53);
    EXPECT_DOUBLE_EQ(m.value(QStringLiteral("real")).toDouble(), 3.25);
    // The type is compared, not the value, because a flag that came back as the integer 1 would
    // also convert to true.
    EXPECT_EQ(m.value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(m.value(QStringLiteral("date")).toDateTime(), in.value(QStringLiteral("date")).toDateTime());
    const QVariantList list = m.value(QStringLiteral("list")).toList();
    // The size has to be settled first: `list.at(2)` is out of range on a shorter list.
    ASSERT_EQ(list.size(), 3);
    EXPECT_FALSE(list.at(2).toMap().value(QStringLiteral("k")).toBool());
    EXPECT_TRUE(QFile(path).open(QIODevice::ReadOnly));
}

// Integers at the edges of both 64-bit ranges come back with their value and sign, whether
// the list is written whole or element by element.
TEST(PlistCodec, IntegersKeepTheirFullWidthAndSign)
{
    // The list walks the borders: -2^63, 2^63 - 1 as signed and as unsigned, 2^63 as the first
    // value too big for signed, and 2^64 - 1. The entry 2^64 - 1025 catches a detour through
    // double, which would round it to 2^64 - 2048.
    const QVariantList in{
        QVariant(qlonglong(-1)),
        QVariant(std::numeric_limits<qlonglong>::min()),
        QVariant(std::numeric_limits<qlonglong>::max()),
        QVariant(qulonglong(std::numeric_limits<qlonglong>::max())),
        QVariant(qulonglong(1) << 63),
        QVariant(std::numeric_limits<qulonglong>::max() - 1024),
        QVariant(std::numeric_limits<qulonglong>::max()),
    };
    const QString whole = TestEnv::dataDir() + QStringLiteral("/whole.plist");
    const QString streamed = TestEnv::dataDir() + QStringLiteral("/streamed.plist");
    ASSERT_TRUE(PlistCodec::writeFile(whole, in));
    ASSERT_TRUE(PlistCodec::writeArrayFile(streamed, in.size(), [&](qsizetype i) { return in.at(i); }));
    for (const QString &path : {whole, streamed}) {
        // A failed read turns into an empty list here, so the size check below reports it with the
        // path instead of an empty optional being dereferenced.
        const QVariantList out = PlistCodec::readFile(path).value_or(QVariant()).toList();
        ASSERT_EQ(out.size(), in.size()) << path.toStdString();
        for (qsizetype i = 0; i < in.size(); ++i) {
            // Values from 2^63 upwards do not fit a signed integer, so the signed comparison is
            // kept for negative inputs and the rest compare as unsigned.
            const bool negative = in.at(i).typeId() == QMetaType::LongLong && in.at(i).toLongLong() < 0;
            if (negative)
                EXPECT_EQ(out.at(i).toLongLong(), in.at(i).toLongLong()) << i;
            else
                EXPECT_EQ(out.at(i).toULongLong(), in.at(i).toULongLong()) << i;
            // The text exposes a lost sign that the numbers hide: 2^64 - 1 read back as -1 still
            // converts to the same unsigned value, but prints as "-1".
            EXPECT_EQ(out.at(i).toString(), in.at(i).toString()) << i;
        }
    }
}

// A list written element by element, straight to the file, must be the very document the
// whole-list writer makes: other readers of the course folder rely on its exact form.
TEST(PlistCodec, ListWrittenElementByElementIsTheSameDocument)
{
    // The 900 milliseconds need not survive a read; both writers just have to treat them alike.
    const QDateTime when(QDate(2026, 12, 14), QTime(13, 5, 7, 900), QTimeZone::utc());
    // The loop fills all 200 bytes, so none stays uninitialized. They take 268 base64 characters,
    // so any line breaking has to match as well.
    QByteArray bytes(200, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    // No expected text is spelled out: `toXml` of the same list is the reference. The invalid
    // variants, both as list entries and as map values, check that the two writers agree on what
    // to do with them.
    const struct {
        const char *name;
        QVariantList list;
    } cases[] = {
        {"empty", {}},
        {"only invalid entries", {QVariant(), QVariant()}},
        {"reals", {0.0, -0.0, 1.0, -2.0, 0.1, -0.45, 1e-7, 123456789.123456789, 1e20, 1e16, 1e17, 5e-324,
                   1700000000.0123, 12.3456, QVariant(1.1f), std::nan(""), qInf(), -qInf()}},
        {"integers", {0, -5, qlonglong(1) << 53, std::numeric_limits<qlonglong>::min(), 7u,
                      std::numeric_limits<qulonglong>::max(), true, false}},
        {"texts", {QString(), QStringLiteral("中文 & <xml> \"q\" 'a'"), QStringLiteral("tab\tnew\nline\r\x01")}},
        {"nesting", {QVariantMap{{QStringLiteral("k<&>"), QVariantList{1, QVariantMap{}, QVariantList{}}},
                                 {QStringLiteral("skipped"), QVariant()},
                                 {QStringLiteral("empty"), QVariantMap{{QStringLiteral("x"), QVariant()}}}},
                     QVariantList{QVariantList{QVariantList{bytes, when}}}}},
        {"data and dates", {bytes, QByteArray(), QByteArray("a", 1), when, QDateTime::fromSecsSinceEpoch(5, QTimeZone::utc())}},
        {"a vector", {QVariantMap{{QStringLiteral("type"), QStringLiteral("line")},
                                  {QStringLiteral("path"), QVariantList{QVariantList{-0.45, 0.123, 1700000000.25},
                                                                        QVariantList{0.5, -0.0625, 1700000000.5}}},
                                  {QStringLiteral("lineWidth"), 3.0},
                                  {QStringLiteral("end"), true}}}},
    };
    const QString path = TestEnv::dataDir() + QStringLiteral("/list.plist");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(PlistCodec::writeArrayFile(
            path, c.list.size(), [&c](qsizetype i) { return c.list.at(i); }, &error))
            << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Both sides become std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(file.readAll().toStdString(), PlistCodec::toXml(c.list).toStdString());
    }
}

TEST(PlistCodec, GarbageIsAnErrorNotACrash)
{
    // In turn: no bytes, plain text, XML cut off inside a dictionary, and a binary header followed
    // by two bytes, too short to hold the trailer that format ends with.
    for (const QByteArray &bad : {QByteArray(), QByteArray("not a plist"),
                                  QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
                                  QByteArray("bplist00\x01\x02", 10)}) {
        QString error;
        EXPECT_FALSE(PlistCodec::fromData(bad, &error).has_value()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(AtomicFile, FailedWriteKeepsTheOldFile)
{
    const QString dir = TestEnv::dataDir() + QStringLiteral("/full");
    const QString path = dir + QStringLiteral("/state.plist");
    ASSERT_TRUE(AtomicFile::write(path, "old"));
    // The disk "fills up" after 4 KiB: a file size limit fails the write whatever the user's
    // rights (root included), as a full disk would.
    const QByteArray big(64 * 1024, 'n');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead, so this must come before the limit is lowered.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Copying the saved limits keeps the hard limit unchanged; a lowered hard limit could not be
    // raised again without privileges.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The result is only stored here, because a failing check would print while the limit still
    // applied to the process.
    const bool ok = AtomicFile::write(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.plist")});
}

TEST(DataRoot, FollowsTheEnvironmentAndKeepsPathsInside)
{
    EXPECT_EQ(DataRoot::dataRoot(), QDir::cleanPath(TestEnv::dataDir()));
    EXPECT_EQ(DataRoot::downloadRoot(), QDir::cleanPath(TestEnv::downloadDir()));

    // `inside` says whether a path is expected back at all. "a/../b" stays below the root and
    // passes, "a/../../x" climbs out and gives an empty string, and the absolute path is accepted
    // but must land under the root.
    struct Case { const char *relative; bool inside; };
    for (const Case &c : {Case{"a/b.plist", true}, Case{"../x", false}, Case{"a/../../x", false},
                          Case{"a/../b", true}, Case{"/etc/passwd", true}}) {
        const QString r = DataRoot::resolveInside(QStringLiteral("/base/root"), QString::fromUtf8(c.relative));
        EXPECT_EQ(!r.isEmpty(), c.inside) << c.relative;
        if (!r.isEmpty()) {
            // The closing slash matters: without it a sibling such as "/base/root2" would pass.
            EXPECT_TRUE(r.startsWith(QStringLiteral("/base/root/"))) << r.toStdString();
        }
    }

    // Leading zeros are dropped, so "007" becomes "7". Signs, separators, exponents and the twenty
    // nines, which exceed 64 bits, give an empty string.
    struct Id { const char *in; const char *out; };
    for (const Id &c : {Id{"42", "42"}, Id{"007", "7"}, Id{"", ""}, Id{"../1", ""}, Id{"1/2", ""},
                        Id{"-3", ""}, Id{"1e3", ""}, Id{"99999999999999999999", ""}}) {
        EXPECT_EQ(DataRoot::decimalComponent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }

    for (const char *bad : {"", ".", "..", "a/b", "a\\b", "a\nb"})
        EXPECT_FALSE(DataRoot::isSafeComponent(QString::fromUtf8(bad))) << bad;
    // Spaces, non-ASCII letters and a dot within the name are allowed.
    EXPECT_TRUE(DataRoot::isSafeComponent(QStringLiteral("课件 1.pdf")));
}
