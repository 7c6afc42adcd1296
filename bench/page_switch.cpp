// Prints how long the whiteboard stage takes to show a heavy page: 10,000 vectors (strokes of
// 100 points, 200 texts, 20 images), switched to from an empty page 20 times, then shown at
// another window size and back. "First picture" runs from the switch (or the resize) until
// the stroke layer first holds any ink, a preview or a finished tile; "drawn" runs until the
// page is read, the stroke layer has every tile, the texts and images their views, and the
// stage has painted;
// "blocked" is the longest single stretch the GUI thread spent without returning to its
// event loop, and the processor time the thread used in that stretch (on a loaded machine
// the rest is time the thread waited for a processor). Then how long the stage takes to
// close after the last switch and the program to end (the page store finishes its writes),
// and the peak resident memory. Then the live window closed right after an edit of the heavy
// page: how long the interface thread is blocked, and whether the page reads back whole. For the longest stretch, the one event delivery in it that took longest: what it
// was and to whom.
//
// Then the first visit of pages that are not in memory and are read from their files, by a
// stage opened afresh: the same page (its files are about 270 MB), and with
// `bench_page_switch N` (N > 1) also one whose strokes have N times the points, its files N
// times larger (N = 10 needs about 3 GB of disk and more memory); `bench_page_switch 0`
// leaves the pages read from files out.
// Figures only; nothing is asserted.
#include "TestEnv.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Manager/ZWBToolManager.h"
#include "Storage/ZWBVectorStorage.h"
#include "Materials/ZebCourseWBImageManager.h"
#include "Board/ZebWBLineView.h"
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVectors.h"
#include "Board/ZebWhiteBoardView.h"
#include "Shell/ZebPathManager.h"
#include "PlistCodec.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QThread>

#include <algorithm>
#include <functional>
#include <utility>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kImages = 20;
constexpr int kTexts = 200;
constexpr int kVectors = 10000;
constexpr int kPoints = 100;

std::shared_ptr<ZebWbVecSwitchPage> pageOf(qint64 board, quint64 number, double ts)
{
    auto page = std::dynamic_pointer_cast<ZebWbVecSwitchPage>(
        ZWBToolManager::genVectorWithType(int(ZebWbVectorType::switchPage)));
    page->WBID = board;
    page->curPage = number;
    page->ts = ts;
    return page;
}

QByteArray pngBytes(int i)
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 17 % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void fill(ZWBVectorStorage &store, const ZebCourseModel &course, int points = kPoints)
{
    for (int i = 0; i < kImages; ++i) {
        auto v = std::dynamic_pointer_cast<ZebWbVecFile>(ZWBToolManager::genVectorWithType(int(ZebWbVectorType::image)));
        if (!saveInsertedImage(course, *v, pngBytes(i)))
            continue;
        v->x = -0.45 + (i % 5) * 0.2;
        v->y = -0.45 + (i / 5) * 0.2;
        v->w = 0.12;
        v->h = 0.12;
        store.saveVector(v);
    }
    for (int i = 0; i < kTexts; ++i) {
        auto v = std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text));
        v->text = QStringLiteral("text %1").arg(i);
        v->x = -0.48 + (i % 20) * 0.048;
        v->y = -0.45 + (i / 20) * 0.09;
        store.saveVector(v);
    }
    for (int s = 0; s < kVectors - kImages - kTexts; ++s) {
        auto v = std::dynamic_pointer_cast<ZebWbVecLine>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::pencil));
        ZebWbPath path;
        const double y0 = -0.45 + (s % 97) * 0.0093;
        path.reserve(points);
        for (int i = 0; i < points; ++i) {
            const double x = -0.45 + 0.9 * i / (points - 1);
            path.append(ZebWbPathPoint{x, y0 + 0.02 * std::sin(i * 100.0 / points / 7.0 + s), 100.0 + s + i * 0.1 / points});
        }
        v->x = path.constLast().at(0);
        v->y = path.constLast().at(1);
        v->ts = path.constLast().at(2);
        v->path = path;
        store.saveVector(v);
    }
}

