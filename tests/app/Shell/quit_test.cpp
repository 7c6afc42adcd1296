// A quit from outside (SIGTERM) ends the application whatever its windows say: through the
// program's own main (orvalisMain, in quit_program), with a live window whose live the service
// does not confirm stopping, and with the update window open.
#include "DataFolderFiles.h"
#include "FakeCourseService.h"
#include "HttpFixture.h"
#include "HttpFixtureThread.h"
#include "MainProgramTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

#include <ostream>

namespace {

int liveCommand(const FakeCourseService::Request &r)
{
    return r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
}

// The unfinished installers process `pid` writes in the data folder (written through a file
// that has no name until it is complete: open, "(deleted)"), with their sizes.
QMap<QString, qint64> unfinishedInstallers(qint64 pid)
{
    QMap<QString, qint64> found = DataFolderFiles::openBy(pid);
    found.removeIf([](auto file) { return !file.key().endsWith(QLatin1String(" (deleted)")); });
    return found;
}

// Installers anywhere in the data folder, and the unfinished ones process `pid` writes there.
QStringList installersInDataFolder(qint64 pid = 0)
{
    QStringList found = DataFolderFiles::namedInstallers().keys();
    const QMap<QString, qint64> unfinished = pid > 0 ? unfinishedInstallers(pid) : QMap<QString, qint64>();
    for (auto file = unfinished.cbegin(); file != unfinished.cend(); ++file) {
        if (file.value() > 0)
            found << QStringLiteral("open: ") + file.key();
    }
    return found;
}

// How much of the unfinished installers process `pid` has written.
qint64 installerBytesBeingWritten(qint64 pid)
{
    qint64 bytes = 0;
    for (const qint64 size : unfinishedInstallers(pid))
        bytes += size;
    return bytes;
}

class Quit : public MainProgramTest
{
protected:
    Quit() : MainProgramTest("quit_program") {}

    // Starts the program and waits (serving the stand-ins meanwhile) until it says "ready".
    void startReady(const QStringList &arguments)
    {
        ASSERT_NO_FATAL_FAILURE(start(arguments));
        ASSERT_TRUE(waitForOutput("ready")) << output.constData();
    }
};

// How the service meets the quit's stop.
enum class Service {
    answers,      // it takes the stop
    silent,       // it keeps the stop unanswered
    downThenBack, // it refuses connections from just before the signal until the quit began
    downForGood,  // it refuses connections from just before the signal on
};

struct LiveCase {
    const char *id; // the case's name in the test's name
    const char *name;
    Service service;
    bool stopped;       // the teacher stopped the live just before the signal
    bool stall;         // the program stands still across the quit's bound (quit_program)
    const char *heldBy; // what holds the live session last at the program's end (quit_program)
    int stops;          // the stops the service receives
};

void PrintTo(const LiveCase &c, std::ostream *os) { *os << c.name; }

class QuitDuringALive : public Quit, public ::testing::WithParamInterface<LiveCase>
{
};

// The host's paused live, whose stop the service may not confirm: the quit stops it through the
// session, waits for the service within its bound, and ends, every live session gone before the
// application object (the program says otherwise and ends with 70). A service that never answers
// gets the stop once and the program ends all the same, also where the quit's bound runs out
// first (the teacher's own stop was under way) and where the program stands still across the
// bound and the stop's own time-out, as on a busy machine; one that is down when the quit begins
// and comes back gets it once it is back; one that stays down gets nothing and the program ends;
// a stop the teacher chose just before is not sent twice. A call that no event loop runs holding
// the session at the end (the registry's release, or another) does not keep it past the
// application object.
// What the service answers for the host's paused live of room 9301 (quit_program's), but for
// its live commands.
void servePausedLive(FakeCourseService &service)
{
    service.setHandler(QStringLiteral("Course.Get.Info"), [](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.data = QJsonObject{{QStringLiteral("roomID"), 9301},
                             {QStringLiteral("liveType"), 1},
                             {QStringLiteral("liveStatus"), 0},
                             {QStringLiteral("liveCommand"), 2},
                             {QStringLiteral("livePauseRemainingTime"), 1800}};
        return std::optional(a);
    });
    service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [](const FakeCourseService::Request &r) {
        FakeCourseService::Answer a;
        QJsonArray list;
        if (r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1)
            list.append(QJsonObject{{QStringLiteral("uID"), QStringLiteral("10001")},
                                    {QStringLiteral("roomID"), 9301},
                                    {QStringLiteral("role"), 5},
                                    {QStringLiteral("nick"), QStringLiteral("老师")},
                                    {QStringLiteral("online"), true},
                                    {QStringLiteral("actStatus"), 0}});
        a.data = list;
        return std::optional(a);
    });
}

