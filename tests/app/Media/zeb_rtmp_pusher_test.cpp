// The publisher against a real RTMP server (nginx with its RTMP module, started here).

#include "PusherTestKit.h"
#include "RtmpServer.h"
#include "TestEnv.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/RtmpConnection.h"
#include "Media/RtmpStream.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using State = ZebRtmpPusher::PublishState;
using Cause = ZebRtmpPusher::ReconnectType;

namespace {

class RtmpPublishTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new RtmpServer;
        QString error;
        if (!server->start(&error))
            startError = error;
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        // The publisher's lines reach the file log as in the application.
        ZNFileLog::installMessageHandler(ZNFileLog::standard());
        pusher = std::make_unique<ZebRtmpPusher>(devices);
        pusher->setDelegate(&delegate);
        pusher->setFrameSource(whiteboardFrames());
        pusher->setup();
    }
    void TearDown() override
    {
        if (pusher)
            pusher->teardown();
        pusher.reset();
    }

    // Drives the client directly: connects to the server's "live" and publishes `key`.
    static bool connectAndPublish(RtmpConnection &connection, RtmpStream &stream, const QString &key)
    {
        bool connected = false;
        connection.addEventListener(RtmpEvent::rtmpStatus, &connection, [&](const RtmpEvent &e) {
            connected = e.data.toMap().value(QStringLiteral("code")).toString() == RtmpStatusCode::connectSuccess;
        });
        connection.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(server->rtmpPort()), key);
        if (!TestEnv::waitFor([&] { return connected; }, 15000))
            return false;
        connection.removeEventListener(RtmpEvent::rtmpStatus, &connection);
        stream.publish();
        return true;
    }

    static QString uniqueKey()
    {
        return QStringLiteral("lesson%1").arg(QRandomGenerator::global()->generate());
    }

    static inline RtmpServer *server = nullptr;
    static inline QString startError;
    std::shared_ptr<ToneAudioDeviceProvider> devices = std::make_shared<ToneAudioDeviceProvider>();
    RecordingDelegate delegate;
    std::unique_ptr<ZebRtmpPusher> pusher;
};

} // namespace

TEST_F(RtmpPublishTest, PublishesH264AndAacThatTheServerRecords)
{
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(server->publishUrl(key)));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000)) << server->errorLog().toStdString();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.lastDuration >= 6.0; }, 30000))
        << allLogText().toStdString() << server->errorLog().toStdString();
    pusher->stop(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::stop); }));

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            result = probe(server->recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= 5500;
        },
        15000))
        << result.error.toStdString();

    EXPECT_EQ(result.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(result.video.value(QStringLiteral("profile")).toString(), QStringLiteral("High"));
    EXPECT_EQ(result.video.value(QStringLiteral("width")).toInt(), 1280);
    EXPECT_EQ(result.video.value(QStringLiteral("height")).toInt(), 720);
    EXPECT_EQ(result.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(result.audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));

    // Strictly increasing times per stream; a key frame first and then about every 5 s (frames
    // carry capture times, so a loaded machine may stretch a group by a frame or two).
    constexpr qint64 kFrameSlackMs = 250;
    std::map<QString, qint64> lastDts;
    qint64 lastKey = -1;
    int videoPackets = 0, audioPackets = 0;
    for (const ProbedPacket &p : result.packets) {
        if (lastDts.count(p.type)) {
            EXPECT_GT(p.dtsMs, lastDts[p.type]) << p.type.toStdString();
        }
        lastDts[p.type] = p.dtsMs;
        if (p.type != QLatin1String("video")) {
            ++audioPackets;
            continue;
        }
        if (videoPackets++ == 0) {
            EXPECT_TRUE(p.key) << "the first video packet is a key frame";
        }
        if (p.key) {
            if (lastKey >= 0) {
                EXPECT_LE(p.ptsMs - lastKey, 5000 + kFrameSlackMs);
            }
            lastKey = p.ptsMs;
        } else {
            EXPECT_LE(p.ptsMs - lastKey, 5000 + kFrameSlackMs) << "no key frame for more than 5 s";
        }
    }
    // About 12 frames and 15.6 AAC frames a second were published for 6 s; a loaded machine
    // encodes fewer pictures (the publisher drops frames it cannot keep up with), never none.
    EXPECT_GT(videoPackets, 20);
    EXPECT_GT(audioPackets, 60);

    const std::vector<State> expected{State::connect, State::start, State::stop};
    EXPECT_EQ(delegate.states, expected);

    const QString log = allLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("click state stop"))) << log.toStdString();
    EXPECT_FALSE(log.contains(key)) << "the stream name reached the log";
}

