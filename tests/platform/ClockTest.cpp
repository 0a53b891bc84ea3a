#include "platform/Clock.h"

#include "support/VirtualClock.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> backOff(Clock& clock)
{
    auto first = clock.sleep(3s);
    co_await first;
    auto second = clock.sleep(6s);
    co_await second;
}

TEST(Clock, SystemClockTellsTheTimeAndSleepsOnTheEventLoop)
{
    SystemClock clock;
    EXPECT_NEAR(clock.now().unix(), Date::now().unix(), 1.0);
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(clock.sleep(30ms));
    EXPECT_GE(timer.elapsed(), 30);
}

TEST(Clock, VirtualClockSleepsAtOnceAndRecordsTheWaits)
{
    VirtualClock clock(Date::fromUnix(1000));
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(backOff(clock));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> {3s, 6s}));
    EXPECT_DOUBLE_EQ(clock.now().unix(), 1009.0);

    clock.advanceSeconds(0.5);
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(clock.now().unix(), 1010.0);
    EXPECT_EQ(clock.waits().size(), 2u) << "advancing is not waiting";
}

} // namespace
