#pragma once

// A test that runs the application's own main (orvalisMain) as a program of its own, from the
// test program's folder, and ends it from outside. Nothing answers at the service's, the store
// lookup's and the update manifest's addresses unless a test points one elsewhere.

#include "TestEnv.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

class MainProgramTest : public ::testing::Test
{
protected:
    explicit MainProgramTest(const char *programName) : m_programName(QString::fromLatin1(programName)) {}

    void SetUp() override
    {
        qputenv("ORVALIS_SERVICE_URL", "ws://127.0.0.1:1/");
        qputenv("ORVALIS_STORE_LOOKUP_URL", "http://127.0.0.1:1/lookup");
        qputenv("ORVALIS_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        program.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + m_programName);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    void start(const QStringList &arguments)
    {
        output.clear();
        program.setArguments(arguments);
        program.start();
        ASSERT_TRUE(program.waitForStarted(30000));
    }
    // Waits, running this test's event loop (its stand-in servers answer meanwhile), until the
    // program has printed `text`; false when it ended or took too long.
    bool waitForOutput(const QByteArray &text)
    {
        return TestEnv::waitFor(
                   [&] {
                       output += program.readAllStandardOutput();
                       return output.contains(text) || program.state() == QProcess::NotRunning;
                   },
                   60000)
            && output.contains(text);
    }
    void sendSignal(int signal) { ::kill(pid_t(program.processId()), signal); }
    // The program ends by itself, with 0, within `withinMs` (well past any bound of its own: a
    // program still running by then does not end by itself).
    void expectCleanEnd(int withinMs = 60000)
    {
        ASSERT_TRUE(TestEnv::waitFor([&] { return program.state() == QProcess::NotRunning; }, withinMs))
            << "the program did not end";
        output += program.readAllStandardOutput();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(program.exitCode(), 0) << output.constData();
    }

    QProcess program;
    QByteArray output;

private:
    QString m_programName;
};
