#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

// Windows on screens of the sizes teachers have: a test runs again in a child process of its
// program per size, whose offscreen platform has exactly one screen of that size.
namespace ChildPerScreen {

inline const char *const kScreenVariable = "ORVALIS_TEST_SCREEN";

// In a child: a screen of the size named by the variable ("1366x768"), set before the
// application object exists. False in the parent.
inline const bool screenConfigured = [] {
    const QByteArray screenSize = qgetenv(kScreenVariable);
    const QList<QByteArray> parts = screenSize.split('x');
    if (parts.size() != 2)
        return false;
    const QString path = QDir::temp().filePath(
        QStringLiteral("orvalis-screen-%1-%2.json").arg(QString::fromLatin1(screenSize)).arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArrayLiteral(R"({"screens": [{"name": "teacher", "x": 0, "y": 0, "width": )") + parts[0]
               + QByteArrayLiteral(R"(, "height": )") + parts[1]
               + QByteArrayLiteral(R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})"));
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
    return true;
}();

// The size of the child's screen as it was named ("1366x768"); empty in the parent.
inline QString screenSize() { return QString::fromLatin1(qgetenv(kScreenVariable)); }

// In the parent: runs the current test again in a child per screen size, each of which must
// pass, and returns false. In a child: true, the test runs there.
inline bool inChild()
{
    if (screenConfigured)
        return true;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()),
                                                                     QLatin1String(info->name()));
    for (const char *size : {"1366x768", "1920x1080"}) {
        SCOPED_TRACE(size);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScreenVariable), QString::fromLatin1(size));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {filter});
        EXPECT_TRUE(child.waitForFinished(90000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
    return false;
}

} // namespace ChildPerScreen
