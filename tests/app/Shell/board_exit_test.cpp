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
