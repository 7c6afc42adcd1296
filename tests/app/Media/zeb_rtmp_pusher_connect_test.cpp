// The publisher where no stream gets out: an address that refuses, a server that never
// answers or is not trusted, status events driven directly, and a publish without microphone
// or address. No RTMP server runs; the publisher's own connect and its failures are the
// subject.

#include "PusherTestKit.h"
#include "RtmpServer.h"
#include "TestEnv.h"
#include "TlsListener.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "Media/RtmpConnection.h"
#include "Media/RtmpStream.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <gtest/gtest.h>

using State = ZebRtmpPusher::PublishState;
using Cause = ZebRtmpPusher::ReconnectType;

namespace {

class RtmpConnectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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

    static QString uniqueKey()
    {
        return QStringLiteral("lesson%1").arg(QRandomGenerator::global()->generate());
    }

    std::shared_ptr<ToneAudioDeviceProvider> devices = std::make_shared<ToneAudioDeviceProvider>();
    RecordingDelegate delegate;
    std::unique_ptr<ZebRtmpPusher> pusher;
};

} // namespace

TEST_F(RtmpConnectTest, ClosedPortFailsWithoutReconnect)
{
    pusher->setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1:%1/live/abc").arg(RtmpServer::freePort())));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::none});
}

// An rtmps server whose certificate nobody vouches for gets no byte of the stream.
TEST_F(RtmpConnectTest, SelfSignedRtmpsEndpointIsRefused)
{
    TlsListener listener;
    QString error;
    ASSERT_TRUE(listener.listen(&error)) << error.toStdString();
    pusher->setCourse(courseWith(QStringLiteral("rtmps://127.0.0.1:%1/live/%2").arg(listener.port()).arg(uniqueKey())));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 30000));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::none});
    EXPECT_GE(listener.connections(), 1) << "the client never reached the listener";
    EXPECT_EQ(listener.bytesReceived(), 0) << "the RTMP handshake went over an unverified connection";
}

TEST_F(RtmpConnectTest, ServerThatNeverAnswersFailsAfterTheConnectTimeout)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    pusher->setConnectTimeout(300);
    pusher->setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1:%1/live/abc").arg(silent.serverPort())));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::failed); }, 15000));
    EXPECT_TRUE(silent.hasPendingConnections() || silent.nextPendingConnection());
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::none});
}

// The connection itself gives up on a server that takes the TCP connection but never
// answers the handshake, even when nobody above it keeps a time-out.
TEST_F(RtmpConnectTest, SilentServerFailsTheConnectionOnItsOwn)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    RtmpConnection connection;
    QString code;
    connection.addEventListener(RtmpEvent::rtmpStatus, &connection, [&](const RtmpEvent &e) {
        code = e.data.toMap().value(QStringLiteral("code")).toString();
    });
    connection.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(silent.serverPort()), uniqueKey());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !code.isEmpty(); }, 60000));
    EXPECT_EQ(code, RtmpStatusCode::connectFailed);
    EXPECT_TRUE(silent.hasPendingConnections() || silent.nextPendingConnection());
}

// Status handling driven directly, with a connect that stays pending at a silent server.
TEST_F(RtmpConnectTest, StatusEventsChangeTheStateOnceEach)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    pusher->setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1:%1/live/abc").arg(silent.serverPort())));
    auto status = [](const QString &code) {
        return RtmpEvent::status(code, QStringLiteral("status"));
    };

    // Two assignments in one turn are reported as made, not twice the later one.
    pusher->publish(nullptr, nullptr);
    pusher->stop(true);
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.states.size() >= 2; }));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::failed}));

    // A late success after the failure starts nothing.
    pusher->rtmpStatusHandler(status(RtmpStatusCode::connectSuccess));
    EXPECT_EQ(pusher->state(), State::failed);

    // Connected, then closed: a network failure; a second failure is ignored.
    delegate.states.clear();
    delegate.failureCauses.clear();
    pusher->publish(nullptr, nullptr);
    pusher->rtmpStatusHandler(status(RtmpStatusCode::connectSuccess));
    EXPECT_EQ(pusher->state(), State::start);
    pusher->rtmpStatusHandler(status(RtmpStatusCode::connectClosed));
    pusher->rtmpStatusHandler(status(RtmpStatusCode::connectFailed));
    pusher->rtmpStatusHandler(status(QStringLiteral("NetConnection.Connect.NetworkChange")));
    pusher->rtmpStatusHandler({RtmpEvent::rtmpStatus, QVariantMap{{QStringLiteral("code"), 5}}});
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.states.size() >= 3; }));
    TestEnv::waitFor([] { return false; }, 100); // let any further report arrive
    EXPECT_EQ(delegate.states, (std::vector<State>{State::connect, State::start, State::failed}));
    EXPECT_EQ(delegate.failureCauses, std::vector<Cause>{Cause::network});
}

TEST_F(RtmpConnectTest, PublishWithoutMicrophoneOrAddressFailsEveryTime)
{
    pusher->setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1/app/no-split")));
    pusher->publish(nullptr, nullptr);
    pusher->setCourse(courseWith(QStringLiteral("rtmp://127.0.0.1:%1/live/abc").arg(RtmpServer::freePort())));
    pusher->setAudioDevice(std::nullopt);
    pusher->publish(nullptr, nullptr);
    pusher->stop(false); // nothing to stop: not reported
    ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.states.size() >= 2; }));
    EXPECT_EQ(delegate.states, (std::vector<State>{State::failed, State::failed}));
    EXPECT_EQ(delegate.failureCauses, (std::vector<Cause>{Cause::none, Cause::none}));
}
