// The publisher started again and again, with the system's microphone through a real sound
// server (the test kit's private PulseAudio) and a real RTMP server.

#include "PusherTestKit.h"
#include "Media/QtAudioDeviceProvider.h"
#include "RtmpServer.h"
#include "Media/RtmpStream.h"
#include "TestEnv.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using State = ZebRtmpPusher::PublishState;

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// A live goes through many failures: the publisher, microphone included, starts again after
// each as on the first day, and what a publish started (its worker, the capture thread) is
// gone once it ended.
TEST(PublisherRestartTest, PublishesAgainAfterEveryEndWithoutLeftoverThreads)
{
    ORVALIS_SKIP_UNLESS(!QMediaDevices::defaultAudioInput().isNull(),
                        "a sound server with a microphone (tests/kit/pulse-session.sh)");
    RtmpServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    RecordingDelegate delegate;
    ZebRtmpPusher pusher(std::make_shared<QtAudioDeviceProvider>());
    pusher.setDelegate(&delegate);
    pusher.setFrameSource(whiteboardFrames());
    pusher.setup();
    ASSERT_TRUE(pusher.currentAudioDevice());

    enum class End { stopped, droppedByServer, refused };
    struct Case {
        End end;
        State finalState;
    };
    const std::vector<Case> cases{{End::stopped, State::stop}, {End::droppedByServer, State::failed},
                                  {End::refused, State::failed}, {End::droppedByServer, State::failed},
                                  {End::stopped, State::stop}};
    const quint16 closedPort = RtmpServer::freePort();
    int baseline = -1;
    for (int round = 0; round < 3; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", case " << int(c.end));
            const QString key = QStringLiteral("again%1").arg(QRandomGenerator::global()->generate());
            pusher.setCourse(courseWith(c.end == End::refused
                                            ? QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(closedPort).arg(key)
                                            : server.publishUrl(key)));
            delegate.states.clear();
            pusher.publish(nullptr, nullptr);
            if (c.end != End::refused) {
                ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(State::start); }, 15000))
                    << allLogText().right(3000).toStdString();
                // Sound flows again: the stream's own counters are new for each publish. (That
                // none of it is lost is the sound test's subject, on a machine of its own.)
                ASSERT_TRUE(TestEnv::waitFor([&] { return pusher.rtmpStream()->statistics().audioFrames >= 10; }, 15000));
            }
            if (c.end == End::stopped) {
                pusher.stop(false);
            } else if (c.end == End::droppedByServer) {
                ASSERT_TRUE(TestEnv::waitFor([&] { return server.dropPublisher(key) == 1; }, 10000));
            }
            ASSERT_TRUE(TestEnv::waitFor([&] { return delegate.saw(c.finalState); }, 15000));
            EXPECT_EQ(pusher.state(), c.finalState);
        }
        if (round == 0) {
            // Whatever stays for the process's life (the sound server's client, thread pools)
            // exists by now.
            TestEnv::waitFor([] { return false; }, 2000);
            baseline = threadCount();
        }
    }
    pusher.teardown();
    EXPECT_TRUE(TestEnv::waitFor([&] { return threadCount() <= baseline; }, 10000))
        << threadCount() << " threads, " << baseline << " after the first round";
}
