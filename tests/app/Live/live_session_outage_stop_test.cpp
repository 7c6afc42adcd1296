// A stop the teacher chose while the network had gone quiet, with prices shown: the window
// stays open behind the statistics sheet once the stop is through, and must not offer to go
// on with the live the teacher stopped.

#include "LiveSessionNetworkTestKit.h"
#include "Shell/ZebShowPrice.h"

#include <gtest/gtest.h>

namespace {

TEST_F(LiveSessionOverANetwork, AfterAStopLostToAnOutageNothingOffersToGoOn)
{
    applyPriceRule(QStringLiteral("999.0"));
    open(rtmp.publishUrl(QStringLiteral("s9056")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    ASSERT_NO_FATAL_FAILURE(loseToAnOutage(QStringLiteral("停止直播"), 3));
    ASSERT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3; })) << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_FALSE(windowPublishes());
    EXPECT_FALSE(resumeOffered()) << "a card offers 继续直播 over the stopped live";
}

} // namespace
