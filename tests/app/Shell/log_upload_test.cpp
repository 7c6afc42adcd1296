// The service's request for logs, end to end: push, file choice, a real archive made by
// the system's archiver, credentials over the connection, upload to the loopback store.
#include "Shell/LogUploadService.h"
#include "Common/NotificationCenter.h"
#include "UploadTestKit.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace UploadTestKit;

namespace {

const QString kArchiveKey = QStringLiteral("logs/mac.archive");
const QString kCommand = QStringLiteral("User.Aliyunsts.Uploadlog");
// The names carry the start times 09:30, 10:20, 10:50 and 11:30 on 1 May 2024. A range from 10:00
// to 11:00 takes the two started within it and the 09:30 file, which was still being written at
// 10:00.
const QStringList kLogNames{QStringLiteral("20240501093000_0.log"), QStringLiteral("20240501102000_0.log"),
                            QStringLiteral("20240501105000_0.log"), QStringLiteral("20240501113000_0.log")};

// Gives one entry per printed line. A program that does not start or finish in time leaves the
// list short or empty, which the callers' comparisons then report.
QStringList archiveListing(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class LogUpload : public ServiceAndStore
{
protected:
    // The base fixture comes first because the log folder lies in its data directory. The files
    // exist before the log and the uploader are made, and the uploader observes pushes before a
    // test can send one.
    void SetUp() override
    {
        ServiceAndStore::SetUp();
        logDir = TestEnv::dataDir() + QStringLiteral("/logs");
        QDir().mkpath(logDir);
        for (const QString &name : kLogNames) {
            QFile f(logDir + QLatin1Char('/') + name);
            f.open(QIODevice::WriteOnly);
            f.write("lines of " + name.toUtf8() + '\n');
        }
        // The log's clock stands at 08:00 on 2 May 2024, later than all four file names, so the
        // outcome does not depend on the day the test runs.
        log = std::make_unique<ZNFileLog>(logDir, [] { return QDateTime(QDate(2024, 5, 2), QTime(8, 0)); });
        uploader = std::make_unique<LogUploadService>(*log);
        uploader->observe();
        setTarget(0);
    }
    void TearDown() override
    {
        // The uploader goes before the base fixture takes down the service and the store it talks
        // to.
        uploader.reset();
        ServiceAndStore::TearDown();
    }

    // Sets the service's answer to the request for upload credentials. A ret of 0 lets the upload
    // go on, the tests use 5 for a failure, and the delay stretches the time the uploader is busy.
    void setTarget(int ret, int delayMs = 0) { service.setAnswer(kCommand, answerWith(target(kArchiveKey), ret, delayMs)); }
    void requestRange(const char *begin, const char *end)
    {
        service.push(QStringLiteral("System.Upload.Log"),
                     QJsonObject{{QStringLiteral("begin_time"), QString::fromLatin1(begin)},
                                 {QStringLiteral("end_time"), QString::fromLatin1(end)}});
    }
    // Idle alone would be true straight after a push, before the uploader has seen it, so the
    // request count must be reached as well. The count runs over the whole test: 1 after the first
    // upload, 2 after the second.
    bool waitIdleAfterRequests(int count)
    {
        return TestEnv::waitFor([&] { return service.requestCount(kCommand) >= count && !uploader->isBusy(); }, 15000);
    }
    QStringList archivesLeft() const
    {
        return QDir(logDir).entryList({QStringLiteral("*.zip"), QStringLiteral("*.tar.gz")}, QDir::Files);
    }
    // Writes the uploaded bytes to a file that the system's archiver can list. It lies in the data
    // directory, outside logDir, so archivesLeft() does not count it.
    QString storedArchive(const QString &name) const
    {
        const QString path = TestEnv::dataDir() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(store.object(kBucket, kArchiveKey));
        return path;
    }

    // The uploader is built on the log and is declared after it, so it is also destroyed first.
    QString logDir;
    std::unique_ptr<ZNFileLog> log;
    std::unique_ptr<LogUploadService> uploader;
};

} // namespace

TEST_F(LogUpload, ARangeRequestUploadsAZipOfExactlyTheCoveringFiles)
{
    // The 200 ms delay holds the uploader in its busy state long enough for the second push to
    // arrive during the first upload.
    setTarget(0, 200);
    requestRange("2024-05-01 10:00:00", "2024-05-01 11:00:00");
    ASSERT_TRUE(TestEnv::waitFor([&] { return uploader->isBusy(); }));
    requestRange("2024-05-01 09:00:00", "2024-05-01 12:00:00"); // while busy: dropped
    ASSERT_TRUE(waitIdleAfterRequests(1));
    // The condition is never true, so this simply runs the event loop for 200 ms. A second push
    // that had been queued instead of dropped would show up as another request.
    TestEnv::waitFor([] { return false; }, 200);

    EXPECT_EQ(service.requestCount(kCommand), 1);
    const QJsonObject v = service.requests(kCommand).value(0).envelope.value(QLatin1String("v")).toObject();
    EXPECT_EQ(v.value(QLatin1String("type")).toString(), QStringLiteral("zip"));
    ASSERT_TRUE(store.hasObject(kBucket, kArchiveKey));

    const QStringList listing =
        archiveListing(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), storedArchive(QStringLiteral("got.zip"))});
    QStringList names = listing;
    // Sorting makes the order inside the archive irrelevant. The fourth file started at 11:30,
    // after the end of the range, and must be missing.
    names.sort();
    EXPECT_EQ(names, (QStringList{kLogNames[0], kLogNames[1], kLogNames[2]})) << qPrintable(listing.join(u' '));
    EXPECT_TRUE(archivesLeft().isEmpty());
    EXPECT_FALSE(uploader->logUploader());
}

