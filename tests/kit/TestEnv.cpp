#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace TestEnv {

namespace {

QTemporaryDir &processDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvalis-test-XXXXXX"));
    return dir;
}

int &testCounter()
{
    static int n = 0;
    return n;
}

void pointAt(int n)
{
    const QString base = processDir().path() + QStringLiteral("/t%1").arg(n);
    QDir().mkpath(base + QStringLiteral("/data"));
    QDir().mkpath(base + QStringLiteral("/downloads"));
    qputenv("ORVALIS_DATA_DIR", (base + QStringLiteral("/data")).toUtf8());
    qputenv("ORVALIS_DOWNLOAD_DIR", (base + QStringLiteral("/downloads")).toUtf8());
}

class FreshFolders : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override { pointAt(++testCounter()); }
};

} // namespace

void prepareProcess()
{
    const QString base = processDir().path();
    // Settings (user defaults) of the tests never touch the real user's files.
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (base + QStringLiteral("/cache")).toUtf8());
    pointAt(0);
}

testing::TestEventListener *freshFoldersListener() { return new FreshFolders; }

QString dataDir() { return qEnvironmentVariable("ORVALIS_DATA_DIR"); }
QString downloadDir() { return qEnvironmentVariable("ORVALIS_DOWNLOAD_DIR"); }

QString artifactsDir()
{
    QString dir = qEnvironmentVariable("ORVALIS_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = processDir().path() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir;
}

bool requireAllCapabilities() { return qEnvironmentVariableIntValue("ORVALIS_TEST_REQUIRE_ALL") == 1; }

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void waitPast(int ms)
{
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&fired] { fired = true; });
    // Expired timers fire in the order of their deadlines, and a coarse timer's deadline may
    // lie up to 5 % beyond its interval.
    timer.start(ms + ms / 20 + 1);
    waitFor([&fired] { return fired; }, ms + 600000);
    // What those timers posted runs, and what that posted in turn, some levels deep (one
    // delivery leaves what it posts itself for the next).
    for (int level = 0; level < 10; ++level) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace TestEnv
