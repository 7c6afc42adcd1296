#pragma once

// For tests that do something to the sound server itself (freeze it, suspend its microphone):
// such a test runs again in a child process under a private PulseAudio of its own
// (tests/kit/pulse-session.sh), so that no other test hears of it.

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/types.h>

namespace OwnSoundServer {

// Whether this process is the child that runs under a sound server of its own.
inline bool inChild()
{
    return qEnvironmentVariableIsSet("ORVALIS_OWN_SOUND_SERVER");
}

inline QString sessionScript()
{
    return qEnvironmentVariable("ORVALIS_SOURCE_DIR") + QStringLiteral("/tests/kit/pulse-session.sh");
}

// Runs the tests of this program that `filter` names in a child process under a sound server of
// its own, prints what the child printed, and checks that they passed there.
inline void runInChild(const QString &filter, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALIS_OWN_SOUND_SERVER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(sessionScript(), {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(timeoutMs));
    const QByteArray output = child.readAll();
    std::printf("%s", output.constData());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The private PulseAudio server's process (tests/kit/pulse-session.sh), found by its socket.
inline pid_t serverPid()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.startsWith("unix:"))
        return 0;
    const QByteArray socket = "socket=" + server.mid(5);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(socket))
            return pid;
    }
    return 0;
}

} // namespace OwnSoundServer

// Runs the current test again under a sound server of its own and ends it here, unless this is
// the child that runs it there.
#define RUN_ON_OWN_SOUND_SERVER(filter, timeoutMs)                                                                     \
    do {                                                                                                               \
        if (!OwnSoundServer::inChild()) {                                                                              \
            ORVALIS_SKIP_UNLESS(QFile::exists(OwnSoundServer::sessionScript()),                                        \
                                "tests/kit/pulse-session.sh (ORVALIS_SOURCE_DIR)");                                    \
            OwnSoundServer::runInChild(QStringLiteral(filter), (timeoutMs));                                           \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