TEST_F(LogUpload, AFailedUploadRemovesTheArchiveAndTheNextRequestGoesThroughWithTar)
{
    setTarget(5);
    requestRange("2024-05-01 10:00:00", "2024-05-01 11:00:00");
    ASSERT_TRUE(waitIdleAfterRequests(1));
    EXPECT_TRUE(archivesLeft().isEmpty());
    EXPECT_FALSE(store.hasObject(kBucket, kArchiveKey));

    // No zip program: the tar archive goes instead, and the request without an end sends
    // the current log file alone.
    uploader->setArchivers(QStringLiteral("/nonexistent/zip"), QStringLiteral("/usr/bin/tar"));
    setTarget(0);
    service.push(QStringLiteral("System.Upload.Log"),
                 QJsonObject{{QStringLiteral("begin_time"), QStringLiteral("2024-05-01 10:00:00")}});
    // The failed request above already counted as one, so this waits for the second.
    ASSERT_TRUE(waitIdleAfterRequests(2));
    const QJsonObject v = service.requests(kCommand).value(1).envelope.value(QLatin1String("v")).toObject();
    EXPECT_EQ(v.value(QLatin1String("type")).toString(), QStringLiteral("tar.gz"));
    ASSERT_TRUE(store.hasObject(kBucket, kArchiveKey));
    const QStringList listing = archiveListing(QStringLiteral("/usr/bin/tar"),
                                               {QStringLiteral("-tzf"), storedArchive(QStringLiteral("got.tar.gz"))});
    ASSERT_EQ(listing.size(), 1);
    // Only the end is compared, because tar may list the entry with a folder in front of its name.
    EXPECT_TRUE(listing[0].endsWith(QFileInfo(log->logFilePath()).fileName())) << qPrintable(listing[0]);
    EXPECT_TRUE(archivesLeft().isEmpty());

    // Nothing archived when neither program exists: idle again, nothing requested. The
    // uploader observed the push first, so seeing it here means the uploader has had it.
    uploader->setArchivers(QStringLiteral("/nonexistent/zip"), QStringLiteral("/nonexistent/tar"));
    int pushesSeen = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ZNNotificationSystemUploadLog,
                                                    [&pushesSeen](const QVariantMap &) { ++pushesSeen; });
    requestRange("2024-05-01 10:00:00", "2024-05-01 11:00:00");
    ASSERT_TRUE(TestEnv::waitFor([&] { return pushesSeen == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !uploader->isBusy(); }));
    EXPECT_TRUE(archivesLeft().isEmpty());
    // Still 2: without an archive the uploader must not even ask for credentials.
    EXPECT_EQ(service.requestCount(kCommand), 2);
    // The handler refers to the local counter, so it is removed before that counter goes out of
    // scope.
    NotificationCenter::defaultCenter().removeObserver(&observer);
}
