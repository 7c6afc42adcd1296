// The sound output of the background players: each player makes and drops its own on the
// player's thread, and players on many threads start and end at the same moment (at the exit
// every one of them ends at once).
#include "Media/PlayerAudioOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

TEST(PlayerAudioOutput, OutputsMadeAndDroppedOnManyThreadsAtOnce)
{
    const bool haveOutputs = !QMediaDevices::audioOutputs().isEmpty();
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::atomic<int> ready{0};
    std::atomic<int> wrongAttachments{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&] {
            QMediaPlayer player;
            // All threads start their rounds together, as players ending at the exit do.
            ++ready;
            while (ready.load() < kThreads)
                QThread::yieldCurrentThread();
            for (int round = 0; round < kRounds; ++round) {
                auto *output = new PlayerAudioOutput(&player);
                if (output->isAttached() != haveOutputs)
                    ++wrongAttachments;
                delete output;
            }
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        ASSERT_TRUE(thread->wait(QDeadlineTimer(120000)));
    EXPECT_EQ(wrongAttachments.load(), 0);
}
