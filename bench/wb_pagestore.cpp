// Prints how fast the whiteboard page store takes in a streamed stroke and how long a large
// page takes to be written and read back. Figures only; nothing is asserted.
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The time the manager's clock returns. It moves only in saveStroke, 5 ms for each point after the
// first, so a 1000-point stroke spans 4.995 s of it however fast the machine runs.
double fakeNow = 1'700'000'000.0;

std::shared_ptr<ZebWbVecSwitchPage> pageVector(quint64 page)
{
    // The cast is unchecked, so type 12 must go on making a ZebWbVecSwitchPage.
    auto p = std::static_pointer_cast<ZebWbVecSwitchPage>(ZWBToolManager::genVectorWithType(12));
    p->WBID = 1;
    p->curPage = page;
    return p;
}

// Saves one stroke of `points` points the way the board streams it; returns the vectors.
int saveStroke(ZWBVectorStorage &store, int points)
{
    // This first save counts as one of the points and the loop starts at 1: with 9 points there is
    // 1 save here and 8 in the loop. `points` must therefore be at least 1 for the returned count
    // to be right.
    auto down = std::static_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::pencil));
    store.saveVector(down);
    for (int i = 1; i < points; ++i) {
        fakeNow += 0.005;
        // A fresh object for each update, so that changing it leaves the first vector, already
        // handed to the store, as it was.
        auto drag = ZebWbBaseVector::copyOf(*down);
        drag->path.reset();
        // The two wrap at different points: at i = 400, x is back at 0 while y is 0.1.
        drag->x = (i % 400) * 0.001;
        drag->y = (i % 300) * 0.001;
        // Taken after fakeNow has moved, so that the update gets the time of its own point.
        drag->ts = ZebWbVectorManager::shareManager().genTs();
        store.saveVector(drag);
    }
    return points;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the stores, so the folder outlives each of them.
    QTemporaryDir dir;
    ZebWbVectorManager &clock = ZebWbVectorManager::shareManager();
    clock.setClock([] { return fakeNow; });
    clock.setUserID(u"1"_s);
    clock.setCourseCreateTs(fakeNow - 1000, fakeNow, fakeNow);
    clock.setIsRunning(true);
    ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));

    {
        ZWBVectorStorage store(dir.path() + u"/stroke"_s);
        store.setIgnoreChanges(false);
        store.switchPage(pageVector(1));
        const int strokes = 20;
        QElapsedTimer t;
        t.start();
        int vectors = 0;
        for (int s = 0; s < strokes; ++s)
            vectors += saveStroke(store, 1000);
        // Covers making the vectors as well as saving them: 20 strokes of 1000 points, 20,000
        // vectors.
        const double secs = t.nsecsElapsed() / 1e9;
        std::printf("saveVector, 1000-point strokes: %d vectors in %.3f s = %.0f vectors/s\n", vectors, secs,
                    vectors / secs);
    }

    {
        ZWBVectorStorage store(dir.path() + u"/big"_s);
        store.setIgnoreChanges(false);
        store.switchPage(pageVector(1));
        // 10,000 vectors: 1,000 strokes of 9 updates and 1,000 texts.
        int vectors = 0;
        for (int i = 0; i < 1000; ++i) {
            vectors += saveStroke(store, 9);
            auto text = ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text);
            std::static_pointer_cast<ZebWbVecText>(text)->text = u"文字 %1"_s.arg(i);
            store.saveVector(text);
            ++vectors;
        }
        // Started only now, so filling the page is not part of the figures.
        QElapsedTimer t;
        t.start();
        store.saveFile(true);
        // The time until saveFile returned. `written` runs from the same start, so it includes
        // this part.
        const double queued = t.nsecsElapsed() / 1e6;
        store.waitForWrites();
        const double written = t.nsecsElapsed() / 1e6;
        // Read after waitForWrites, when the files have their final sizes.
        const qint64 bytes = QFileInfo(store.wholeFile()).size() + QFileInfo(store.snapFile()).size();
        std::printf("page of %d vectors: save %.1f ms (%.1f ms on the caller's thread), %lld bytes\n", vectors,
                    written, queued, static_cast<long long>(bytes));
    }
    {
        // Runs from before the store is constructed. The store that wrote this folder ended with
        // the block above, so this new one has to start from the files.
        QElapsedTimer t;
        t.start();
        ZWBVectorStorage store(dir.path() + u"/big"_s);
        const ZebWbVectorList page = store.switchPage(pageVector(1));
        std::printf("reload of that page: %.1f ms, %lld vectors in its merged picture\n", t.nsecsElapsed() / 1e6,
                    static_cast<long long>(page.size()));
    }
    return 0;
}
