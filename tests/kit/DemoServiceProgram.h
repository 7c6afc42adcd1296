#pragma once

#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

// The stand-in service program (orvalis-fake-service, built beside the tests) as scripts/run.sh
// starts it: on a free loopback port, with its temporary folders kept in a folder of this
// object's, so a test can see that they are gone after it stopped.
class DemoServiceProgram
{
public:
    ~DemoServiceProgram() { stop(); }

    // Starts it (with further command-line arguments) and waits until it printed its address
    // and the demo account. False (with printed() telling why) when the program is missing
    // or says nothing of the kind.
    bool start(const QStringList &arguments = {})
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orvalis-fake-service");
        if (!QFileInfo(program).isExecutable() || !m_temp.isValid()) {
            m_printed = QStringLiteral("no program at %1").arg(program);
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_temp.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(program);
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        m_process.start();
        if (!m_process.waitForStarted())
            return false;
        return waitForLine(QRegularExpression(QStringLiteral("listening on (ws://\\S+)")), &m_url)
               && waitForLine(QRegularExpression(QStringLiteral("Demo sign-in: phone (\\d{11}), password (\\S+)")),
                              &m_phone, &m_password);
    }

    // Waits until a line matching `pattern` was printed; its first two captures go to
    // `first` and `second`.
    bool waitForLine(const QRegularExpression &pattern, QString *first = nullptr, QString *second = nullptr,
                     int timeoutMs = 20000)
    {
        QRegularExpressionMatch match;
        const bool seen = TestEnv::waitFor(
            [&] {
                m_printed += QString::fromUtf8(m_process.readAllStandardOutput());
                match = pattern.match(m_printed);
                return match.hasMatch();
            },
            timeoutMs);
        if (seen && first)
            *first = match.captured(1);
        if (seen && second)
            *second = match.captured(2);
        return seen;
    }

    // Ends it with SIGTERM, as run.sh and a person's Ctrl+C do; true when it ended by itself.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit;
    }

    // Ends it with SIGKILL, as a crash or an impatient person would: nothing of it runs on.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    qint64 processId() const { return m_process.processId(); }
    // The folder the program makes its temporary folders in (its TMPDIR).
    QString temporaryPath() const { return m_temp.path(); }

    // True when nothing of the program is left in its temporary folder.
    bool leftNoTemporaryFiles() const
    {
        return QDir(m_temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    const QString &url() const { return m_url; }
    const QString &phone() const { return m_phone; }
    const QString &password() const { return m_password; }
    const QString &printed() const { return m_printed; }

private:
    QTemporaryDir m_temp;
    QProcess m_process;
    QString m_printed, m_url, m_phone, m_password;
};
