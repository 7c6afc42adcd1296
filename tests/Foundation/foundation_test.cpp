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

#include <csignal>

#include <sys/resource.h>

TEST(PlistCodec, RoundTripKeepsTypesAndValues)
{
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
    EXPECT_EQ(m.value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(m.value(QStringLiteral("date")).toDateTime(), in.value(QStringLiteral("date")).toDateTime());
    const QVariantList list = m.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_FALSE(list.at(2).toMap().value(QStringLiteral("k")).toBool());
    EXPECT_TRUE(QFile(path).open(QIODevice::ReadOnly));
}

TEST(PlistCodec, GarbageIsAnErrorNotACrash)
{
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
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = AtomicFile::write(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.plist")});
}

TEST(DataRoot, FollowsTheEnvironmentAndKeepsPathsInside)
{
    EXPECT_EQ(DataRoot::dataRoot(), QDir::cleanPath(TestEnv::dataDir()));
    EXPECT_EQ(DataRoot::downloadRoot(), QDir::cleanPath(TestEnv::downloadDir()));

    struct Case { const char *relative; bool inside; };
    for (const Case &c : {Case{"a/b.plist", true}, Case{"../x", false}, Case{"a/../../x", false},
                          Case{"a/../b", true}, Case{"/etc/passwd", true}}) {
        const QString r = DataRoot::resolveInside(QStringLiteral("/base/root"), QString::fromUtf8(c.relative));
        EXPECT_EQ(!r.isEmpty(), c.inside) << c.relative;
        if (!r.isEmpty()) {
            EXPECT_TRUE(r.startsWith(QStringLiteral("/base/root/"))) << r.toStdString();
        }
    }

    struct Id { const char *in; const char *out; };
    for (const Id &c : {Id{"42", "42"}, Id{"007", "7"}, Id{"", ""}, Id{"../1", ""}, Id{"1/2", ""},
                        Id{"-3", ""}, Id{"1e3", ""}, Id{"99999999999999999999", ""}}) {
        EXPECT_EQ(DataRoot::decimalComponent(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }

    for (const char *bad : {"", ".", "..", "a/b", "a\\b", "a\nb"})
        EXPECT_FALSE(DataRoot::isSafeComponent(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(DataRoot::isSafeComponent(QStringLiteral("课件 1.pdf")));
}