// Peak resident memory of this process, in MB.
double peakResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The longest single event delivery (outermost only) since the last take().
struct LongestEvent {
    double ms = 0;
    QString what;
};

// Times every outermost event delivery, so a long stretch can be told apart.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return deliver(receiver, event);
        // Read before delivery: the event may delete its receiver.
        const char *receiverClass = receiver->metaObject()->className();
        const QEvent::Type type = event->type();
        QElapsedTimer t;
        t.start();
        const bool result = deliver(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > m_longest.ms) {
            const char *name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            m_longest = {ms, QStringLiteral("%1 to %2").arg(QString::fromLatin1(name ? name : "?"),
                                                          QString::fromLatin1(receiverClass))};
        }
        return result;
    }
    LongestEvent take() { return std::exchange(m_longest, LongestEvent{}); }

private:
    bool deliver(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }
    int m_depth = 0;
    LongestEvent m_longest;
};

struct Shown {
    double firstPictureMs = -1; // none: the layer never held ink
    double drawnMs = 0;
    double blockedMs = 0;
    double blockedCpuMs = 0; // processor time of the GUI thread in its longest stretch
    long blockedFaults = 0; // pages of memory the GUI thread touched first in that stretch
    QString blockedBy; // the stretch, and its longest event delivery
    double switchMs = 0, switchCpuMs = 0; // the first stretch: the call that switches or resizes
    double processCpuMs = 0; // processor time of every thread of the program until drawn
};

// Processor time this thread has used, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Page faults of this thread so far: each is a page of memory touched for the first time
// (on some virtual machines tens of microseconds each).
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Processor time all threads of this program have used, in ms.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Times one stretch of the GUI thread into `out`.
void timeStretch(Shown &out, const char *name, const std::function<void()> &stretch)
{
    auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
    app->take();
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuMs();
    const long faults = threadFaults();
    stretch();
    const double ms = wall.nsecsElapsed() / 1e6;
    const LongestEvent longest = app->take();
    if (ms > out.blockedMs) {
        out.blockedMs = ms;
        out.blockedCpuMs = threadCpuMs() - cpu;
        out.blockedFaults = threadFaults() - faults;
        out.blockedBy = QStringLiteral("%1 (%2 page faults)").arg(QString::fromLatin1(name)).arg(out.blockedFaults);
        if (longest.ms > 0)
            out.blockedBy += QStringLiteral(", longest event %1 ms: %2").arg(longest.ms, 0, 'f', 1).arg(longest.what);
    }
}

// Whether the stage still reads its page from the files (a stage that reads on the GUI
// thread never does).
template <class Stage>
bool stillLoading(const Stage &stage)
{
    if constexpr (requires { stage.isLoadingPage(); })
        return stage.isLoadingPage();
    else
        return false;
}

// Whether an image holds any ink: every fourth pixel of every second row is looked at, which
// no stroke of the page can pass between at full size.
bool imageHasInk(const QImage &image)
{
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; y += 2) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; x += 4) {
            if (qAlpha(row[x]) != 0)
                return true;
        }
    }
    return false;
}

// Whether the stroke layer shows any ink: in its bitmap at its present size (one of the size
// before a resize shows the page in the wrong place), or in the rough picture it shows
// stretched over the layer until the tiles come.
bool layerHasInk(const ZebWBLineView &layer)
{
    const QImage image = layer.drawLayer(); // shared, not copied; released before the layer draws again
    if (image.size() == (QSizeF(layer.size()) * layer.devicePixelRatioF()).toSize() && imageHasInk(image))
        return true;
    const QImage rough = layer.roughPicture();
    return !rough.isNull() && imageHasInk(rough);
}

