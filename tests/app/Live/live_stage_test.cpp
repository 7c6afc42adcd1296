// The stage of a course taught by several teachers with a real stream: the co-teacher goes on
// the stage and publishes to a real RTMP server (nginx with its RTMP module).

#include "LiveStageTestKit.h"
#include "RtmpServer.h"

namespace {

class LiveStage : public LiveStageTest
{
protected:
    RtmpServer rtmp;
};

using Status = ZebPlayerTeacherActStatus;

// The invited teacher's side: the host's invitation, going on the stage with a real stream,
// then the host's finish.
TEST_F(LiveStage, CoTeacherGoesOnTheStagePublishesAndIsFinishedByTheHost)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    teachers = {teacher(kMe, 6), teacher(kHost, 7)};
    ASSERT_NO_FATAL_FAILURE(open(rtmp.publishUrl(QStringLiteral("s9101"))));

    deliver(message(1, kHost, kMe, {{QStringLiteral("fromNick"), QStringLiteral("王")}}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !cards().isEmpty(); }));
    ASSERT_TRUE(pressCard(QStringLiteral("上台邀请"), QStringLiteral("上台")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return acts().contains(reply(5, kHost)); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
        << qPrintable(allLogText().right(3000));
    clock += 3.5;
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return stageOf(kMe) == Status::living; }));
    TestEnv::waitFor([] { return false; }, 1500);

    deliver(message(4, kHost, kMe, {{QStringLiteral("fromNick"), QStringLiteral("王")}}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(2) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(QStringLiteral("王结束了你的直播。")); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::stop; }));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::pause);

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        result = probe(rtmp.recordedFile(QStringLiteral("s9101")));
        return result.ok && !result.video.isEmpty();
    })) << qPrintable(result.error);
}

} // namespace