TEST_P(QuitDuringALive, ASignalEndsTheProgramWithOneStopAtMost)
{
    const LiveCase &c = GetParam();
    FakeCourseService service;
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    qputenv("ORVALIS_SERVICE_URL", service.url().toUtf8());
    servePausedLive(service);
    service.setHandler(QStringLiteral("Course.Play.Live"), [&c](const FakeCourseService::Request &r) {
        if (liveCommand(r) == 3 && c.service == Service::silent)
            return std::optional<FakeCourseService::Answer>();
        return std::optional(FakeCourseService::Answer());
    });
    auto stops = [&service] {
        int n = 0;
        for (const auto &r : service.requests(QStringLiteral("Course.Play.Live")))
            n += liveCommand(r) == 3;
        return n;
    };

    QStringList arguments{QStringLiteral("live")};
    if (c.stopped)
        arguments << QStringLiteral("stopped");
    if (c.stall)
        arguments << QStringLiteral("stall");
    if (c.heldBy)
        arguments << QString::fromLatin1(c.heldBy);
    ASSERT_NO_FATAL_FAILURE(startReady(arguments));
    const bool down = c.service == Service::downThenBack || c.service == Service::downForGood;
    if (down) {
        service.setRefuseConnections(true);
        service.dropConnections();
    }
    sendSignal(SIGTERM);
    if (c.service == Service::downThenBack) {
        ASSERT_TRUE(waitForOutput("quitting")) << output.constData();
        service.setRefuseConnections(false);
    }
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
    EXPECT_EQ(stops(), c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitDuringALive,
    ::testing::Values(
        LiveCase{"Silent", "the service keeps the stop unanswered", Service::silent, false, false, nullptr, 1},
        LiveCase{"SilentStalled", "the service keeps the stop unanswered, the machine too busy at the quit's bound",
                 Service::silent, false, true, nullptr, 1},
        LiveCase{"DownThenBack", "the service is down, then comes back", Service::downThenBack, false, false, nullptr, 1},
        LiveCase{"DownForGood", "the service stays down", Service::downForGood, false, false, nullptr, 0},
        LiveCase{"TeachersStopSilent", "the teacher's stop is under way, unanswered: the quit's bound runs out first",
                 Service::silent, true, false, nullptr, 1},
        LiveCase{"HeldByTheRegistry", "the registry lets the session go as the program ends", Service::answers, false,
                 false, "registry", 1},
        LiveCase{"HeldByACall", "a call queued as the program ends holds the session", Service::answers, false, false,
                 "call", 1}),
    [](const ::testing::TestParamInfo<LiveCase> &info) { return std::string(info.param.id); });

// The teacher chooses 停止直播 from the live menu while the quit's stop is on its way: that is the
// quit's stop. Nothing more reaches the service (no second stop, no second end of the teacher's
// time on the stage), and the quit ends once the service confirms the stop, not at its bound.
TEST_F(Quit, AStopChosenWhileTheQuitsStopIsOnItsWaySendsNothingMore)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    qputenv("ORVALIS_SERVICE_URL", service.url().toUtf8());
    servePausedLive(service);
    // Stops are answered by hand below; anything else at once.
    QList<FakeCourseService::Request> heldStops;
    service.setHandler(QStringLiteral("Course.Play.Live"), [&heldStops](const FakeCourseService::Request &r) {
        if (liveCommand(r) != 3)
            return std::optional(FakeCourseService::Answer());
        heldStops.append(r);
        return std::optional<FakeCourseService::Answer>();
    });
    auto stageEnds = [&service] {
        int n = 0;
        for (const auto &r : service.requests(QStringLiteral("Multiplayer.Course.Teachercontrol")))
            n += r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("act")).toInt() == 4;
        return n;
    };

    ASSERT_NO_FATAL_FAILURE(startReady({QStringLiteral("live"), QStringLiteral("menustop")}));
    sendSignal(SIGTERM);
    ASSERT_TRUE(waitForOutput("menu stop chosen")) << output.constData();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !heldStops.isEmpty(); }));
    service.answer(heldStops.first(), FakeCourseService::Answer());
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
    EXPECT_FALSE(output.contains("the quit's bound ran out")) << output.constData();
    EXPECT_EQ(heldStops.size(), 1);
    EXPECT_EQ(stageEnds(), 1);
}

// The update window lets no quit through its close button; a quit from outside closes it, its
// download cancelled with what it wrote, and ends the program. A large installer flowing in as
// fast as the program takes it, signalled three quarters of the way, stays unfinished: the
// signal is answered at once, not once the writing has let the program look at it, by when the
// rest has come.
TEST_F(Quit, ASignalWithTheUpdateWindowOpenEndsTheProgram)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    // Part of the installer comes, then nothing more: the download stays under way.
    HttpFixture::Response stalled(200, QByteArray(1 << 20, 'i'));
    stalled.stallAfterBytes = 64 * 1024;
    http.serve(QStringLiteral("/dl/Orvalis.deb"), stalled);
    const QString installer = http.url(QStringLiteral("/dl/Orvalis.deb")).toString();
    // Served from a thread of its own, so that this test's own waits never hold it back.
    constexpr qint64 kLargeBytes = 200 << 20;
    HttpFixtureThread flowing;
    ASSERT_TRUE(flowing.isListening());
    flowing.run([](HttpFixture &server) {
        server.serve(QStringLiteral("/dl/Orvalis.deb"), HttpFixture::Response(200, QByteArray(kLargeBytes, 'i')));
    });
    const QString largeInstaller = flowing.url(QStringLiteral("/dl/Orvalis.deb")).toString();

    const struct {
        const char *name;
        QStringList arguments;
        qint64 signalAfterBytes; // of the installer written (a first part when 1)
    } cases[] = {{"before a download", {QStringLiteral("update"), installer}, 0},
                 {"during a stalled download", {QStringLiteral("update"), installer, QStringLiteral("download")}, 1},
                 {"three quarters through a large download in full flow",
                  {QStringLiteral("update"), largeInstaller, QStringLiteral("download")},
                  kLargeBytes / 4 * 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startReady(c.arguments));
        if (c.signalAfterBytes > 0) {
            // That much of the installer is written.
            ASSERT_TRUE(TestEnv::waitFor(
                [&] { return installerBytesBeingWritten(program.processId()) >= c.signalAfterBytes; }, 120000));
        }
        sendSignal(SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
        EXPECT_EQ(installersInDataFolder().join(QStringLiteral(", ")).toStdString(), "");
    }
}

} // namespace
