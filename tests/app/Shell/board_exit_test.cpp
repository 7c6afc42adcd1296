// The application ends in each of its ways while a board has strokes it has not written yet:
// through its own main (orvalisMain, in board_exit_program), then the page files are read.
#include "MainProgramTest.h"
#include "PlistCodec.h"
#include "Shell/ZebPathManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "TestBoardPages.h"
#include "Manager/ZWBToolManager.h"
#include "Vector/ZebWbVectors.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

QString courseFolder()
{
    return ZebPathManager::coursePathForUser(nullptr, 77).value_or(QString());
}

// The strokes on the page the program draws on, as its picture file holds them.
int strokesOnDisk()
{
    const QString snap = courseFolder() + QStringLiteral("/whiteBoard/snap_1_1.plist");
    if (!QFileInfo::exists(snap))
        return 0;
    const std::optional<QVariant> root = PlistCodec::readFile(snap);
    if (!root)
        return -1;
    int n = 0;
    for (const ZebWbVectorPtr &v : ZebWbBaseVector::vectorsWithArray(root->toList()))
        n += v->type == ZebWBVectorStrLine;
    return n;
}

// A page of `strokes` long strokes, written by a store as the board would.
void writeHeavyPage(int strokes, int points)
{
    ZWBToolManager::setToDefault();
    ZWBVectorStorage store(courseFolder());
    store.setIgnoreChanges(false);
    store.switchPage(TestBoardPages::switchPage(1, 1, 1700000050));
    for (int s = 0; s < strokes; ++s) {
        auto line = std::static_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::pencil));
        ZebWbPath path;
        for (int p = 0; p < points; ++p)
            path.append(ZebWbPathPoint{0.001 * p, 0.0005 * s, 1700000060.0 + s + p * 0.001});
        line->x = path.first().at(0);
        line->y = path.first().at(1);
        line->path = path;
        store.saveVector(line);
    }
    store.saveFile(true);
    store.waitForWrites();
}

// A private X server (Xvfb) on the first free display, which a test can take away.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // The server writes its display number to its output once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-nolisten"), QStringLiteral("unix-abstract")});
        QByteArray number;
        TestEnv::waitFor([&] {
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        });
        if (number.contains('\n') && m_server.state() == QProcess::Running)
            m_name = ':' + QString::fromLatin1(number.trimmed());
    }
    ~PrivateDisplay() { takeAway(); }
    // Empty when the server did not start.
    QString name() const { return m_name; }
    // Killed outright, as a display that dies.
    void takeAway()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(30000);
        }
    }

private:
    QProcess m_server;
    QString m_name;
};

// Nothing answers: the program starts signed out and stays so.
class BoardExit : public MainProgramTest
{
protected:
    BoardExit() : MainProgramTest("board_exit_program") {}
};

} // namespace

// The live window closed and then the main one at once, on a page whose writing takes a while:
// the quit waits for it. Several runs, each adding to the page.
TEST_F(BoardExit, AQuickQuitAfterDrawingOnAHeavyPageKeepsEveryStroke)
{
    constexpr int kHeavy = 600, kDrawn = 30, kRuns = 4;
    writeHeavyPage(kHeavy, 200);
    ASSERT_EQ(strokesOnDisk(), kHeavy);
    for (int run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << " of " << kRuns);
        start({QStringLiteral("quit"), QString::number(kDrawn)});
        expectCleanEnd();
        ASSERT_TRUE(output.contains("drawn")) << output.constData();
        EXPECT_EQ(strokesOnDisk(), kHeavy + run * kDrawn);
    }
}

// Ended from outside while it waits: it quits as closing its last window does, and the page
// is written.
TEST_F(BoardExit, AQuitSignalSavesWhatWasDrawn)
{
    const struct {
        const char *name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(courseFolder()).removeRecursively();
        start({QStringLiteral("wait"), QStringLiteral("12")});
        ASSERT_TRUE(waitForOutput("drawn")) << output.constData();
        sendSignal(c.signal);
        expectCleanEnd();
        EXPECT_EQ(strokesOnDisk(), 12);
    }
}

// Two signals in a row, and a third while the program's end writes: the program ends by
// itself, and the page is written.
TEST_F(BoardExit, SignalsDuringTheQuitLoseNothing)
{
    start({QStringLiteral("twice"), QStringLiteral("12")});
    ASSERT_TRUE(waitForOutput("drawn")) << output.constData();
    sendSignal(SIGTERM);
    sendSignal(SIGTERM);
    expectCleanEnd();
    EXPECT_EQ(strokesOnDisk(), 12);
}

// The process ended from inside the event loop, as when the display goes away: what the open
// board held is written first.
TEST_F(BoardExit, AnExitFromInsideTheEventLoopSavesTheOpenBoard)
{
    start({QStringLiteral("exit"), QStringLiteral("7")});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    output += program.readAllStandardOutput();
    ASSERT_TRUE(output.contains("drawn")) << output.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(strokesOnDisk(), 7);
}

// Killed outright once the save interval is up after the last stroke: nothing else made the
// page due, yet it is on disk.
TEST_F(BoardExit, AKillAfterTheSaveIntervalLosesNothing)
{
    start({QStringLiteral("wait"), QStringLiteral("9"), QStringLiteral("1500")});
    ASSERT_TRUE(waitForOutput("drawn")) << output.constData();
    EXPECT_TRUE(TestEnv::waitFor([] { return strokesOnDisk() == 9; }, 60000)) << strokesOnDisk();
    program.kill();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(strokesOnDisk(), 9);
}

// The display goes away while the board's workers draw: Qt's X11 connection then ends the
// process with exit(1) from inside the event loop, while the tile painters, the text layer's
// font warm-up and the network threads still run. Nothing crashes and every stroke is on
// disk. Where the workers are when the display goes differs from run to run, hence many runs
// (ORVALIS_DISPLAY_LOSS_RUNS sets how many, for a longer run by hand).
TEST_F(BoardExit, TheDisplayLostWhileTheBoardDrawsKeepsEveryStroke)
{
    constexpr int kStrokes = 25;
    const int runs = qEnvironmentVariableIsSet("ORVALIS_DISPLAY_LOSS_RUNS")
                         ? qEnvironmentVariableIntValue("ORVALIS_DISPLAY_LOSS_RUNS")
                         : 30;
    int crashed = 0, strokesLost = 0;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << " of " << runs);
        QDir(courseFolder()).removeRecursively();
        PrivateDisplay display;
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start (scripts/install-deps.sh)";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        start({QStringLiteral("redraw"), QString::number(kStrokes)});
        ASSERT_TRUE(waitForOutput("drawn")) << output.constData();
        display.takeAway();
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        const bool crash = program.exitStatus() != QProcess::NormalExit || program.exitCode() != 1;
        const int kept = strokesOnDisk();
        crashed += crash;
        strokesLost += kept != kStrokes;
        EXPECT_FALSE(crash) << (program.exitStatus() == QProcess::CrashExit ? "ended by signal " : "exit code ")
                            << program.exitCode() << ", " << kept << " strokes kept";
        EXPECT_EQ(kept, kStrokes);
    }
    std::printf("display lost in %d runs: %d crashed, %d lost strokes\n", runs, crashed, strokesLost);
}
