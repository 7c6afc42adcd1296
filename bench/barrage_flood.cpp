// 10,000 comment pushes and then 1,000 like pushes into an open barrage panel: the time of
// each push, including the panel's own queued work, and how much the process grew.

#include "FakeCourseService.h"
#include "TestEnv.h"
#include "WebSocketMgr/ZNWebSocketMgr.h"
#include "Live/Barrage/ZebBarrageView.h"
#include "Live/Barrage/ZebCourseBarrageManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kRoom = 7;

// Resident memory of this process in kB, taken from the VmRSS line: "VmRSS:   123456 kB" gives
// 123456. Gives -1 when the file cannot be opened or has no such line.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Wraps one event in the envelope that serverPush() is fed: the method name under "C", and the
// event as the sole entry of the "data" array under "v".
QVariantMap push(const QJsonObject &event)
{
    return QJsonObject{{"C", "Rooms.Push.Message"}, {"v", QJsonObject{{"data", QJsonArray{event}}}}}.toVariantMap();
}

// Sorts the caller's samples in place, so their order of arrival is lost. `ns` must not be empty,
// since the median is read from it unchecked.
void report(const char *what, std::vector<qint64> &ns, long before, long after)
{
    std::sort(ns.begin(), ns.end());
    const double median = ns[ns.size() / 2] / 1000.0;
    // With 10,000 sorted samples this reads index 9900, with 1,000 index 990; dividing by 1000
    // turns nanoseconds into microseconds.
    const double p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    std::printf("%-9s %6zu pushes  median %8.1f us  p99 %8.1f us  memory +%ld kB\n", what, ns.size(), median, p99,
                after - before);
}

std::vector<qint64> run(ZebCourseBarrageManager &store, int count, const std::function<QJsonObject(int)> &make)
{
    std::vector<qint64> ns;
    ns.reserve(count);
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        // Built before the clock starts, so that making the message is not counted in the push.
        const QVariantMap message = push(make(i));
        clock.start();
        store.serverPush(message);
        // Inside the timed span, so work the push queued for the event loop counts too; timers due
        // later fall into a later push or the settling loop.
        QCoreApplication::processEvents();
        ns.push_back(clock.nsecsElapsed());
    }
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed; no display is
    // needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEnv::prepareProcess();
    FakeCourseService service;
    if (!service.listen()) {
        std::fprintf(stderr, "fake service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    ZNWebSocketMgr &connection = ZNWebSocketMgr::standard();
    connection.setApiServerUrl(service.url());
    connection.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    if (!TestEnv::waitFor([&] { return connection.isOpen(); })) {
        std::fprintf(stderr, "no connection to the fake service\n");
        return 1;
    }
    service.setAnswer(QStringLiteral("Course.Get.Wall"), FakeCourseService::Answer{});

    // Declared before the panel, so that it is destroyed after it.
    ZebCourseBarrageManager store;
    ZebBarrageView panel(store);
    panel.show();
    store.setDelegate(&panel);
    store.fetchBarrages(kRoom);
    if (!TestEnv::waitFor([&] { return panel.isDataLoaded(); })) {
        std::fprintf(stderr, "no history answer\n");
        return 1;
    }

    // Taken once the history has loaded, so connecting and opening the panel do not count as
    // growth.
    long before = residentKb();
    auto comments = run(store, 10000, [](int i) {
        return QJsonObject{{"type", 9},
                           {"data", QJsonObject{{"roomID", kRoom},
                                                {"nick", QStringLiteral("听众%1").arg(i)},
                                                {"content", QStringLiteral("第%1条评论，老师讲得很清楚").arg(i)}}}};
    });
    long after = residentKb();
    report("comments", comments, before, after);

    // What the comments left queued (the scrolls to the newest line, 100 ms after each) runs
    // before the likes, so that it is not counted as theirs.
    QElapsedTimer settle;
    settle.start();
    // 500 ms leaves ample room for the last 100 ms scroll timer.
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    after = residentKb();

    // Growth while settling belongs to neither report: the comments' figure is already printed,
    // and the likes start from here.
    before = after;
    auto likes = run(store, 1000, [](int) { return QJsonObject{{"type", 12}}; });
    after = residentKb();
    report("likes", likes, before, after);
    std::sort(likes.begin(), likes.end());
    std::printf("likes p99 on the interface thread: %.2f ms (goal: at most 2 ms)\n",
                likes[std::min(likes.size() - 1, likes.size() * 99 / 100)] / 1e6);
    std::printf("rows shown: %d, like pictures on the panel: %lld, likes received %llu, not animated %llu\n",
                panel.listModel()->rowCount(), static_cast<long long>(panel.likeViews().size()),
                static_cast<unsigned long long>(panel.likesReceived()),
                static_cast<unsigned long long>(panel.likesNotAnimated()));
    // The goal is only printed: a slow run still exits with 0, and 1 means the set-up failed.
    return 0;
}
