// The microphone's sound server keeps its source suspended, or stops answering altogether (its
// process stopped for longer than the client library waits for an answer), while captures are
// tried again and again, as the live tries to publish: every capture that is given up leaves
// nothing behind, neither a thread of this process nor a record stream at the server, before the
// next is tried; once the server answers again the process has as many threads as before, and
// it ends normally. Counted at the sound server (its own record of the streams made and ended)
// and in /proc.

#include "OwnSoundServer.h"
#include "Media/QtAudioInput.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int captureThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "microphone")
            ++n;
    }
    return n;
}

// The record streams that clients have at the sound server now (the kit's loopback's stream is
// the server's own, listed without a client); -1 when the server does not answer.
int clientRecordStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0)
        return -1;
    int n = 0;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 3 && fields.at(2) != "-")
            ++n;
    }
    return n;
}

// The sound server's own record of the record streams made and ended (`pactl subscribe`): how
// many there are now, and the most there were at once since the last reset.
class ServerStreamRecord
{
public:
    // Starts the record, and returns once it is kept: once a change made after the start
    // (the default sink muted and unmuted) is in it.
    bool start()
    {
        QObject::connect(&m_pactl, &QProcess::readyReadStandardOutput, &m_pactl, [this] { read(); });
        m_pactl.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        if (!m_pactl.waitForStarted(10000))
            return false;
        return TestEnv::waitFor([this] {
            for (const char *mute : {"1", "0"})
                QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                                                            QString::fromLatin1(mute)});
            TestEnv::waitPast(50);
            return m_events > 0;
        });
    }
    ~ServerStreamRecord()
    {
        m_pactl.kill();
        m_pactl.waitForFinished(10000);
    }
    int now() const { return int(m_live.size()); }
    int most() const { return m_most; }
    int made() const { return m_made; }
    void reset()
    {
        m_most = now();
        m_made = 0;
    }

private:
    void read()
    {
        static const QRegularExpression event(QStringLiteral("^Event '(new|remove)' on source-output #(\\d+)"));
        m_buffer += m_pactl.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            ++m_events;
            const QRegularExpressionMatch match = event.match(line);
            if (!match.hasMatch())
                continue;
            if (match.captured(1) == QLatin1String("new")) {
                m_live.insert(match.captured(2).toInt());
                ++m_made;
            } else {
                m_live.erase(match.captured(2).toInt());
            }
            m_most = std::max(m_most, now());
        }
    }

    QProcess m_pactl;
    QByteArray m_buffer;
    std::set<int> m_live;
    int m_events = 0;
    int m_most = 0;
    int m_made = 0;
};

// What became of one capture: its first sound, or its failure.
struct Outcome {
    std::mutex mutex;
    bool heard = false;
    QString failure;

    bool ended()
    {
        std::lock_guard lock(mutex);
        return heard || !failure.isEmpty();
    }
    bool wasHeard()
    {
        std::lock_guard lock(mutex);
        return heard;
    }
    bool failed()
    {
        std::lock_guard lock(mutex);
        return !failure.isEmpty();
    }
};

std::shared_ptr<Outcome> startCapture(QtAudioInput &input)
{
    auto outcome = std::make_shared<Outcome>();
    input.start(
        16000,
        [outcome](const float *, int count, AudioInput::Clock::time_point) {
            std::lock_guard lock(outcome->mutex);
            outcome->heard = outcome->heard || count > 0;
        },
        [outcome](const QString &reason) {
            std::lock_guard lock(outcome->mutex);
            outcome->failure = reason;
        });
    return outcome;
}

// Captures until one hears sound (the server answers again), each after the one before failed.
bool captureHeardWithin(const QAudioDevice &device, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QtAudioInput input(device);
        const std::shared_ptr<Outcome> outcome = startCapture(input);
        TestEnv::waitFor([&] { return outcome->ended(); }, timeoutMs);
        if (outcome->wasHeard())
            return true;
    }
    return false;
}

} // namespace

