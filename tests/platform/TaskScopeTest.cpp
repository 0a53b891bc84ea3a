/*
 * Runs coroutines in a TaskScope against a SteppedClock, whose time moves when a test advances it,
 * so that no test really waits. Work goes in through start() together with a callback, which gets
 * the result if the work ends while the scope still runs it. Stopping or destroying the scope
 * drops that callback. The tests cover both kinds of end, results of several types, work that
 * finishes at once, many waits together, and a callback that destroys its own scope.
 */
#include "platform/TaskScope.h"

#include "support/clock/SteppedClock.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// How a started wait meets its end.
enum class Ending
{
    Elapses,
    ScopeStopped,
    ScopeGone,
};

struct EndingCase
{
    const char* name;
    // The two kinds differ once the scope ends: a sleep on the token ends at once, a plain one
    // stays on the clock until its time comes.
    Ending ending;
    // Whether the work sleeps on the scope's token or on a sleep nothing can cut short.
    bool stopAware;
    bool delivered;
    // Sleeps still waiting right after the scope stopped or went.
    int stillSleeping;
};

void PrintTo(const EndingCase& c, std::ostream* out)
{
    *out << c.name;
}

class TaskScopeEnding : public testing::TestWithParam<EndingCase>
{
};

TEST_P(TaskScopeEnding, DeliversOnlyWhatEndsWhileTheScopeRuns)
{
    const EndingCase& c = GetParam();
    SteppedClock clock;
    auto scope = std::make_unique<TaskScope>();
    // Empty means the callback was never called, which is not the same as being called with false.
    std::optional<bool> delivered;
    bool awoke = false;
    if (c.stopAware) {
        // The scope passes its own stop token to a callable that takes one. The callback's bool
        // tells whether the sleep ran its full length.
        scope->start([&clock](std::stop_token stop) { return clock.sleepUnlessStopped(10s, std::move(stop)); },
            [&](bool whole) { delivered = whole; });
    } else {
        // This callable takes no token and its task has no result, so the callback takes no
        // argument either.
        scope->start(
            [&clock, &awoke]() -> QCoro::Task<> {
                auto sleeping = clock.sleep(10s);
                co_await sleeping;
                awoke = true;
            },
            [&] { delivered = true; });
    }
    EXPECT_EQ(scope->running(), 1);
    switch (c.ending) {
    case Ending::Elapses:
        break;
    case Ending::ScopeStopped:
        scope->stop();
        EXPECT_EQ(clock.sleeping(), c.stillSleeping);
        break;
    case Ending::ScopeGone:
        scope.reset();
        EXPECT_EQ(clock.sleeping(), c.stillSleeping);
        break;
    }
    // Time moves on even after the scope has stopped or gone. A plain sleep then wakes and sets
    // awoke, but its callback must stay silent.
    clock.advance(10s);
    EXPECT_EQ(delivered.has_value(), c.delivered);
    if (delivered) {
        EXPECT_TRUE(*delivered);
    }
    // Only the plain branch sets awoke, so the stop-aware cases expect false.
    EXPECT_EQ(awoke, !c.stopAware) << "the plain sleep runs to its end, scope or not";
    if (scope) {
        EXPECT_EQ(scope->running(), 0);
    }
}

