/*
 * Checks that a blocking wait on a coroutine gives back its result or throws its exception again
 * in the caller. Small coroutines supply the cases: some end at once, others only after a turn of
 * the event loop, with a move-only result, one without a default value, or none.
 */
#include "platform/BlockingWait.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A result with no default value, which QCoro::waitFor cannot even hold.
struct Named
{
    explicit Named(int n)
        : number(n)
    { }
    int number;
};

// Even a timer of 0 ms fires only from the event loop, so whoever awaits this is really suspended.
QCoro::Task<> turn()
{
    auto sleeping = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await sleeping;
}

// Without suspend the task has already ended, or failed, when the caller gets it.
QCoro::Task<std::unique_ptr<Named>> made(int n, bool suspend, bool fail)
{
    if (suspend) {
        auto waiting = turn();
        co_await waiting;
    }
    if (fail) {
        throw Failure("no " + std::to_string(n));
    }
    co_return std::make_unique<Named>(n);
}

// The flag is set only on success and is held by reference, so it must outlive the task.
QCoro::Task<> done(bool& ran, bool fail)
{
    auto waiting = turn();
    co_await waiting;
    if (fail) {
        throw Failure("void");
    }
    ran = true;
}

TEST(BlockingWait, GivesTheResultOrThrowsWhatTheTaskThrew)
{
    for (const bool suspend : {false, true}) {
        SCOPED_TRACE(suspend ? "after a turn of the event loop" : "before any");
        auto making = made(7, suspend, false);
        EXPECT_EQ(BlockingWait::wait(making)->number, 7);
        auto failing = made(8, suspend, true);
        try {
            BlockingWait::wait(failing);
            ADD_FAILURE() << "no error";
        } catch (const Failure& error) {
            EXPECT_STREQ(error.what(), "no 8");
        }
    }
    const auto naming = []() -> QCoro::Task<Named> { co_return Named(3); };
    EXPECT_EQ(BlockingWait::wait(naming()).number, 3);

    bool ran = false;
    auto running = done(ran, false);
    BlockingWait::wait(running);
    EXPECT_TRUE(ran);
    auto failing = done(ran, true);
    EXPECT_THROW(BlockingWait::wait(failing), Failure);
}

} // namespace
