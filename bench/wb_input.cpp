// Prints the work the board does per pointer event while a stroke is drawn: making the
// vector, saving it in the page store and showing it in the stroke layer (invalidation and
// painting of the changed part). Pen and eraser, 1000-point strokes, on a page that already
// holds many strokes; the store's clock moves 10 ms per event, so its periodic save of the
// whole page falls inside the run. Beside the wall time of an event, the processor time it
// used (on a loaded machine the rest is time spent waiting for a processor), and where the
// slowest event spent its time. Figures only; nothing is asserted.
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Board/ZebWBLineView.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

double fakeNow = 1'700'000'000.0;
QDateTime storeNow = QDateTime::fromSecsSinceEpoch(1'700'000'000);

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

QPointF pointAt(int stroke, int i)
{
    // A wavy line across the board, each stroke a little lower.
    const double x = 40 + (kWidth - 80) * (i / 999.0);
    const double y = 100 + stroke * 47 % 520 + 40 * std::sin(i / 30.0);
    return QPointF(x, y);
}

// Processor time this thread has used, in microseconds.
double threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

struct Figures {
    std::vector<double> micros;
    std::vector<double> cpuMicros;   // processor time of the same events
    std::vector<double> storeMicros; // the page store's share
    // The event that used the most processor time: its parts in wall time (making the
    // vector, the store, the layer, the paint) and which event of its stroke it was.
    double slowest = -1;
    double slowestParts[4] = {};
    int slowestIndex = 0;
    void print(const char *name)
    {
        std::sort(micros.begin(), micros.end());
        auto pct = [&](double p) { return micros[std::min(micros.size() - 1, size_t(p * micros.size()))]; };
        std::printf("%-7s %6zu events: median %7.1f us, p95 %7.1f us, p99 %7.1f us, max %8.1f us\n", name,
                    micros.size(), pct(0.5), pct(0.95), pct(0.99), micros.back());
        std::sort(storeMicros.begin(), storeMicros.end());
        auto spct = [&](double p) {
            return storeMicros[std::min(storeMicros.size() - 1, size_t(p * storeMicros.size()))];
        };
        std::printf("  of which page store: median %7.1f us, p95 %7.1f us, p99 %7.1f us, max %8.1f us\n", spct(0.5),
                    spct(0.95), spct(0.99), storeMicros.back());
        std::sort(cpuMicros.begin(), cpuMicros.end());
        auto cpct = [&](double p) { return cpuMicros[std::min(cpuMicros.size() - 1, size_t(p * cpuMicros.size()))]; };
        std::printf("  on a processor:      median %7.1f us, p95 %7.1f us, p99 %7.1f us, max %8.1f us\n", cpct(0.5),
                    cpct(0.95), cpct(0.99), cpuMicros.back());
        std::printf("  most processor time (event #%d of its stroke): vector %.1f us, store %.1f us, layer %.1f us, paint %.1f us\n",
                    slowestIndex, slowestParts[0], slowestParts[1], slowestParts[2], slowestParts[3]);
    }
};

// One stroke, event by event, timed.
void drawStroke(ZWBVectorStorage &store, ZebWBLineView &layer, QImage &screen, ZebWhiteBoardTool tool, int stroke,
                Figures *figures)
{
    ZebWbVectorPtr first;
    QPointF previous;
    for (int i = 0; i < 1000; ++i) {
        fakeNow += 0.010;
        storeNow = storeNow.addMSecs(10);
        const QPointF p = pointAt(stroke, i);
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMicros();
        // The vector of this event.
        auto v = std::static_pointer_cast<ZebWbVecLine>(
            ZWBToolManager::genVectorWithTool(tool, first ? first->ID : QString()));
        ZWBToolManager::convertPoint(QPointF(p.x(), kHeight - p.y()), *v);
        v->end = i == 999;
        if (!first)
            first = v;
        // Stored, then shown.
        const qint64 beforeStore = t.nsecsElapsed();
        store.saveVector(v);
        const qint64 storeNs = t.nsecsElapsed() - beforeStore;
        layer.addVector(v);
        const qint64 beforePaint = t.nsecsElapsed();
        // The part of the screen that changed: the last segment grown by the width.
        const double w = v->lineWidth() + 4;
        const QRect dirty = QRectF(previous, p).normalized().adjusted(-w, -w, w, w).toAlignedRect() & layer.rect();
        {
            QPainter painter(&screen);
            layer.render(&painter, dirty.topLeft(), QRegion(dirty));
        }
        if (figures) {
            const qint64 all = t.nsecsElapsed();
            const double used = threadCpuMicros() - cpu;
            if (used > figures->slowest) {
                figures->slowest = used;
                figures->slowestParts[0] = beforeStore / 1000.0;
                figures->slowestParts[1] = storeNs / 1000.0;
                figures->slowestParts[2] = (beforePaint - beforeStore - storeNs) / 1000.0;
                figures->slowestParts[3] = (all - beforePaint) / 1000.0;
                figures->slowestIndex = i;
            }
            figures->micros.push_back(all / 1000.0);
            figures->cpuMicros.push_back(used);
            figures->storeMicros.push_back(storeNs / 1000.0);
        }
        previous = p;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ZebWbVectorManager &clock = ZebWbVectorManager::shareManager();
    clock.setClock([] { return fakeNow; });
    clock.setUserID(u"1"_s);
    clock.setCourseCreateTs(fakeNow - 1000, fakeNow, fakeNow);
    clock.setIsRunning(true);
    ZWBToolManager &tools = ZWBToolManager::sharedManager();
    tools.setWbBaseSize(QSizeF(kWidth, kHeight));
    tools.setWbSize(QSizeF(kWidth, kHeight));

    ZWBVectorStorage store(dir.path(), [] { return storeNow; });
    store.setIgnoreChanges(false);
    auto page = std::static_pointer_cast<ZebWbVecSwitchPage>(ZWBToolManager::genVectorWithType(12));
    page->WBID = 1;
    page->curPage = 1;
    store.switchPage(page);

    ZebWBLineView layer(QRect(0, 0, kWidth, kHeight));
    QImage screen(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);

    // A page that already holds 40 strokes.
    for (int s = 0; s < 40; ++s)
        drawStroke(store, layer, screen, ZebWhiteBoardTool::pencil, s, nullptr);

    Figures pen;
    Figures eraser;
    for (int s = 0; s < 10; ++s) {
        drawStroke(store, layer, screen, ZebWhiteBoardTool::pencil, 40 + s, &pen);
        drawStroke(store, layer, screen, ZebWhiteBoardTool::eraser, 50 + s, &eraser);
    }
    std::printf("work per pointer event (vector + page store save + stroke layer paint), 1000-point strokes,\n"
                "on a page of %d earlier strokes; the store saves the whole page every 20 s (clock: 10 ms/event)\n",
                40);
    pen.print("pen");
    eraser.print("eraser");
    store.waitForWrites();
    return 0;
}
