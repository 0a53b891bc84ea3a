/*
 * Checks the promises that three clocks share: a sleep reports whether its time passed or it was
 * stopped, and a stop takes effect at once. The system clock is tried in real time on the event
 * loop, the virtual one moves its time on by itself, and the stepped one waits until the test
 * advances it. Small coroutines do the sleeping and write the outcome to an optional, which stays
 * empty while the sleep lasts.
 */
#include "platform/Clock.h"

#include "support/clock/SteppedClock.h"
#include "support/clock/VirtualClock.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Two waits in a row, so both their order and their sum of 9 seconds can be checked.
QCoro::Task<> backOff(Clock& clock)
{
    auto first = clock.sleep(3s);
    co_await first;
    auto second = clock.sleep(6s);
    co_await second;
}

// Sleeps and notes how the sleep ended: true when the whole time passed, false when stopped.
QCoro::Task<> sleepFor(
    Clock& clock, std::chrono::milliseconds duration, std::stop_token stop, std::optional<bool>& ended)
{
    auto sleeping = clock.sleepUnlessStopped(duration, std::move(stop));
    ended = co_await sleeping;
}

// As the scheduled work of an owner: once awake, it stops the very token it slept on, while its
// finished sleep still exists.
QCoro::Task<> sleepThenStop(Clock& clock, std::stop_source& owner, std::optional<bool>& ended)
{
    auto sleeping = clock.sleepUnlessStopped(1ms, owner.get_token());
    ended = co_await sleeping;
    owner.request_stop();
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
    // The 9 seconds asked for must take less than one second of real time.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> {3s, 6s}));
    // 1000 + 3 + 6 = 1009.
    EXPECT_DOUBLE_EQ(clock.now().unix(), 1009.0);

    clock.advanceSeconds(0.5);
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(clock.now().unix(), 1010.0);
    EXPECT_EQ(clock.waits().size(), 2u) << "advancing is not waiting";
}

TEST(Clock, SystemClockSleepEndsInsideRequestStop)
{
    SystemClock clock;
    std::stop_source owner;
    std::optional<bool> ended;
    QCoro::Task<> sleeping = sleepFor(clock, 1h, owner.get_token(), ended);
    EXPECT_FALSE(ended);
    owner.request_stop();
    // Nothing has run the event loop since the request, so the sleeper was resumed inside
    // request_stop() itself.
    EXPECT_EQ(ended, false) << "woken without the event loop";
    EXPECT_TRUE(sleeping.isReady());

    std::optional<bool> late;
    // The token is already stopped, so the hour's sleep ends with false before the call returns.
    QCoro::Task<> stoppedBefore = sleepFor(clock, 1h, owner.get_token(), late);
    EXPECT_EQ(late, false);
}

TEST(Clock, SystemClockSleepThatPassedSaysSoAndALaterStopIsHarmless)
{
    SystemClock clock;
    std::stop_source owner;
    std::optional<bool> ended;
    QCoro::Task<> sleeping = sleepThenStop(clock, owner, ended);
    // The 20 seconds are only a limit for a slow machine; the wait ends as soon as the 1 ms sleep
    // has reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 20000));
    EXPECT_EQ(ended, true);
    EXPECT_TRUE(owner.stop_requested());
    std::optional<bool> plain;
    QCoro::waitFor(sleepFor(clock, 1ms, {}, plain));
    EXPECT_EQ(plain, true) << "a token without an owner never stops";
}

TEST(Clock, SteppedClockStopEndsTheSleepAndTakesItOffTheList)
{
    SteppedClock clock;
    std::stop_source owner;
    std::optional<bool> stopped;
    std::optional<bool> passed;
    QCoro::Task<> first = sleepFor(clock, 10s, owner.get_token(), stopped);
    QCoro::Task<> second = sleepFor(clock, 10s, {}, passed);
    EXPECT_EQ(clock.sleeping(), 2);
    owner.request_stop();
    EXPECT_EQ(stopped, false);
    EXPECT_EQ(clock.sleeping(), 1);
    // Only the second sleep is left to wake, since the stopped one is off the list.
    clock.advance(10s);
    EXPECT_EQ(passed, true);
    EXPECT_EQ(clock.sleeping(), 0);

    std::stop_source later;
    std::optional<bool> ended;
    QCoro::Task<> third = sleepThenStop(clock, later, ended);
    // Wakes the sleeper, which requests the stop from within this very call; its outcome must stay
    // true.
    clock.advance(1ms);
    EXPECT_EQ(ended, true);
    EXPECT_EQ(clock.sleeping(), 0);
}

TEST(Clock, VirtualClockDoesNotMoveOnForAStoppedSleep)
{
    VirtualClock clock(Date::fromUnix(1000));
    std::stop_source owner;
    std::optional<bool> ended;
    QCoro::waitFor(sleepFor(clock, 3s, owner.get_token(), ended));
    EXPECT_EQ(ended, true);
    owner.request_stop();
    // Stopped beforehand, so its 6 seconds are neither recorded nor added: the clock stays at 1003
    // instead of 1009.
    QCoro::waitFor(sleepFor(clock, 6s, owner.get_token(), ended));
    EXPECT_EQ(ended, false);
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> {3s}));
    EXPECT_DOUBLE_EQ(clock.now().unix(), 1003.0);
}

} // namespace