// Runs `show` and then the event loop until the stroke layer has drawn everything, every text
// and image has its view and the stage has painted once more.
Shown timeUntilDrawn(ZebWhiteBoardView &stage, const std::function<void()> &show)
{
    Shown out;
    QElapsedTimer total;
    total.start();
    const double cpu = threadCpuMs();
    const double allCpu = processCpuMs();
    timeStretch(out, "the switch itself", show);
    out.switchMs = total.nsecsElapsed() / 1e6;
    out.switchCpuMs = threadCpuMs() - cpu;
    const auto notePicture = [&] {
        if (out.firstPictureMs < 0 && layerHasInk(*stage.lineView()))
            out.firstPictureMs = total.nsecsElapsed() / 1e6;
    };
    notePicture();
    // The queued relayout first, then the tiles as the workers finish them and the text and
    // image views a few per turn.
    int turns = 0;
    while (turns < 3 || stillLoading(stage) || stage.lineView()->isDrawing() || stage.isPlacingViews()) {
        timeStretch(out, "an event-loop turn", [] { QApplication::processEvents(); });
        notePicture();
        ++turns;
        // An idle interface thread leaves the processors to the workers, as in the program:
        // a spinning loop here would take one of two cores from them.
        if (turns >= 3)
            QThread::msleep(1);
    }
    timeStretch(out, "the last repaint", [&stage] { stage.repaint(); });
    out.drawnMs = total.nsecsElapsed() / 1e6;
    out.processCpuMs = processCpuMs() - allCpu;
    return out;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * v.size()))];
}

} // namespace

