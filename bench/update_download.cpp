// How long the interface thread's event loop goes without a turn while the update window
// downloads a large installer over loopback, measured offscreen with a 10 ms timer on that thread
// (goal: under 50 ms throughout), after the gap of an idle loop as a yardstick of the machine's load:
//   1. the whole download, from the click on 下载并安装 until the window closes with the installer
//      in place;
//   2. a second download quit half-way through the window's 退出: how long the click took, the
//      largest gap in the second after it, and what is left of the installer;
//   3. the application itself (quit_program, from the tests, beside this program) downloading the
//      installer and sent SIGTERM half-way: how long it takes to end, and what is left.
// The server answers from a process of its own, so only the application's work counts. Figures
// only; nothing is asserted.
//
//   bench_update_download [--megabytes N]
//   (N is 200 by default: the installer's size)

#include "DataFolderFiles.h"
#include "EventLoopGaps.h"
#include "HttpFixture.h"
#include "Kit/ZebProgressView.h"
#include "RecordingFileManagerReveal.h"
#include "Shell/Update/ZebUpdateWindow.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <cstdio>

namespace {

QVariantMap manifest(const QString &version, const QUrl &installer)
{
    return {{QStringLiteral("version"), version}, {QStringLiteral("downloadUrl"), installer.toString()}};
}

// The installers in the data folder with their sizes, and the unfinished ones process `pid`
// writes there (a file without a name until it is complete shows as "... (deleted)").
QStringList installers(qint64 pid)
{
    QStringList found;
    const auto add = [&found](const QMap<QString, qint64> &files, const QString &prefix) {
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            found << QStringLiteral("%1%2 (%3 MB)").arg(prefix, file.key()).arg(file.value() >> 20);
    };
    add(DataFolderFiles::namedInstallers(), QString());
    add(DataFolderFiles::openBy(pid), QStringLiteral("open: "));
    return found;
}

// The bytes of unfinished installers process `pid` holds open in the data folder.
qint64 bytesBeingWritten(qint64 pid)
{
    qint64 bytes = 0;
    for (const qint64 size : DataFolderFiles::openBy(pid))
        bytes += size;
    return bytes;
}

// Clears the data folder of installers between phases.
void removeInstallers()
{
    QDirIterator it(TestEnv::dataDir(), {QStringLiteral("install_*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

QString listed(const QStringList &files) { return files.isEmpty() ? QStringLiteral("none") : files.join(QStringLiteral(", ")); }

void wholeDownload(const QUrl &installer, qint64 bytes, const int &quits)
{
    QPointer<ZebUpdateWindow> window = ZebUpdateWindow::show(QStringLiteral("2.1.0"), manifest(QStringLiteral("2.1.0"), installer));
    runFor(500);
    GapMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    const ThreadSchedule scheduleBefore = ThreadSchedule::now();
    window->downloadButton->click();
    const bool ended =
        runUntil([&] { return !window || !window->isVisible() || window->downloadButton->isEnabled(); }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double gap = meter.takeLargestMs();
    const ThreadSchedule schedule = ThreadSchedule::now().since(scheduleBefore);
    const bool failed = window && window->isVisible();
    runUntil([&] { return quits > 0; }, 10000);
    std::printf("whole download of %lld MB: %s in %.1f s; largest gap %.1f ms; the interface thread ran %.0f ms and "
                "waited %.0f ms for a processor; installers: %s\n",
                static_cast<long long>(bytes >> 20), !ended ? "not ended" : failed ? "failed" : "complete", seconds,
                gap, schedule.runningMs, schedule.waitingMs,
                qPrintable(listed(installers(QCoreApplication::applicationPid()))));
    delete window;
    removeInstallers();
}

void quitHalfWay(const QUrl &installer, const int &quits)
{
    QPointer<ZebUpdateWindow> window = ZebUpdateWindow::show(QStringLiteral("2.2.0"), manifest(QStringLiteral("2.2.0"), installer));
    runFor(500);
    GapMeter meter;
    meter.start();
    window->downloadButton->click();
    runUntil([&] { return !window || window->downloadButton->isEnabled() || window->progress->doubleValue() >= 0.5; },
             600000);
    if (!window || window->downloadButton->isEnabled()) {
        std::printf("quit half-way: the download ended first (%s)\n",
                    window ? qPrintable(window->versionLabel->text()) : "window closed");
        delete window;
        removeInstallers();
        return;
    }
    const double downloading = meter.takeLargestMs();
    const int quitsBefore = quits;
    const double click = timed([&] { window->nextButton->click(); });
    runFor(1000);
    const double after = meter.takeLargestMs();
    std::printf("quit half-way: largest gap while downloading %.1f ms; the click took %.1f ms and %s; largest gap "
                "in the second after %.1f ms; installers: %s\n",
                downloading, click,
                quits > quitsBefore ? "quit" : "did not quit", after,
                qPrintable(listed(installers(QCoreApplication::applicationPid()))));
    delete window;
    removeInstallers();
}

void signalHalfWay(const QUrl &installer, qint64 bytes)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quit_program");
    if (!QFileInfo(program).isExecutable()) {
        std::printf("signal half-way: skipped (build quit_program)\n");
        return;
    }
    // Nothing answers at the service's, the store lookup's and the manifest's addresses.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALIS_SERVICE_URL"), QStringLiteral("ws://127.0.0.1:1/"));
    env.insert(QStringLiteral("ORVALIS_STORE_LOOKUP_URL"), QStringLiteral("http://127.0.0.1:1/lookup"));
    env.insert(QStringLiteral("ORVALIS_UPDATE_MANIFEST_URL"), QStringLiteral("http://127.0.0.1:1/manifest.json"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {QStringLiteral("update"), installer.toString(), QStringLiteral("download")});
    QByteArray output;
    const bool ready = runUntil(
        [&] {
            output += app.readAllStandardOutput();
            return output.contains("ready") || app.state() == QProcess::NotRunning;
        },
        60000);
    const bool halfWay = ready && runUntil([&] { return bytesBeingWritten(app.processId()) >= bytes / 2 || app.state() == QProcess::NotRunning; }, 600000)
        && app.state() != QProcess::NotRunning;
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    const bool ended = runUntil([&] { return app.state() == QProcess::NotRunning; }, 60000);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!ended) {
        app.kill();
        app.waitForFinished(10000);
    }
    std::printf("signal half-way into the application's download: %s; %s %.0f ms after SIGTERM (exit code %d); "
                "installers: %s\n",
                halfWay ? "reached" : "not reached", ended ? "ended" : "still running", ms, app.exitCode(),
                qPrintable(listed(installers(0))));
}

// The server process: serves the installer until it is ended, having printed its address.
int serve(qint64 bytes)
{
    HttpFixture http;
    if (!http.listen())
        return 1;
    http.serve(QStringLiteral("/dl/Orvalis.deb"), HttpFixture::Response(200, QByteArray(bytes, 'i')));
    std::printf("%s\n", qPrintable(http.url(QStringLiteral("/dl/Orvalis.deb")).toString()));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::prepareProcess();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Size of the installer."), QStringLiteral("N"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("serve"), QStringLiteral("Only serve the installer (the server process).")});
    parser.process(app);
    const int megabytes = std::max(1, parser.value(QStringLiteral("megabytes")).toInt());
    const qint64 bytes = megabytes * qint64(1 << 20);
    if (parser.isSet(QStringLiteral("serve")))
        return serve(bytes);

    const auto reveal = RecordingFileManagerReveal::install();
    int quits = 0;
    ZebUpdateWindow::setQuitHandler([&quits] { ++quits; });

    // The server is a process of its own, as a real one is: what it does with its memory (a
    // server holding the whole body lets go of it at once when the connection ends) never
    // stalls the measured process.
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), QStringLiteral("--megabytes"), QString::number(megabytes)});
    QByteArray address;
    runUntil(
        [&] {
            address += server.readAllStandardOutput();
            return address.contains('\n') || server.state() == QProcess::NotRunning;
        },
        30000);
    const QUrl installer(QString::fromUtf8(address.trimmed()));
    if (!installer.isValid() || installer.isEmpty()) {
        std::printf("the server did not start\n");
        return 1;
    }

    // What the machine's own load makes of the loop, for comparison.
    {
        GapMeter meter;
        meter.start();
        const ThreadSchedule before = ThreadSchedule::now();
        runFor(2000);
        const ThreadSchedule idle = ThreadSchedule::now().since(before);
        std::printf("idle for 2 s: largest gap %.1f ms; the interface thread ran %.0f ms and waited %.0f ms for a "
                    "processor\n",
                    meter.takeLargestMs(), idle.runningMs, idle.waitingMs);
    }
    wholeDownload(installer, bytes, quits);
    quitHalfWay(installer, quits);
    signalHalfWay(installer, bytes);
    server.kill();
    server.waitForFinished(10000);
    return 0;
}