// The values after the ending are stopAware, delivered and stillSleeping. The name becomes the end
// of the test's name, so it must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, TaskScopeEnding,
    testing::Values(EndingCase {"StopAwareElapses", Ending::Elapses, true, true, 0},
        EndingCase {"StopAwareStopped", Ending::ScopeStopped, true, false, 0},
        EndingCase {"StopAwareScopeGone", Ending::ScopeGone, true, false, 0},
        EndingCase {"PlainElapses", Ending::Elapses, false, true, 0},
        EndingCase {"PlainStopped", Ending::ScopeStopped, false, false, 1},
        EndingCase {"PlainScopeGone", Ending::ScopeGone, false, false, 1}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// Holds the clock by reference across the wait, so the clock must outlive the task.
QCoro::Task<int> doubledLater(Clock& clock, int value)
{
    auto sleeping = clock.sleep(1s);
    co_await sleeping;
    co_return value * 2;
}

TEST(TaskScope, HandsTheResultOfATaskOrOfACapturingLambdaToDone)
{
    SteppedClock clock;
    TaskScope scope;
    std::vector<QString> seen;
    // Here start() is given a task that is already made, not a callable; 21 comes back as 42 after
    // one second.
    scope.start(doubledLater(clock, 21), [&](int value) { seen.push_back(QString::number(value)); });
    // The lambda's captures live in the lambda, which the scope keeps until its task ends.
    const QString word = QStringLiteral("열쇠");
    scope.start(
        [&clock, word]() -> QCoro::Task<QString> {
            auto sleeping = clock.sleep(2s);
            co_await sleeping;
            co_return word + word;
        },
        [&](QString value) { seen.push_back(std::move(value)); });
    EXPECT_TRUE(seen.empty());
    // One step passes both ends, at 1 and 2 seconds, and the results must arrive in that order.
    clock.advance(2s);
    EXPECT_EQ(seen, (std::vector<QString> {QStringLiteral("42"), QStringLiteral("열쇠열쇠")}));
}

TEST(TaskScope, WorkThatNeedsNoWaitIsDoneBeforeStartReturns)
{
    TaskScope scope;
    int done = 0;
    // The coroutine never suspends, so its callback runs inside start() and nothing is left to
    // count as running.
    scope.start([]() -> QCoro::Task<int> { co_return 7; }, [&](int value) { done = value; });
    EXPECT_EQ(done, 7);
    EXPECT_EQ(scope.running(), 0);
}

TEST(TaskScope, StopEndsOnlyTheWorkStartedBeforeIt)
{
    SteppedClock clock;
    TaskScope scope;
    std::vector<int> delivered;
    // The callback outlives this call, so id is copied into it; a reference would dangle.
    const auto startWait = [&](int id) {
        scope.start([&clock](std::stop_token stop) { return clock.sleepUnlessStopped(5s, std::move(stop)); },
            [&delivered, id](bool) { delivered.push_back(id); });
    };
    startWait(1);
    startWait(2);
    scope.stop();
    EXPECT_EQ(scope.running(), 0);
    // Started after the stop, so it must get a token that has not been stopped, or it would end at
    // once like the first two.
    startWait(3);
    EXPECT_FALSE(scope.token().stop_requested());
    clock.advance(5s);
    EXPECT_EQ(delivered, (std::vector<int> {3}));
}

TEST(TaskScope, ManyTasksEachDeliverAtTheirOwnEnd)
{
    constexpr int kTasks = 200;
    SteppedClock clock;
    TaskScope scope;
    std::vector<int> order;
    // Started longest first: each ends at its own instant, not in the order started.
    for (int i = kTasks; i > 0; --i) {
        scope.start([&clock, i](std::stop_token stop) { return clock.sleepUnlessStopped(i * 1ms, std::move(stop)); },
            [&order, i](bool whole) {
                if (whole) {
                    order.push_back(i);
                }
            });
    }
    EXPECT_EQ(scope.running(), kTasks);
    // At 100 ms the tasks for 1 to 100 have ended and those for 101 to 200 still wait. The next
    // step reaches 300 ms, past the last end.
    clock.advance(std::chrono::milliseconds(kTasks / 2));
    EXPECT_EQ(scope.running(), kTasks / 2);
    clock.advance(std::chrono::milliseconds(kTasks));
    // Stops here on a wrong count, since the loop below indexes all 200 places.
    ASSERT_EQ(int(order.size()), kTasks);
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(order[std::size_t(i)], i + 1);
    }
    EXPECT_EQ(scope.running(), 0);
}

TEST(TaskScope, DoneMayDestroyTheScopeThatDeliversIt)
{
    SteppedClock clock;
    auto scope = std::make_unique<TaskScope>();
    int delivered = 0;
    for (int i = 0; i < 3; ++i) {
        scope->start([&clock](std::stop_token stop) { return clock.sleepUnlessStopped(1s, std::move(stop)); },
            [&](bool) {
                ++delivered;
                // Destroys the scope from inside its own delivery. The two other waits end at the
                // same instant, but their callbacks must not run, so the count stays at 1.
                scope.reset();
            });
    }
    clock.advance(1s);
    EXPECT_EQ(delivered, 1) << "the owner closed with the first result; the others were dropped";
    EXPECT_EQ(scope, nullptr);
}

} // namespace
