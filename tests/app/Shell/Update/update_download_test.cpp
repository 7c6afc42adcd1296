// A large installer downloaded from a local HTTP server (answering from a thread of its own):
// it is written by a thread other than the interface thread and moved into place whole; a
// download cancelled, quit in the update window or ended with the application leaves nothing of
// the installer behind; a write that fails is told and logged with its cause.
#include "DataFolderFiles.h"
#include "HttpFixtureThread.h"
#include "TestEnv.h"
#include "Shell/Update/ZebUpdateDownloadObject.h"
#include "Shell/Update/ZebUpdateWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QPushButton>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 kInstallerBytes = 64 << 20;

// An installer whose every 8 bytes differ from their neighbours', so that a piece written twice,
// left out or out of order shows.
const QByteArray &installerBody()
{
    static const QByteArray body = [] {
        QByteArray b(kInstallerBytes, Qt::Uninitialized);
        quint64 x = 0x9E3779B97F4A7C15ull;
        for (qint64 i = 0; i + 8 <= b.size(); i += 8) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            std::memcpy(b.data() + i, &x, 8);
        }
        return b;
    }();
    return body;
}

// Serves installerBody() at /dl/Orvalis.deb as fast as the client reads it.
class InstallerServer
{
public:
    InstallerServer()
    {
        m_http.run([](HttpFixture &http) {
            http.serve(QStringLiteral("/dl/Orvalis.deb"), HttpFixture::Response(200, installerBody()));
        });
    }
    bool isListening() const { return m_http.isListening(); }
    QVariantMap manifest(const QString &version)
    {
        return {{QStringLiteral("version"), version},
                {QStringLiteral("downloadUrl"), m_http.url(QStringLiteral("/dl/Orvalis.deb")).toString()}};
    }

private:
    HttpFixtureThread m_http;
};

// Bytes the calling thread has written through write calls so far (files, sockets, pipes).
qint64 bytesWrittenByThisThread()
{
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(::gettid()));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

QString listed(const QMap<QString, qint64> &files) { return files.keys().join(QStringLiteral(", ")); }

// What the update code logs while it lives (passed on to the handler before it, too).
class UpdateLog
{
public:
    UpdateLog() { s_previous = qInstallMessageHandler(&UpdateLog::record); }
    ~UpdateLog() { qInstallMessageHandler(s_previous); }
    UpdateLog(const UpdateLog &) = delete;
    UpdateLog &operator=(const UpdateLog &) = delete;
    QString text()
    {
        std::lock_guard lock(s_mutex);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && std::strcmp(context.category, "orvalis.update") == 0) {
            std::lock_guard lock(s_mutex);
            s_lines.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

TEST(UpdateDownload, ALargeInstallerIsWrittenOffTheInterfaceThreadAndMovedIntoPlaceWhole)
{
    InstallerServer server;
    ASSERT_TRUE(server.isListening());
    const QVariantMap info = server.manifest(QStringLiteral("3.0.0"));
    const std::optional<QString> path = ZebUpdateDownloadObject::installerPath(info);
    ASSERT_TRUE(path);
    const QMap<QString, qint64> before = DataFolderFiles::withOwnOpenFiles();

    QList<double> fractions;
    bool complete = false;
    QString failure;
    QMap<QString, qint64> atCompletion;
    const qint64 writtenBefore = bytesWrittenByThisThread();
    ASSERT_GE(writtenBefore, 0) << "no per-thread I/O accounting";
    ZebUpdateDownloadObject::shared().download(
        info, [&](double f) { fractions.append(f); },
        [&] {
            complete = true;
            atCompletion = DataFolderFiles::withOwnOpenFiles();
        },
        [&](const QString &reason) { failure = reason; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return complete || !failure.isEmpty(); }, 120000));
    const qint64 writtenByInterface = bytesWrittenByThisThread() - writtenBefore;
    ASSERT_TRUE(complete) << failure.toStdString();

    // What the interface thread wrote meanwhile is its own small traffic, none of the installer.
    EXPECT_LT(writtenByInterface, kInstallerBytes / 8) << "the interface thread wrote the installer";
    // Complete means in place, whole, under its own name, with nothing else left beside it and
    // no file of the download still open.
    QMap<QString, qint64> expected = before;
    expected.insert(QFileInfo(*path).fileName(), kInstallerBytes);
    EXPECT_EQ(listed(atCompletion).toStdString(), listed(expected).toStdString());
    EXPECT_EQ(atCompletion.value(QFileInfo(*path).fileName()), kInstallerBytes);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString(),
              QCryptographicHash::hash(installerBody(), QCryptographicHash::Sha256).toHex().toStdString());
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_FALSE(ZebUpdateDownloadObject::shared().isDownloading());
}

