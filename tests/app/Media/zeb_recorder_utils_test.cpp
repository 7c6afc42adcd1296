/*
 * Exercises the checks and merges done on finished recordings, using small generated movies and
 * reading the results back with a probe. mergeMp4s joins the named files of a folder into a given
 * target, whereas mergeMP4 takes a base name and finds its numbered segments and sound file in the
 * cache directory. Both report through a completion that may run later, so each test waits for its
 * flag before reading the path or duration. A missing path means failure.
 */
#include "MediaTestKit.h"
#include "Log/ZNPathManager.h"
#include "Media/ZebRecorderUtils.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Outcome of one merge. The duration starts at -1 so that the 0.0 of a failed merge is seen to
// have been reported.
struct Merged {
    std::atomic<bool> called{false};
    std::optional<QString> path;
    double duration = -1;
};

ZebRecorderUtils::Completion into(Merged &m)
{
    // The completion keeps a reference, so the Merged has to stay alive until it has run.
    return [&m](const std::optional<QString> &path, double duration) {
        m.path = path;
        m.duration = duration;
        // Stored after path and duration, so a waiting test that sees true reads finished values.
        m.called = true;
    };
}

// Gives each test a segments folder below the test data directory. SetUp may find the folder there
// already, which mkpath accepts.
class RecorderUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = QDir(TestEnv::dataDir()).filePath(QStringLiteral("segments"));
        QDir().mkpath(folder);
    }
    // Builds a path without creating anything, so a test can also name files that are meant to be
    // missing.
    QString at(const QString &name) const { return QDir(folder).filePath(name); }
    QString folder;
};

} // namespace

