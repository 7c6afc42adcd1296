// Work held back until the first window has been painted: it never runs before that paint, it
// runs without a window after a while, and never after its gate is gone.
#include "Shell/FirstPaintGate.h"
#include "TestEnv.h"

#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CountingWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

TEST(FirstPaintGate, WorkWaitsForTheFirstPaintOfAShownWindow)
{
    FirstPaintGate gate(nullptr, FirstPaintGate::kAfterPaintMs, 60000);
    CountingWindow window;
    int paintsWhenRun = -1;
    gate.run([&] { paintsWhenRun = window.paints; });
    // Events go round, but nothing has painted yet.
    QTest::qWait(200);
    EXPECT_EQ(paintsWhenRun, -1);
    EXPECT_FALSE(gate.isOpen());

    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(TestEnv::waitFor([&] { return paintsWhenRun != -1; }));
    EXPECT_GE(paintsWhenRun, 1);
    EXPECT_TRUE(gate.isOpen());

    // Later work runs at the next turn of the event loop, not inside run().
    bool later = false;
    gate.run([&] { later = true; });
    EXPECT_FALSE(later);
    EXPECT_TRUE(TestEnv::waitFor([&] { return later; }));
}

TEST(FirstPaintGate, WithoutAWindowTheWorkRunsAfterAWhile)
{
    FirstPaintGate gate(nullptr, FirstPaintGate::kAfterPaintMs, 100);
    int runs = 0;
    gate.run([&] { ++runs; });
    gate.run([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return runs == 2; }));
}

TEST(FirstPaintGate, NoWorkRunsOnceTheGateIsGone)
{
    bool ran = false;
    auto gate = std::make_unique<FirstPaintGate>(nullptr, 0, 50);
    gate->run([&] { ran = true; });
    gate.reset();
    CountingWindow window;
    window.show();
    QTest::qWait(300);
    EXPECT_FALSE(ran);
}
