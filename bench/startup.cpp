// Start-up time: from starting a program to its first window being shown and painted, for
// Orvalis and for a minimal Qt Widgets program that shows one label, both started the same
// way (a fresh data folder, the window report switched on). Prints the median of 10 runs of
// each and their ratio, the resident memory of each at its first window, and the dynamic
// linker's relocation counts of one more start of each (LD_DEBUG=statistics).
//
// Both start on the offscreen platform, or on the one QT_QPA_PLATFORM names when it is set
// (QT_QPA_PLATFORM=xcb with DISPLAY measures on an X server):
//
//   bench_startup [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

struct Start {
    double ms = -1;        // until the first window report; -1 when none came within 60 s
    qint64 rssKb = -1;     // resident memory at that moment
    QByteArray stderrText; // what the program wrote to standard error
};

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The platform both programs start on.
QString platform()
{
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    return chosen.isEmpty() ? QStringLiteral("offscreen") : chosen;
}

Start startProgram(const QString &program, const QString &dataDir, bool linkerStatistics = false)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform());
    env.insert(QStringLiteral("ORVALIS_REPORT_WINDOWS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVALIS_DATA_DIR"), dataDir);
    // Nothing answers here: the program starts signed out and never reaches a service.
    env.insert(QStringLiteral("ORVALIS_SERVICE_URL"), QStringLiteral("ws://127.0.0.1:1"));
    env.insert(QStringLiteral("ORVALIS_UPDATE_MANIFEST_URL"), QStringLiteral("http://127.0.0.1:1/manifest.json"));
    env.insert(QStringLiteral("ORVALIS_STORE_LOOKUP_URL"), QStringLiteral("http://127.0.0.1:1/lookup"));
    if (linkerStatistics)
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("statistics"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray out;
    Start start;
    while (timer.elapsed() < 60000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        out += process.readAllStandardOutput();
        if (out.contains("orvalis: window shown")) {
            start.ms = double(timer.nsecsElapsed()) / 1e6;
            start.rssKb = residentKb(process.processId());
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    start.stderrText = process.readAllStandardError();
    return start;
}

// The totals the dynamic linker prints at start-up with LD_DEBUG=statistics.
QString relocations(const QByteArray &statistics)
{
    qint64 symbol = 0, relative = 0;
    for (const QByteArray &line : statistics.split('\n')) {
        const qsizetype colon = line.lastIndexOf(':');
        if (colon < 0)
            continue;
        const qint64 n = line.mid(colon + 1).trimmed().toLongLong();
        if (line.contains("number of relocations:"))
            symbol = std::max(symbol, n);
        else if (line.contains("number of relative relocations:"))
            relative = std::max(relative, n);
    }
    return QStringLiteral("%1 symbol, %2 relative").arg(symbol).arg(relative);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString orvalis = bin + QStringLiteral("/Orvalis");
    const QString label = bin + QStringLiteral("/bench_startup_label");
    QTextStream out(stdout);
    if (!QFileInfo(orvalis).isExecutable() || !QFileInfo(label).isExecutable()) {
        out << "bench_startup: build Orvalis and bench_startup_label first\n";
        return 1;
    }
    QTemporaryDir data;
    std::vector<double> orvalisRuns, minimal;
    std::vector<double> orvalisRss, minimalRss;
    // One unmeasured start of each warms the file cache.
    startProgram(orvalis, data.filePath(QStringLiteral("warm")));
    startProgram(label, data.filePath(QStringLiteral("warm")));
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a change in the machine's load touches both alike.
        const Start a = startProgram(orvalis, data.filePath(QStringLiteral("run%1").arg(i)));
        const Start m = startProgram(label, data.filePath(QStringLiteral("run%1").arg(i)));
        orvalisRuns.push_back(a.ms);
        minimal.push_back(m.ms);
        orvalisRss.push_back(double(a.rssKb));
        minimalRss.push_back(double(m.rssKb));
    }
    const Start orvalisStats = startProgram(orvalis, data.filePath(QStringLiteral("stats")), true);
    const Start labelStats = startProgram(label, data.filePath(QStringLiteral("stats")), true);
    const double a = median(orvalisRuns), m = median(minimal);
    const double aRss = median(orvalisRss) / 1024.0, mRss = median(minimalRss) / 1024.0;
    out << QStringLiteral("first window shown and painted, median of %1 runs, platform %2\n").arg(runs).arg(platform());
    out << QStringLiteral("  Orvalis (login window):   %1 ms\n").arg(a, 0, 'f', 1);
    out << QStringLiteral("  minimal Qt Widgets label: %1 ms\n").arg(m, 0, 'f', 1);
    out << QStringLiteral("  ratio: %1x\n").arg(m > 0 ? a / m : 0, 0, 'f', 2);
    const auto failed = std::count(orvalisRuns.begin(), orvalisRuns.end(), -1.0)
        + std::count(minimal.begin(), minimal.end(), -1.0);
    if (failed > 0)
        out << QStringLiteral("  %1 starts showed no window within 60 s (counted as -1)\n").arg(failed);
    out << QStringLiteral("resident memory at the first window, median\n");
    out << QStringLiteral("  Orvalis (login window):   %1 MB\n").arg(aRss, 0, 'f', 1);
    out << QStringLiteral("  minimal Qt Widgets label: %1 MB\n").arg(mRss, 0, 'f', 1);
    out << QStringLiteral("  ratio: %1x\n").arg(mRss > 0 ? aRss / mRss : 0, 0, 'f', 2);
    out << QStringLiteral("relocations at start-up (LD_DEBUG=statistics)\n");
    out << QStringLiteral("  Orvalis:                  %1\n").arg(relocations(orvalisStats.stderrText));
    out << QStringLiteral("  minimal Qt Widgets label: %1\n").arg(relocations(labelStats.stderrText));
    return 0;
}