TEST_F(RecorderUtilsTest, ValidityCheck)
{
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("both.mp4")), 1.0));
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("silent.mp4")), 1.0, false));
    QFile garbage(at(QStringLiteral("garbage.mp4")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a movie at all");
    // Closing flushes the text to disk before the check opens the file by name.
    garbage.close();

    EXPECT_TRUE(ZebRecorderUtils::checkMp4FileValid(at(QStringLiteral("both.mp4"))));
    // Sound is required by default. The same file passes in the next check, where false drops that
    // requirement.
    EXPECT_FALSE(ZebRecorderUtils::checkMp4FileValid(at(QStringLiteral("silent.mp4"))));
    EXPECT_TRUE(ZebRecorderUtils::checkMp4FileValid(at(QStringLiteral("silent.mp4")), false));
    EXPECT_FALSE(ZebRecorderUtils::checkMp4FileValid(at(QStringLiteral("garbage.mp4"))));
    EXPECT_FALSE(ZebRecorderUtils::checkMp4FileValid(at(QStringLiteral("absent.mp4"))));
    EXPECT_FALSE(ZebRecorderUtils::checkMp4FileValid(QString()));
}

TEST_F(RecorderUtilsTest, MergeSkipsMissingSegmentsAndSumsDurations)
{
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("A.mp4")), 1.0));
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("C.mp4")), 2.0));
    const QStringList names{QStringLiteral("A.mp4"), QStringLiteral("B.mp4"), QStringLiteral("C.mp4")};
    // The probed lengths are the reference, since an encoded file need not last exactly the 1.0 or
    // 2.0 seconds asked for.
    const double a = MediaTestKit::probe(at(QStringLiteral("A.mp4"))).duration();
    const double c = MediaTestKit::probe(at(QStringLiteral("C.mp4"))).duration();

    // B.mp4 was not created and counts as zero, so the sum is A plus C, about 3 seconds.
    EXPECT_NEAR(ZebRecorderUtils::obtainDurationWithMp4s(names, folder), a + c, 0.01);
    EXPECT_DOUBLE_EQ(ZebRecorderUtils::obtainDurationWithMp4s({}, folder), 0.0);
    EXPECT_DOUBLE_EQ(ZebRecorderUtils::obtainDurationWithMp4s({QStringLiteral("B.mp4")}, folder), 0.0);

    const QString target = at(QStringLiteral("merged.mp4"));
    Merged merged;
    ZebRecorderUtils::mergeMp4s(names, folder, target, into(merged));
    ASSERT_TRUE(TestEnv::waitFor([&] { return merged.called.load(); }, 60000));
    ASSERT_TRUE(merged.path.has_value());
    EXPECT_EQ(*merged.path, target);
    EXPECT_NEAR(merged.duration, a + c, 0.05);
    const auto probe = MediaTestKit::probe(target);
    ASSERT_TRUE(probe.ok);
    // The tolerance is wider than for the reported duration, because this length is read
    // independently from the merged file.
    EXPECT_NEAR(probe.duration(), a + c, 0.15) << "ffprobe agrees";
    EXPECT_EQ(probe.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(probe.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_TRUE(ZebRecorderUtils::checkMp4FileValid(target));
}

TEST_F(RecorderUtilsTest, FailedMergeReportsNoPath)
{
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("A.mp4")), 1.0));
    ASSERT_TRUE(MediaTestKit::makeMp4(at(QStringLiteral("silent.mp4")), 1.0, false));
    struct Case {
        const char *name;
        QStringList names;
        QString target;
    };
    // One unsuitable segment fails the whole merge even though A.mp4 is good. A missing segment is
    // merely skipped, as the test above shows, but when that leaves nothing, as with B.mp4 alone,
    // the merge fails too.
    const Case cases[] = {
        {"a segment without audio", {QStringLiteral("A.mp4"), QStringLiteral("silent.mp4")}, at(QStringLiteral("m1.mp4"))},
        {"the target cannot be written", {QStringLiteral("A.mp4")}, at(QStringLiteral("no-such-folder/m2.mp4"))},
        {"nothing to merge", {QStringLiteral("B.mp4")}, at(QStringLiteral("m3.mp4"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Merged merged;
        ZebRecorderUtils::mergeMp4s(c.names, folder, c.target, into(merged));
        ASSERT_TRUE(TestEnv::waitFor([&] { return merged.called.load(); }, 60000));
        EXPECT_FALSE(merged.path.has_value());
        EXPECT_DOUBLE_EQ(merged.duration, 0.0);
        // A failed merge must leave no partial file at the target.
        EXPECT_FALSE(QFile::exists(c.target));
    }
}

TEST_F(RecorderUtilsTest, RecordingSegmentsMergeUpToTheFirstGap)
{
    const QString caches = ZNPathManager::sharedManager().cacheDirectory();
    QDir().mkpath(caches);
    // Segments are named by base name, dash and index counted from 0, the pattern mergeMP4 looks
    // for.
    auto segment = [&](int i) { return QDir(caches).filePath(QStringLiteral("lesson-%1.mp4").arg(i)); };
    ASSERT_TRUE(MediaTestKit::makeMp4(segment(0), 1.0, false));
    ASSERT_TRUE(MediaTestKit::makeMp4(segment(1), 1.0, false));
    // Index 2 is left out on purpose. The merge stops at that gap, so the result lasts about 1 + 1
    // = 2 seconds, where taking this segment in as well would give about 4.
    ASSERT_TRUE(MediaTestKit::makeMp4(segment(3), 2.0, false));
    // The segments carry no sound, so the audio track found in the result comes from this file.
    ASSERT_TRUE(MediaTestKit::makeAac(QDir(caches).filePath(QStringLiteral("lesson.aac")), 2.0));
    const double d0 = MediaTestKit::probe(segment(0)).duration();
    const double d1 = MediaTestKit::probe(segment(1)).duration();
    // An old result is replaced.
    QFile old(QDir(caches).filePath(QStringLiteral("lesson.mp4")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    Merged merged;
    ZebRecorderUtils::mergeMP4(QStringLiteral("lesson"), into(merged));
    ASSERT_TRUE(TestEnv::waitFor([&] { return merged.called.load(); }, 60000));
    ASSERT_TRUE(merged.path.has_value());
    EXPECT_EQ(*merged.path, QDir(caches).filePath(QStringLiteral("lesson.mp4")));
    // mergeMP4 reports 0.0 even on success, unlike mergeMp4s. Callers must tell success by the
    // path and read the length from the file.
    EXPECT_DOUBLE_EQ(merged.duration, 0.0);
    const auto probe = MediaTestKit::probe(*merged.path);
    ASSERT_TRUE(probe.ok);
    // Reads the video track's own duration, so that the separate sound file's length can't hide a
    // wrong set of segments.
    EXPECT_NEAR(probe.video.value(QStringLiteral("duration")).toString().toDouble(), d0 + d1, 0.15)
        << "segments 0 and 1 only";
    EXPECT_EQ(probe.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_NEAR(probe.startOf(probe.audio), 0.0, 0.05) << "the audio starts at time zero";
}

TEST_F(RecorderUtilsTest, NamesThatLeaveTheFolderAreRefused)
{
    // Covers both kinds of slash, the two dot names, the empty name and control characters. The
    // backslash is refused on every platform, even where it is an ordinary file name character.
    const QString bad[] = {QStringLiteral("../x.mp4"), QStringLiteral("a/b.mp4"),  QStringLiteral("a\\b.mp4"),
                           QStringLiteral(".."),       QStringLiteral(""),         QStringLiteral("."),
                           QStringLiteral("a\x01.mp4"), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")};
    for (const QString &name : bad) {
        EXPECT_FALSE(ZebRecorderUtils::isSafeName(name)) << name.toStdString();
        EXPECT_FALSE(ZebRecorderUtils::pathInFolder(folder, name).has_value()) << name.toStdString();
    }
    // An accepted name comes back as the cleaned full path, not as the bare name.
    EXPECT_EQ(ZebRecorderUtils::pathInFolder(folder, QStringLiteral("lesson-0.mp4")),
              std::optional<QString>(QDir::cleanPath(folder + QStringLiteral("/lesson-0.mp4"))));

    // A real file outside the folder stays out of reach.
    ASSERT_TRUE(MediaTestKit::makeMp4(QDir(TestEnv::dataDir()).filePath(QStringLiteral("outside.mp4")), 1.0));
    // The file exists and lasts about a second, so 0.0 shows that the name was refused and not
    // that the file was missing.
    EXPECT_DOUBLE_EQ(ZebRecorderUtils::obtainDurationWithMp4s({QStringLiteral("../outside.mp4")}, folder), 0.0);
    Merged merged;
    ZebRecorderUtils::mergeMP4(QStringLiteral("../evil"), into(merged));
    // A refused base name still runs the completion, so a caller waiting for it is not left
    // hanging.
    ASSERT_TRUE(TestEnv::waitFor([&] { return merged.called.load(); }));
    EXPECT_FALSE(merged.path.has_value());
}
