// Start-up time: from starting a program to its first window being shown and painted, for
// Orvalis and for a minimal Qt Widgets program that shows one label, both started the same
// way (offscreen, a fresh data folder, the window report switched on). Prints the median of
// 10 runs of each and their ratio.
//
//   bench_startup [runs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Milliseconds until the program prints its first window report; -1 when it does not within
// 60 s.
double timeToFirstWindow(const QString &program, const QString &dataDir)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVALIS_REPORT_WINDOWS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVALIS_DATA_DIR"), dataDir);
    // Nothing answers here: the program starts signed out and never reaches a service.
    env.insert(QStringLiteral("ORVALIS_SERVICE_URL"), QStringLiteral("ws://127.0.0.1:1"));
    env.insert(QStringLiteral("ORVALIS_UPDATE_MANIFEST_URL"), QStringLiteral("http://127.0.0.1:1/manifest.json"));
    env.insert(QStringLiteral("ORVALIS_STORE_LOOKUP_URL"), QStringLiteral("http://127.0.0.1:1/lookup"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray out;
    double ms = -1;
    while (timer.elapsed() < 60000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        out += process.readAllStandardOutput();
        if (out.contains("orvalis: window shown")) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    return ms;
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
    // One unmeasured start of each warms the file cache.
    timeToFirstWindow(orvalis, data.filePath(QStringLiteral("warm")));
    timeToFirstWindow(label, data.filePath(QStringLiteral("warm")));
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a change in the machine's load touches both alike.
        orvalisRuns.push_back(timeToFirstWindow(orvalis, data.filePath(QStringLiteral("run%1").arg(i))));
        minimal.push_back(timeToFirstWindow(label, data.filePath(QStringLiteral("run%1").arg(i))));
    }
    const double a = median(orvalisRuns), m = median(minimal);
    out << QStringLiteral("first window shown and painted, median of %1 runs\n").arg(runs);
    out << QStringLiteral("  Orvalis (login window):   %1 ms\n").arg(a, 0, 'f', 1);
    out << QStringLiteral("  minimal Qt Widgets label: %1 ms\n").arg(m, 0, 'f', 1);
    out << QStringLiteral("  ratio: %1x\n").arg(m > 0 ? a / m : 0, 0, 'f', 2);
    return 0;
}
