/*
 * Runs the file log in a scratch folder with a clock the tests set by hand, so file names and time
 * stamps can be predicted to the millisecond. A test lays out existing files, opens a log, queues
 * lines and then compares the folder and the file contents. Lines are written by a worker, so a
 * test calls synchronizeFile() or saveLog() before it reads anything back. The last tests cover
 * the masking of log lines and the Qt message handler that feeds the log.
 */
#include "Common/ZNConfig.h"
#include "Log/ZNFileLog.h"
#include "Log/ZNLogging.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A settable local clock shared between a test and the log's worker.
struct TestClock {
    // Held by both set() and now(): a test may move the clock while the worker is reading it.
    std::mutex m;
    QDateTime t;
    void set(const QDateTime &v) { std::lock_guard l(m); t = v; }
    QDateTime now() { std::lock_guard l(m); return t; }
};

// The hour defaults to 10, so at(2024, 5, 6) is 10:00:00.000 on that day; the expected lines below
// rely on this.
QDateTime at(int y, int mo, int d, int h = 10, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

class FileLogTest : public ::testing::Test
{
protected:
    QString dir = TestEnv::dataDir() + QStringLiteral("/ZebLog/ZebCourse");
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();

    void SetUp() override { QDir().mkpath(dir); }

    // The clock is set before the log is built because the constructor already uses the time to
    // choose or name its file. The callback holds its own shared pointer, which keeps the clock
    // alive for as long as the log keeps the callback.
    std::unique_ptr<ZNFileLog> open(const QDateTime &now)
    {
        clock->set(now);
        auto c = clock;
        return std::make_unique<ZNFileLog>(dir, [c] { return c->now(); });
    }
    // Setting the size is enough for tests that look at names and lengths, so no content is
    // written. A failed ASSERT leaves just this helper, not the test that called it.
    void makeFile(const QString &name, qint64 size = 0)
    {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    QStringList files() const { return QDir(dir).entryList(QDir::Files, QDir::Name); }
    // A file that cannot be opened reads as empty, the same as a file without content.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The day is padded to two digits so that the text order of the names is also the order of the
// days; unpadded, day 10 would sort before day 2.
QString dayFile(int day) { return QStringLiteral("202401%1080000_0.log").arg(day, 2, 10, QLatin1Char('0')); }

} // namespace

// Ten of the files found at start survive, and a file created by that same start comes on top of
// them. The second case therefore ends with eleven log files, the first with ten.
TEST_F(FileLogTest, StartUpKeepsTheNewestTenAndDropsOldNames)
{
    struct Case {
        QDateTime now;
        bool reusesNewest;
    };
    // On 15 January the newest file is from the same day and small, so it is continued. On 1
    // February no file of that day exists, so one is named after the start time.
    const Case cases[] = {{at(2024, 1, 15, 12), true}, {at(2024, 2, 1, 9, 30, 5), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        // Each case starts from an empty folder, otherwise files left by the case before would
        // count towards the ten.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int day = 1; day <= 15; ++day)
            makeFile(dayFile(day), 100);
        makeFile(QStringLiteral("20231231.log")); // older naming without "_"
        makeFile(QStringLiteral("old.log"));
        makeFile(QStringLiteral("notes.txt"));

        auto log = open(c.now);
        QStringList expected;
        // 15 files less the 10 kept leaves days 1 to 5 to be removed.
        for (int day = 6; day <= 15; ++day)
            expected << dayFile(day);
        const QString current = c.reusesNewest ? dayFile(15) : QStringLiteral("20240201093005_0.log");
        if (!c.reusesNewest)
            expected << current;
        EXPECT_EQ(log->logFiles(), expected);
        // The text file survives the clean-up but is not listed by the log. It can be appended at
        // the end because letters sort after the digits of the log names.
        expected << QStringLiteral("notes.txt");
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(log->logFilePath(), dir + QLatin1Char('/') + current);
        EXPECT_EQ(log->logDirPath(), dir);
    }
}

// A file is continued when it is from the current day and strictly smaller than the limit; failing
// either condition starts a new one.
TEST_F(FileLogTest, StartUpReusesTodaysFileOnlyBelowTheLimit)
{
    struct Case {
        qint64 size;
        QDateTime now;
        bool reused;
    };
    // One byte below the limit is reused, exactly the limit is not, and a ten-byte file is refused
    // one second after midnight because its day has passed.
    const Case cases[] = {
        {ZNFileLog::kReuseLimit - 1, at(2024, 5, 6, 23, 59), true},
        {ZNFileLog::kReuseLimit, at(2024, 5, 6, 23, 59), false},
        {10, at(2024, 5, 7, 0, 0, 1), false},
    };
    const QString existing = QStringLiteral("20240506090000_0.log");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        makeFile(existing, c.size);

        auto log = open(c.now);
        log->logString(QStringLiteral("hello"));
        log->synchronizeFile();
        // A new file takes its name from the time of opening: 2024-05-07 00:00:01 gives
        // 20240507000001_0.log.
        const QString expectedName = c.reused ? existing : c.now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("_0.log");
        EXPECT_EQ(log->logFilePath(), dir + QLatin1Char('/') + expectedName);
        const QByteArray line = c.now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")).toUtf8() + " - hello\n";
        // A reused file must grow by exactly the one line, 32 bytes here (23 for the stamp, 3 for
        // the separator, 5 for the text, 1 for the line end). A file that is not reused must keep
        // its length.
        EXPECT_EQ(QFileInfo(dir + QLatin1Char('/') + existing).size(), c.size + (c.reused ? line.size() : 0));
        if (!c.reused) {
            EXPECT_EQ(read(log->logFilePath()), line);
        }
    }
}

// The size is checked after every 101st line only: a file already past the limit at line
// 100 is kept, and at line 101 exactly 2,097,152 bytes is kept while one byte more starts
// a new file and drops the oldest of the (then twelve) files.
TEST_F(FileLogTest, RotatesAtTheHundredAndFirstLineOnlyWhenLargerThanTwoMiB)
{
    for (const qint64 sizeAtCheck : {ZNFileLog::kRotateLimit, ZNFileLog::kRotateLimit + 1}) {
        SCOPED_TRACE(sizeAtCheck);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // Ten older files plus the one opened below make eleven, so a rotation brings the folder
        // to twelve.
        for (int day = 1; day <= 10; ++day)
            makeFile(dayFile(day));

        auto log = open(at(2024, 5, 6, 10));
        const QString first = log->logFilePath();
        for (int i = 1; i <= 99; ++i)
            log->logString(QStringLiteral("line %1").arg(i));
        log->synchronizeFile();
        ASSERT_TRUE(QFile::resize(first, ZNFileLog::kRotateLimit + 100));
        log->logString(QStringLiteral("line 100"));
        log->synchronizeFile();
        EXPECT_EQ(log->logFilePath(), first);

        // One second later, so that a rotated file gets a name different from the first one, which
        // ends its time part in 100000.
        clock->set(at(2024, 5, 6, 10, 0, 1));
        const qint64 lastLine = QByteArray("2024/05/06 10:00:01.000 - last\n").size();
        ASSERT_TRUE(QFile::resize(first, sizeAtCheck - lastLine));
        log->logString(QStringLiteral("last"));
        log->synchronizeFile();
        EXPECT_EQ(QFileInfo(first).size(), sizeAtCheck);

        // This line shows where writing goes on after the check: into the new file or still into
        // the first.
        log->logString(QStringLiteral("after"));
        log->synchronizeFile();
        const bool rotated = sizeAtCheck > ZNFileLog::kRotateLimit;
        const QString second = dir + QStringLiteral("/20240506100001_0.log");
        EXPECT_EQ(log->logFilePath(), rotated ? second : first);
        // Eleven in both cases: ten old files and the first one, or twelve after a rotation less
        // the oldest.
        EXPECT_EQ(files().size(), 11);
        EXPECT_EQ(files().contains(dayFile(1)), !rotated);
        if (rotated) {
            EXPECT_EQ(read(second), QByteArray("2024/05/06 10:00:01.000 - after\n"));
            EXPECT_EQ(log->logFiles().size(), 11);
        } else {
            // Just the end is compared, since resizing has filled much of the file with zero
            // bytes.
            EXPECT_TRUE(read(first).endsWith("- last\n2024/05/06 10:00:01.000 - after\n"));
        }
    }
}

// By ISO weeks, 31 December 2024 belongs to 2025 and 1 January 2021 to 2020, so a stamp built from
// the week-based year would show the wrong year on both lines.
TEST_F(FileLogTest, LinesCarryTheCalendarYearAndTheCallerForm)
{
    // The last of December 2024 and the first of January 2021 fall in weeks of the
    // neighbouring week-based year.
    auto log = open(at(2024, 12, 31, 23, 59, 59, 123));
    log->logString(QStringLiteral("年末"));
    // Without this wait the first line could still be queued when the clock moves and would be
    // stamped 2021.
    log->synchronizeFile(); // the stamp is the time of writing
    clock->set(at(2021, 1, 1, 0, 0, 0, 5));
    log->logLine("setUpWebSocket", 42, QStringLiteral("open"));
    log->log("%s %d", "code", 7);
    log->synchronizeFile();
    EXPECT_EQ(read(log->logFilePath()).toStdString(),
              "2024/12/31 23:59:59.123 - 年末\n"
              "2021/01/01 00:00:00.005 - setUpWebSocket 42 - open\n"
              "2021/01/01 00:00:00.005 - code 7\n");
}

// Lines of different threads may mix in any order, but each must be whole, and the numbers of one
// thread must rise without a gap.
TEST_F(FileLogTest, LinesFromManyThreadsAreWholeAndInOrderPerThread)
{
    auto log = open(at(2024, 5, 6));
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log->logString(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    for (auto &th : threads)
        th.join();
    log->synchronizeFile();
    const QList<QByteArray> lines = read(log->logFilePath()).split('\n');
    // 4 threads with 300 lines give 1200 lines; the extra element is the empty piece after the
    // last line end.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    int next[kThreads] = {};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // A whole line has five parts: date, time, dash, thread and number. Two lines run together
        // or one cut short would normally change that count.
        const QList<QByteArray> parts = lines.at(i).split(' ');
        ASSERT_EQ(parts.size(), 5) << lines.at(i).constData();
        const int t = parts.at(3).mid(1).toInt();
        // The counter of this thread holds the number expected next, so a lost, repeated or
        // swapped line shows up here.
        EXPECT_EQ(parts.at(4).toInt(), next[t]++);
    }
}

// saveLog() has to write the queued line by itself, as no synchronizeFile() comes before it. Later
// calls must still return, but leave the file as it was.
TEST_F(FileLogTest, SaveLogWritesWhatWasQueuedAndNothingAfter)
{
    auto log = open(at(2024, 5, 6));
    log->logString(QStringLiteral("before"));
    log->saveLog();
    const QByteArray saved = read(log->logFilePath());
    EXPECT_EQ(saved, QByteArray("2024/05/06 10:00:00.000 - before\n"));
    log->logString(QStringLiteral("after"));
    log->synchronizeFile();
    log->saveLog();
    EXPECT_EQ(read(log->logFilePath()), saved);
}

// A plain file stands where the parent folder would be, so the log folder cannot be created. The
// log then has an empty path and accepts lines without keeping them.
TEST_F(FileLogTest, WithoutAFolderLinesAreDropped)
{
    makeFile(QStringLiteral("blocker"));
    ZNFileLog log(dir + QStringLiteral("/blocker/sub"));
    log.logString(QStringLiteral("lost"));
    log.synchronizeFile();
    EXPECT_TRUE(log.logFilePath().isEmpty());
    EXPECT_TRUE(log.latestLogs().isEmpty());
}

TEST(FileLogPolicy, MasksPhoneNumbersAndSecretValues)
{
    // A phone number keeps its first three and last four digits. Longer digit runs, such as the 14
    // digits of a file name, stay whole even when eleven of them would match. Values are masked in
    // JSON, in escaped JSON and in a query up to the next "&", while the bare word "token" in a
    // sentence is left alone.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"classroom phone 13800138000 set", "classroom phone 138****8000 set"},
        {"{\"mobile\":\"19912345678\",\"uid\":7}", "{\"mobile\":\"199****5678\",\"uid\":7}"},
        {"file 20240506080000_0.log, id 113800138000", "file 20240506080000_0.log, id 113800138000"},
        {"{\"token\":\"s3cr3t\",\"uid\":7}", "{\"token\":\"***\",\"uid\":7}"},
        {"{\\\"Password\\\": \\\"hunter2\\\"}", "{\\\"Password\\\": \\\"***\\\"}"},
        {"GET /x?token=abc&page=2", "GET /x?token=***&page=2"},
        {"no session token in the credential store", "no session token in the credential store"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZNFileLog::maskedLine(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

namespace {
// Global because a Qt message handler is a plain function and cannot capture a local list.
QStringList g_previousLines;
void capturePrevious(QtMsgType, const QMessageLogContext &, const QString &text) { g_previousLines << text; }
} // namespace

TEST_F(FileLogTest, QtMessagesGoToTheLogMaskedUntilTheLogIsGone)
{
    // Installed before the log's own handler, so that this one is the previous handler the log has
    // to return to.
    const QtMessageHandler original = qInstallMessageHandler(capturePrevious);
    g_previousLines.clear();
    auto log = open(at(2024, 5, 6));
    ZNFileLog::installMessageHandler(*log);

    qCInfo(lcZNNetwork).noquote() << "classroom phone 13800138000";
    qCDebug(lcZNNetwork) << "debug lines are off by default";
    qWarning("{\"token\":\"s3cr3t\"}");
    // A value that serviceUrl() is expected to turn down with a warning, which shows that the
    // library's own messages reach the log too. It is unset right after, so that later tests do
    // not see it.
    qputenv("ORVALIS_SERVICE_URL", "ws://service.example.com/ws");
    const QString url = ZNConfig::serviceUrl();
    qunsetenv("ORVALIS_SERVICE_URL");
    log->synchronizeFile();

    const QString text = QString::fromUtf8(read(log->logFilePath()));
    EXPECT_TRUE(text.contains(QStringLiteral("[orvalis.network] info: classroom phone 138****8000"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("[default] warning: {\"token\":\"***\"}"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("[orvalis.config] warning: ORVALIS_SERVICE_URL ignored"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("13800138000")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(text.contains(QStringLiteral("debug lines")));
    // While the log exists its handler keeps the messages to itself and passes none on.
    EXPECT_TRUE(g_previousLines.isEmpty()) << qPrintable(g_previousLines.join(QLatin1Char('\n')));

    // A destroyed log hands the messages back to the handler that was there before.
    log.reset();
    qWarning("after the log");
    EXPECT_EQ(g_previousLines, QStringList{QStringLiteral("after the log")});
    // Put back at the end, otherwise messages of later tests would go on piling up in the global
    // list.
    qInstallMessageHandler(original);
}