TEST_F(RtmpPublishTest, ServerDroppingThePublisherFailsForReconnect)
{
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(server->publishUrl(key)));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= 3; }, 15000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return server->dropPublisher(key) == 1; }, 10000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::network});
}

namespace {

// The process's TCP connections whose far end is `port`.
int connectionsOfOursTo(quint16 port)
{
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(entry.toInt(), reinterpret_cast<sockaddr *>(&peer), &length) == 0
            && peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            ++count;
    }
    return count;
}

// A second connection of this process to the server, as a player reading the stream keeps.
class PlayerConnection
{
public:
    explicit PlayerConnection(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~PlayerConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlayerConnection(const PlayerConnection &) = delete;
    PlayerConnection &operator=(const PlayerConnection &) = delete;
    bool connected() const { return m_connected; }

private:
    int m_fd;
    bool m_connected = false;
};

class FrozenServerTest : public RtmpPublishTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

// A server that stops reading while its connection stays open (a hung process, a link gone
// silent) never makes a write fail: the socket's buffers take the stream for a while, then
// writes block. The publisher notices by the server's acknowledgements on the connection's
// own socket, also when the process has another connection to the same server that opened
// while the publisher connected (a player reading the stream), reports a network failure,
// and publishes again once the server is back, as the live session does.
TEST_P(FrozenServerTest, IsNoticedAndPublishingResumesAfterIt)
{
    const bool withPlayer = GetParam();
    RtmpServer frozen;
    QString error;
    ASSERT_TRUE(frozen.start(&error)) << error.toStdString();
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(frozen.publishUrl(key)));
    std::unique_ptr<PlayerConnection> player;
    if (withPlayer) {
        // The server's system takes both connections while the server itself is held, so the
        // player's opens while the publisher waits for the server's answer.
        ASSERT_TRUE(frozen.freeze());
        pusher->publish(nullptr, nullptr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return connectionsOfOursTo(frozen.rtmpPort()) == 1; }, 10000));
        player = std::make_unique<PlayerConnection>(frozen.rtmpPort());
        ASSERT_TRUE(player->connected());
        ASSERT_TRUE(frozen.thaw());
    } else {
        pusher->publish(nullptr, nullptr);
    }
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= 12; }, 20000)) << allLogText().toStdString();
    EXPECT_TRUE(pusher->rtmpStream()->statistics().serverProgressAt.has_value())
        << "the connection's own socket is not watched";

    const qsizetype logBefore = allLogText().size();
    ASSERT_TRUE(frozen.freeze());
    const auto frozenAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 90000)) << allLogText().toStdString();
    std::printf("[ figures ] frozen server noticed after %.1f s (%s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - frozenAt).count(),
                withPlayer ? "with a second connection to the server" : "the only connection to the server");
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::network});
    // Told by the acknowledgements of the connection's own socket, not by a write that blocked.
    EXPECT_TRUE(allLogText().mid(logBefore).contains(QStringLiteral("the server took nothing for")))
        << allLogText().mid(logBefore).toStdString();

    ASSERT_TRUE(frozen.thaw());
    delegate.states.clear();
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 20000)) << allLogText().toStdString();
    const int reports = delegate.durationReports;
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= reports + 3; }, 20000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start}));
    EXPECT_EQ(frozen.dropPublisher(key), 1) << "the server takes the new publisher";
}

INSTANTIATE_TEST_SUITE_P(RtmpPublishTest, FrozenServerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("WithAPlayerConnected") : std::string("Alone");
                         });

TEST_F(RtmpPublishTest, PublishWhileConnectingStartsOnePublisher)
{
    const QString key = uniqueKey();
    pusher->setCourse(courseWith(server->publishUrl(key)));
    pusher->publish(nullptr, nullptr);
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= 3; }, 15000));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= 6; }, 15000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start}));
    EXPECT_EQ(server->dropPublisher(key), 1);
}

TEST_F(RtmpPublishTest, SwitchingTheMicrophoneWhilePublishingFailsForReconnect)
{
    const AudioDeviceInfo first{QStringLiteral("mic-1"), QStringLiteral("Mic 1")};
    const AudioDeviceInfo second{QStringLiteral("mic-2"), QStringLiteral("Mic 2")};
    devices->setDevices({first, second}, first);
    pusher = std::make_unique<ZebRtmpPusher>(devices);
    pusher->setDelegate(&delegate);
    pusher->setFrameSource(whiteboardFrames());
    pusher->setup();

    pusher->setCourse(courseWith(server->publishUrl(uniqueKey())));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.durationReports >= 2; }, 15000));
    pusher->setAudioDevice(first); // the same microphone: nothing happens
    pusher->setAudioDevice(second);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::audioChanged});
    EXPECT_EQ(pusher->currentAudioDevice()->uniqueID, second.uniqueID);
}