// A source suspended at the sound server: each capture's open times out (or is stopped before
// it opens, as a publish that ends at once stops its microphone) and the next capture is tried.
// Each capture is over before the next opens: never more than one capture thread, nor more than
// one record stream at the server, and once the source captures again and that capture is
// stopped, none of either and as many threads as before. The first case waits out the real
// open time-out, the second the time-outs of a two-minute suspension, shortened.
TEST(MicrophoneReleaseTest, CapturesGivenUpOnASuspendedSourceLeaveNothingBehind)
{
    RUN_ON_OWN_SOUND_SERVER("MicrophoneReleaseTest.CapturesGivenUp*", 110000);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    ORVALIS_SKIP_UNLESS(!device.isNull(), "a sound server with a microphone (tests/kit/pulse-session.sh)");
    struct Case {
        const char *name;
        int openTimeoutMs;
        bool stopAtOnce; // stopped as soon as its record stream is asked for, not given up by time-out
        int captures;
    };
    const std::vector<Case> cases{
        {"each waits out the real open time-out", QtAudioInput::openTimeoutMs, false, 3},
        {"forty open time-outs, as in two minutes", 100, false, 40},
        {"each stopped as soon as it asks for its stream", QtAudioInput::openTimeoutMs, true, 20},
    };
    ServerStreamRecord record;
    ASSERT_TRUE(record.start());
    // A capture that hears sound, seen at the server: the server's record is being kept, and the
    // process has what any capture leaves (the sound server's client library, Qt's devices).
    ASSERT_TRUE(captureHeardWithin(device, 20000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return record.made() >= 1 && record.now() == 0 && captureThreads() == 0; }))
        << "streams " << record.now() << ", capture threads " << captureThreads();
    const int threads = threadsOfThisProcess();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        record.reset();
        bool suspended = false;
        const auto suspend = [&](bool on) {
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QString::fromUtf8(device.id()),
                                                        on ? QStringLiteral("1") : QStringLiteral("0")});
            suspended = on;
        };
        const auto resume = qScopeGuard([&] {
            if (suspended)
                suspend(false);
        });
        suspend(true);
        int mostThreads = 0;
        int mostStreams = 0;
        for (int i = 0; i < c.captures; ++i) {
            QtAudioInput input(device, {c.openTimeoutMs, QtAudioInput::silenceTimeoutMs});
            const int madeBefore = record.made();
            const std::shared_ptr<Outcome> outcome = startCapture(input);
            if (c.stopAtOnce) {
                // Its record stream is asked for: the server has made it, or the capture ended.
                ASSERT_TRUE(TestEnv::waitFor([&] { return record.made() > madeBefore || outcome->ended(); }, 15000));
            } else {
                ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->ended(); }, 15000));
                ASSERT_FALSE(outcome->wasHeard()) << "sound from a suspended source";
            }
            mostThreads = std::max(mostThreads, captureThreads());
            mostStreams = std::max(mostStreams, clientRecordStreams());
        }
        EXPECT_LE(mostThreads, 1) << "capture threads at once while the source was suspended";
        EXPECT_LE(mostStreams, 1) << "record streams at the server at once while the source was suspended";
        suspend(false);
        // The source captures again, and that capture ends too.
        EXPECT_TRUE(captureHeardWithin(device, 20000));
        EXPECT_TRUE(TestEnv::waitFor([&] { return record.now() == 0 && captureThreads() == 0 && threadsOfThisProcess() <= threads; }));
        EXPECT_EQ(record.now(), 0) << "record streams left at the server";
        EXPECT_EQ(clientRecordStreams(), 0) << "record streams left at the server";
        EXPECT_EQ(captureThreads(), 0);
        EXPECT_EQ(threadsOfThisProcess(), threads);
        EXPECT_LE(record.most(), 1) << "record streams at the server at once";
    }
}

// The sound server stopped (SIGSTOP) for longer than its client library waits for an answer
// (30 s), while a capture runs and captures are tried again and again: each is over before the
// next, and once the server goes on, a capture hears sound again, and after it the process has
// as many threads as before, no record stream is left at the server, and the process ends
// normally (run as a child, whose exit is checked: no abort in the sound library at its end).
TEST(MicrophoneReleaseTest, AFrozenSoundServerLeavesNoThreadBehindAndTheProcessEndsNormally)
{
    RUN_ON_OWN_SOUND_SERVER("MicrophoneReleaseTest.AFrozenSoundServer*", 150000);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    ORVALIS_SKIP_UNLESS(!device.isNull(), "a sound server with a microphone (tests/kit/pulse-session.sh)");
    constexpr int kFrozenMs = 35000;
    const pid_t pulse = OwnSoundServer::serverPid();
    ASSERT_GT(pulse, 0) << "the private PulseAudio's process is not found";
    bool frozen = false;
    const auto freeze = [&](bool on) {
        ::kill(pulse, on ? SIGSTOP : SIGCONT);
        frozen = on;
    };
    const auto thaw = qScopeGuard([&] {
        if (frozen)
            ::kill(pulse, SIGCONT);
    });
    ServerStreamRecord record;
    ASSERT_TRUE(record.start());
    ASSERT_TRUE(captureHeardWithin(device, 20000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return record.made() >= 1 && record.now() == 0 && captureThreads() == 0; }));
    const int threads = threadsOfThisProcess();
    record.reset();

    int mostThreads = 0;
    {
        // A capture under way when the server stops.
        auto running = std::make_unique<QtAudioInput>(device);
        std::shared_ptr<Outcome> outcome = startCapture(*running);
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->ended(); }));
        ASSERT_TRUE(outcome->wasHeard());
        QElapsedTimer frozenFor;
        frozenFor.start();
        freeze(true);
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->failed(); }, 30000)) << "a silent capture went on";
        running.reset();
        // Captures tried again and again while the server is stopped, each one given up, the
        // next half a second later, as the live tries to publish again.
        while (frozenFor.elapsed() < kFrozenMs) {
            QtAudioInput input(device);
            outcome = startCapture(input);
            ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->ended(); }, 30000));
            mostThreads = std::max(mostThreads, captureThreads());
            TestEnv::waitPast(500);
        }
        freeze(false);
    }
    EXPECT_LE(mostThreads, 1) << "capture threads at once while the server was stopped";
    EXPECT_TRUE(captureHeardWithin(device, 30000)) << "no sound once the server went on";
    EXPECT_TRUE(TestEnv::waitFor([&] { return record.now() == 0 && captureThreads() == 0 && threadsOfThisProcess() <= threads; }));
    EXPECT_EQ(captureThreads(), 0);
    EXPECT_EQ(threadsOfThisProcess(), threads) << "threads left from the captures tried while the server was stopped";
    EXPECT_EQ(record.now(), 0) << "record streams left at the server";
    EXPECT_EQ(clientRecordStreams(), 0) << "record streams left at the server";
    EXPECT_LE(record.most(), 1) << "record streams at the server at once";
}