int main(int argc, char **argv)
{
    // Figures appear as they are measured, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::prepareProcess();
    TimedApplication app(argc, argv);
    const int larger = argc > 1 ? std::max(0, QString::fromLocal8Bit(argv[1]).toInt()) : 1;
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = QStringLiteral("1");
    user->classroom = QStringLiteral("1");
    ZNUserInfoMgr::getInstance().setUserInfo(user);
    ZWBToolManager::sharedManager().setWbBaseSize(QSizeF(1280, 720));

    ZebCourseModel course;
    course.roomID = 77;
    auto stage = std::make_unique<ZebWhiteBoardView>();
    stage->resize(1280, 720);
    stage->setCourse(course);
    stage->storage()->setIgnoreChanges(false);
    stage->show();
    QApplication::processEvents();

    double ts = 10;
    const auto heavy = pageOf(1, 1, ts++);
    stage->switchPage(heavy);
    fill(*stage->storage(), course);
    std::printf("page: %zu vectors stored\n", size_t(stage->storage()->snapWithPage(*heavy).size()));

    std::vector<double> revisitDrawn, blocked, blockedCpu, switchMs, switchCpu;
    Shown first, worst;
    for (int round = 0; round < 20; ++round) {
        stage->switchPage(pageOf(1, 2, ts++));
        QApplication::processEvents();
        if (round == 0) {
            // Leaving the page just filled makes the store write its files (about 270 MB of
            // text, on two threads); the first visit is timed once they are written, not
            // while that writing shares the processors with the drawing.
            QElapsedTimer writing;
            writing.start();
            stage->storage()->waitForWrites();
            std::printf("the store wrote the page's files in %.1f ms before the first visit\n",
                        writing.nsecsElapsed() / 1e6);
        }
        const Shown shown = timeUntilDrawn(*stage, [&] { stage->switchPage(pageOf(1, 1, ts++)); });
        if (round == 0) {
            first = shown;
            std::printf("strokes shown: %zu\n", size_t(stage->lineView()->lines().size()));
        } else {
            revisitDrawn.push_back(shown.drawnMs);
        }
        blocked.push_back(shown.blockedMs);
        switchMs.push_back(shown.switchMs);
        switchCpu.push_back(shown.switchCpuMs);
        if (shown.blockedMs > worst.blockedMs)
            worst = shown;
        blockedCpu.push_back(shown.blockedCpuMs);
    }
    std::printf("switch to a page of %d vectors (%d strokes of %d points, %d texts, %d images), 20 switches:\n",
                kVectors, kVectors - kImages - kTexts, kPoints, kTexts, kImages);
    std::printf("  first visit: first picture in %8.1f ms, drawn in %8.1f ms (GUI thread blocked at most %5.1f ms, "
                "%5.1f ms of it on a processor; %6.1f ms of processor time in all threads)\n",
                first.firstPictureMs, first.drawnMs, first.blockedMs, first.blockedCpuMs, first.processCpuMs);
    std::printf("  revisits drawn in: median %8.1f ms, max %8.1f ms\n", percentile(revisitDrawn, 0.5),
                percentile(revisitDrawn, 1.0));
    std::printf("  GUI thread blocked at most: median %8.1f ms, max %8.1f ms; on a processor: median %5.1f ms, max "
                "%5.1f ms\n",
                percentile(blocked, 0.5), percentile(blocked, 1.0), percentile(blockedCpu, 0.5),
                percentile(blockedCpu, 1.0));
    std::printf("  the switch call itself: median %5.1f ms, %5.1f ms on a processor (first visit %5.1f ms, %5.1f ms)\n",
                percentile(switchMs, 0.5), percentile(switchCpu, 0.5), first.switchMs, first.switchCpuMs);
    std::printf("  longest stretch of the first visit: %s\n  longest stretch of all: %s\n",
                qPrintable(first.blockedBy), qPrintable(worst.blockedBy));

    // Another window size, then back to the one seen before.
    const Shown smaller = timeUntilDrawn(*stage, [&] { stage->resize(1024, 576); });
    const Shown back = timeUntilDrawn(*stage, [&] { stage->resize(1280, 720); });
    std::printf("  resized: first picture in %8.1f ms, drawn in %8.1f ms (blocked %5.1f ms, %5.1f ms on a processor; "
                "%6.1f ms of processor time in all threads); back to the size seen before: %8.1f ms (blocked %5.1f ms, "
                "%5.1f ms on a processor)\n",
                smaller.firstPictureMs, smaller.drawnMs, smaller.blockedMs, smaller.blockedCpuMs, smaller.processCpuMs,
                back.drawnMs, back.blockedMs, back.blockedCpuMs);
    std::printf("  longest stretch of the resize: %s\n  longest stretch of the resize back: %s\n",
                qPrintable(smaller.blockedBy), qPrintable(back.blockedBy));
    std::printf("summary: first visit: first picture %.1f ms, complete %.1f ms; resize: first picture %.1f ms, complete "
                "%.1f ms; longest interface-thread block %.1f ms\n",
                first.firstPictureMs, first.drawnMs, smaller.firstPictureMs, smaller.drawnMs,
                std::max({worst.blockedMs, smaller.blockedMs, back.blockedMs}));

    stage->switchPage(pageOf(1, 2, ts++));
    QElapsedTimer exit;
    exit.start();
    stage.reset(); // the page store's writes go on without it
    const double closedMs = exit.nsecsElapsed() / 1e6;
    ZWBVectorStorage::waitForClosedStores(); // as the program's end does
    std::printf("  the stage closes in %8.1f ms after the last switch, the program can end %8.1f ms after it; peak "
                "resident memory %6.0f MB\n",
                closedMs, exit.nsecsElapsed() / 1e6, peakResidentMB());

    // Closing the live window right after an edit of the heavy page: the window saves the page
    // (a forced write of its files) and the stage with its page store goes. Timed on the
    // interface thread, then a store opened afresh reads the page back (it waits for whatever
    // of the closed store's writing is still going on), which must hold every vector.
    {
        auto live = std::make_unique<ZebWhiteBoardView>();
        live->resize(1280, 720);
        live->setCourse(course);
        live->storage()->setIgnoreChanges(false);
        live->show();
        live->switchPage(pageOf(1, 2, ts++));
        QApplication::processEvents();
        timeUntilDrawn(*live, [&] { live->switchPage(pageOf(1, 1, ts++)); });
        auto edit = std::dynamic_pointer_cast<ZebWbVecText>(ZWBToolManager::genVectorWithTool(ZebWhiteBoardTool::text));
        edit->text = QStringLiteral("written just before closing");
        live->storage()->saveVector(edit);
        const QString folder = live->storage()->folder();
        const QString key = heavy->pageInfo();
        const qsizetype picture = live->storage()->snapWithPage(*heavy).size();
        QElapsedTimer closing;
        closing.start();
        const double cpu = threadCpuMs();
        live->storage()->saveFile(true); // what the live window does as it closes
        live.reset();
        const double blockedMs = closing.nsecsElapsed() / 1e6, blockedCpuMs = threadCpuMs() - cpu;
        QApplication::processEvents();
        const double afterClose = closing.nsecsElapsed() / 1e6;
        const std::optional<QString> courseFolder = ZebPathManager::coursePath(course);
        auto reopened = std::make_unique<ZWBVectorStorage>(*courseFolder);
        const double reopenedMs = closing.nsecsElapsed() / 1e6 - afterClose;
        const ZebWbVectorList back = reopened->snapWithPage(*heavy);
        const bool editBack = std::any_of(back.cbegin(), back.cend(), [&](const ZebWbVectorPtr &v) { return v->ID == edit->ID; });
        const qsizetype logBack =
            PlistCodec::readFile(folder + QStringLiteral("/whole_%1.plist").arg(key)).value_or(QVariant()).toList().size();
        reopened.reset();
        std::printf("close the live window right after editing the page: interface thread blocked %8.1f ms (%5.1f ms on a "
                    "processor); a store opened then waited %8.1f ms; read back %zu of %zu vectors, the edit %s, %zu "
                    "entries in the log: %s\n",
                    blockedMs, blockedCpuMs, reopenedMs, size_t(back.size()), size_t(picture), editBack ? "with it" : "WITHOUT it",
                    size_t(logBack), back.size() == picture && editBack ? "nothing lost" : "VECTORS LOST");
    }

    // First visits read from the files, by a stage opened afresh on the same course.
    const auto fromFiles = [&](const std::shared_ptr<ZebWbVecSwitchPage> &page, const char *what) {
        auto fresh = std::make_unique<ZebWhiteBoardView>();
        fresh->resize(1280, 720);
        fresh->setCourse(course);
        fresh->storage()->setIgnoreChanges(false);
        fresh->show();
        fresh->switchPage(pageOf(1, 2, ts++));
        QApplication::processEvents();
        const QString key = page->pageInfo();
        const double mb = (QFileInfo(fresh->storage()->folder() + QStringLiteral("/whole_%1.plist").arg(key)).size()
                           + QFileInfo(fresh->storage()->folder() + QStringLiteral("/snap_%1.plist").arg(key)).size())
            / 1e6;
        const Shown shown = timeUntilDrawn(*fresh, [&] { fresh->switchPage(pageOf(page->WBID, page->curPage, ts++)); });
        std::printf("%s, read from its files (%.0f MB):\n  first visit: first picture in %8.1f ms, drawn in %8.1f ms "
                    "(GUI thread blocked at most %5.1f ms, %5.1f ms on a processor; the switch call %5.1f ms; %6.1f ms "
                    "of processor time in all threads); strokes shown: %zu\n"
                    "  longest stretch: %s\n",
                    what, mb, shown.firstPictureMs, shown.drawnMs, shown.blockedMs, shown.blockedCpuMs, shown.switchMs, shown.processCpuMs,
                    size_t(fresh->lineView()->lines().size()), qPrintable(shown.blockedBy));
        const Shown resized = timeUntilDrawn(*fresh, [&] { fresh->resize(1024, 576); });
        std::printf("  resized: first picture in %8.1f ms, drawn in %8.1f ms (blocked %5.1f ms, %5.1f ms on a "
                    "processor; %6.1f ms of processor time in all threads)\n",
                    resized.firstPictureMs, resized.drawnMs, resized.blockedMs, resized.blockedCpuMs, resized.processCpuMs);
        fresh.reset();
    };
    if (larger > 0)
        fromFiles(heavy, "the same page");
    if (larger > 1) {
        // Written by a store of its own, which is gone before the stage reads the page.
        const auto big = pageOf(1, 3, ts++);
        {
            const std::optional<QString> folder = ZebPathManager::coursePath(course);
            ZWBVectorStorage writer(*folder);
            writer.setIgnoreChanges(false);
            writer.switchPage(big);
            fill(writer, course, kPoints * larger);
            writer.saveFile(true);
            writer.waitForWrites();
        }
        char what[160];
        std::snprintf(what, sizeof what, "a page of %d vectors whose strokes have %d points", kVectors,
                      kPoints * larger);
        fromFiles(big, what);
    }
    std::printf("peak resident memory %6.0f MB\n", peakResidentMB());
    return 0;
}