// The raw-video queue before the encoder drops its oldest frames when frames come faster
// than they are encoded, and counts them; nothing is lost silently.
TEST_F(RtmpPublishTest, FullFrameQueueDropsOldestAndCounts)
{
    RtmpConnection connection;
    RtmpStream stream(&connection);
    stream.attachAudio(devices->createInput(*devices->defaultAudioDevice()));
    stream.setRawVideoQueueCapacity(2);
    ASSERT_TRUE(connectAndPublish(connection, stream, uniqueKey()));
    // Handed all at once: the encoder cannot take them as fast.
    const QImage frame = whiteboardFrames()();
    for (int i = 0; i < 40; ++i)
        stream.appendVideoFrame(frame, i * 83);
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            const RtmpStreamStatistics s = stream.statistics();
            return s.framesEncoded + s.framesDropped == 40;
        },
        15000));
    const RtmpStreamStatistics s = stream.statistics();
    EXPECT_EQ(s.framesHanded, 40u);
    EXPECT_GT(s.framesDropped, 0u);
    EXPECT_GT(s.framesEncoded, 0u);
    stream.close();
    connection.close();
}

// Sound handed faster than it can be sent is bounded like the picture: the queue keeps the
// newest seconds, counts what it dropped and says so in the log.
TEST_F(RtmpPublishTest, FullAudioQueueDropsOldestSamplesAndCounts)
{
    RtmpConnection connection;
    RtmpStream stream(&connection); // no microphone: only the sound handed here
    ASSERT_TRUE(connectAndPublish(connection, stream, uniqueKey()));
    const auto session = connection.session();
    ASSERT_TRUE(session);
    const int rate = stream.settings().audio.sampleRate;
    const int kept = rate * stream.settings().rawAudioQueueMs / 1000;
    std::vector<float> tenSeconds(size_t(rate) * 10, 0.1f);
    session->pushAudio(tenSeconds.data(), int(tenSeconds.size()));
    EXPECT_EQ(stream.statistics().audioSamplesDropped, quint64(tenSeconds.size() - size_t(kept)));
    EXPECT_TRUE(allLogText().contains(QStringLiteral("sound dropped: %1 ms").arg((tenSeconds.size() - size_t(kept)) * 1000 / size_t(rate))))
        << allLogText().toStdString();

    // What was kept is encoded: one AAC frame per 1024 samples, less the encoder's delay.
    const quint64 keptFrames = quint64(kept / 1024);
    ASSERT_TRUE(TestEnv::waitFor([&] { return stream.statistics().audioFrames + 1 >= keptFrames; }, 15000));
    EXPECT_LE(stream.statistics().audioFrames, keptFrames);
    stream.close();
    connection.close();
}

// Frames whose times go back (the caller's clock was re-based) still go out in strictly
// increasing time, and none is lost for it.
TEST_F(RtmpPublishTest, VideoTimesStayIncreasingWhenTheCallersClockGoesBack)
{
    const QString key = uniqueKey();
    RtmpConnection connection;
    RtmpStream stream(&connection);
    stream.attachAudio(devices->createInput(*devices->defaultAudioDevice()));
    stream.setRawVideoQueueCapacity(100);
    ASSERT_TRUE(connectAndPublish(connection, stream, key));
    const auto frames = whiteboardFrames();
    const std::vector<qint64> times{0, 100, 200, 50, 60, 300, 400, 400, 500};
    for (size_t i = 0; i < times.size(); ++i) {
        stream.appendVideoFrame(frames(), times[i]);
        ASSERT_TRUE(TestEnv::waitFor([&] { return stream.statistics().framesEncoded == i + 1; }, 10000));
    }
    stream.close();
    connection.close();

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
            result = probe(server->recordedFile(key));
            return result.ok && result.lastPts(QStringLiteral("video")) >= 500;
        },
        15000))
        << result.error.toStdString();
    std::vector<qint64> dts;
    for (const ProbedPacket &p : result.packets) {
        if (p.type == QLatin1String("video"))
            dts.push_back(p.dtsMs);
    }
    ASSERT_EQ(dts.size(), times.size());
    for (size_t i = 1; i < dts.size(); ++i)
        EXPECT_GT(dts[i], dts[i - 1]);
}
