// The publisher whose RTMP address names a host that never resolves: the interface thread
// never waits for the lookup. No sound server or RTMP server is used; the publisher's
// microphone is the engine's tone.

#include "LoopStall.h"
#include "PusherTestKit.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstdio>

// An RTMP address whose host name never resolves (the name server takes the question and
// never answers), and the publisher goes while the name is looked up: the interface thread
// does not wait for the lookup. Runs in a child process with a network and a name server of
// its own (a user namespace), set up by `unshare`.
TEST(PublisherNameLookupTest, ANameThatNeverResolvesNeverHoldsTheInterfaceThread)
{
    const bool inChild = qEnvironmentVariableIsSet("ORVALIS_SILENT_RESOLVER");
    if (!inChild) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile resolv(folder.filePath(QStringLiteral("resolv.conf")));
        ASSERT_TRUE(resolv.open(QIODevice::WriteOnly));
        resolv.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
        resolv.close();
        QProcess probeNamespace;
        probeNamespace.start(QStringLiteral("unshare"), {QStringLiteral("-rmn"), QStringLiteral("true")});
        const bool namespaces = probeNamespace.waitForFinished(10000) && probeNamespace.exitCode() == 0;
        ORVALIS_SKIP_UNLESS(namespaces, "user namespaces (unshare -rmn) for a name server of the test's own");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVALIS_SILENT_RESOLVER"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rmn"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && mount --bind \"$1\" /etc/resolv.conf && shift && exec \"$@\""),
                     QStringLiteral("sh"), resolv.fileName(), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=PublisherNameLookupTest.ANameThatNeverResolves*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        std::printf("%s", output.constData());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // The name server: takes every question, answers none.
    QUdpSocket nameServer;
    ASSERT_TRUE(nameServer.bind(QHostAddress::LocalHost, 53)) << nameServer.errorString().toStdString();
    RecordingDelegate delegate;
    auto pusher = std::make_unique<ZebRtmpPusher>(std::make_shared<ToneAudioDeviceProvider>());
    pusher->setDelegate(&delegate);
    pusher->setFrameSource(whiteboardFrames());
    pusher->setup();
    pusher->setCourse(courseWith(QStringLiteral("rtmp://publish.orvalis-never.example/live/silent")));
    pusher->publish(nullptr, nullptr);
    ASSERT_TRUE(TestEnv::waitFor([&] { return nameServer.hasPendingDatagrams(); }, 10000))
        << "the publisher did not ask the name server";
    LoopStall stall;
    TestEnv::waitFor([] { return false; }, 200);
    stall.reset();
    QElapsedTimer going;
    going.start();
    pusher->stop(false);
    pusher->teardown();
    pusher.reset();
    const qint64 goneMs = going.elapsed();
    TestEnv::waitFor([] { return false; }, 500);
    std::printf("[ figures ] the publisher went while its server's name was looked up: %lld ms; the interface "
                "thread's longest stall %lld ms\n",
                (long long)goneMs, (long long)stall.longestMs);
    // The lookup waits 30 s for its answer.
    EXPECT_LT(goneMs, 1000);
    EXPECT_LT(stall.longestMs, 1000);
}