// Stopped while the installer flows in and its writer has pieces still to write: nothing of the
// installer is left, named or open, also once the download object has ended (as it does before
// the application object goes, joining its writer), and the download's handlers have not been
// called since.
TEST(UpdateDownload, ADownloadStoppedMidwayLeavesNoPartialInstaller)
{
    const struct {
        const char *what;
        std::function<void(ZebUpdateWindow *window)> stop;
    } cases[] = {
        {"cancelled", [](ZebUpdateWindow *) { ZebUpdateDownloadObject::shared().cancel(); }},
        {"quit in the update window", [](ZebUpdateWindow *window) { window->nextButton->click(); }},
        {"the application ends", [](ZebUpdateWindow *) { ZebUpdateDownloadObject::endShared(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InstallerServer server;
        ASSERT_TRUE(server.isListening());
        int quits = 0;
        ZebUpdateWindow::setQuitHandler([&quits] { ++quits; });
        const QMap<QString, qint64> before = DataFolderFiles::withOwnOpenFiles();

        QPointer<ZebUpdateWindow> window = ZebUpdateWindow::show(QStringLiteral("3.1.0"), server.manifest(QStringLiteral("3.1.0")));
        int completions = 0;
        int failures = 0;
        int progressAfterStop = 0;
        bool stopped = false;
        ZebUpdateDownloadObject::shared().download(
            window->onlineInfo, [&](double) { progressAfterStop += stopped; }, [&] { ++completions; },
            [&](const QString &) { ++failures; });
        // A first part of the installer is written.
        ASSERT_TRUE(TestEnv::waitFor([&] {
            const QMap<QString, qint64> now = DataFolderFiles::withOwnOpenFiles();
            return std::any_of(now.keyBegin(), now.keyEnd(),
                               [&](const QString &name) { return !before.contains(name) && now.value(name) > 0; });
        }));
        c.stop(window);
        stopped = true;
        // The writer lets go of what it wrote without waiting for the download object's end ...
        EXPECT_TRUE(TestEnv::waitFor([&] { return listed(DataFolderFiles::withOwnOpenFiles()) == listed(before); }))
            << "a partial installer stays: " << listed(DataFolderFiles::withOwnOpenFiles()).toStdString();
        // ... and nothing of it comes back by that end, however much it still had to write.
        ZebUpdateDownloadObject::endShared();
        // Whatever of the download was still queued for this thread has been delivered.
        TestEnv::waitPast(0);

        EXPECT_EQ(listed(DataFolderFiles::withOwnOpenFiles()).toStdString(), listed(before).toStdString()) << "a partial installer stays";
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(progressAfterStop, 0);
        EXPECT_FALSE(ZebUpdateDownloadObject::shared().isDownloading());
        delete window;
        ZebUpdateWindow::setQuitHandler([] { QCoreApplication::quit(); });
    }
}

// The disk fills up while the installer is written (a file size limit fails the writes whatever
// the user's rights, root's included, as a full disk does): the teacher is told that the local
// file could not be written, the log says why in the system's own words, and nothing of the
// installer is left.
TEST(UpdateDownload, AFailedWriteIsToldAndLoggedWithItsCause)
{
    InstallerServer server;
    ASSERT_TRUE(server.isListening());
    const QVariantMap info = server.manifest(QStringLiteral("3.2.0"));
    const QMap<QString, qint64> before = DataFolderFiles::withOwnOpenFiles();
    UpdateLog log;
    bool complete = false;
    QString failure;
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousSignal);
        });
        rlimit small = saved;
        small.rlim_cur = 2 << 20;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        ZebUpdateDownloadObject::shared().download(
            info, [](double) {}, [&] { complete = true; }, [&](const QString &reason) { failure = reason; });
        ASSERT_TRUE(TestEnv::waitFor([&] { return complete || !failure.isEmpty(); }, 120000));
    }

    EXPECT_FALSE(complete);
    EXPECT_EQ(failure.toStdString(), QStringLiteral("写入本地文件错误").toStdString());
    const QString cause = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_TRUE(log.text().contains(QStringLiteral("写入本地文件错误")) && log.text().contains(cause))
        << "the log does not say why (" << cause.toStdString() << "):\n" << log.text().toStdString();
    EXPECT_TRUE(TestEnv::waitFor([&] { return listed(DataFolderFiles::withOwnOpenFiles()) == listed(before); }))
        << "a partial installer stays: " << listed(DataFolderFiles::withOwnOpenFiles()).toStdString();
    EXPECT_FALSE(ZebUpdateDownloadObject::shared().isDownloading());
}
