/*
 * Runs cancellable sleeps in virtual time. Each suspended sleep has a Wait in its coroutine frame
 * and an entry in m_sleepers pointing to it; advance(), a stop request or the destructor removes
 * the entry first and then calls wake(), which resumes the coroutine on the caller's stack.
 */
#include "support/clock/SteppedClock.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

// One sleep, in place in its coroutine frame; the compiler may copy the awaiter, which only points here.
struct SteppedClock::Wait
{
    struct Stopped
    {
        Wait* wait;
        void operator()() const noexcept
        {
            if (wait->handle) { // still listed: not woken yet
                wait->clock.m_sleepers.erase(wait->entry);
                wait->wake(false);
            }
        }
    };
    struct Awaiter
    {
        Wait* wait;
        // A sleep that is already stopped or has no time left goes on without suspending or being
        // listed.
        bool await_ready() const noexcept { return wait->stop.stop_requested() || wait->end <= wait->clock.m_now; }
        void await_suspend(std::coroutine_handle<> handle) const { wait->start(handle); }
        // The stop is checked again, so a sleep that ran its full time still returns false if stop
        // was requested before it resumed.
        bool await_resume() const noexcept { return wait->elapsed && !wait->stop.stop_requested(); }
    };

    Wait(SteppedClock& clock, Date end, std::stop_token stop)
        : clock(clock)
        , end(end)
        , stop(std::move(stop))
    { }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    void start(std::coroutine_handle<> suspended)
    {
        handle = suspended;
        entry = clock.m_sleepers.insert(clock.m_sleepers.end(), Sleeper {end, this});
        // Registered last, because from here on a stop request can run Stopped, which reads handle
        // and entry.
        onStop.emplace(stop, Stopped {this});
    }
    // The coroutine may end and free this wait before resume() returns.
    void wake(bool whole)
    {
        elapsed = whole;
        // The handle is cleared before resuming, so a stop requested while the coroutine runs
        // finds it null and does not erase or resume a second time.
        std::exchange(handle, {}).resume();
    }

    SteppedClock& clock;
    Date end;
    std::stop_token stop;
    std::list<Sleeper>::iterator entry {};
    std::coroutine_handle<> handle {};
    // Starts true for sleeps that never suspend and so never reach wake().
    bool elapsed = true;
    // Declared last and so destroyed first: the callback is unregistered while the fields it reads
    // still exist.
    std::optional<std::stop_callback<Stopped>> onStop {};
};

SteppedClock::SteppedClock(Date start)
    : m_now(start)
{ }

SteppedClock::~SteppedClock()
{
    while (!m_sleepers.empty()) {
        Wait* const wait = m_sleepers.front().wait;
        m_sleepers.pop_front();
        // Passing false makes a cut-off sleepUnlessStopped() return false; a plain sleep() just
        // returns.
        wait->wake(false);
    }
}

QCoro::Task<> SteppedClock::sleep(std::chrono::milliseconds duration)
{
    // A named awaiter: g++ 12 ends temporaries of a co_await expression too early.
    Wait sleeping {*this, m_now.addingSeconds(double(duration.count()) / 1000.0), {}};
    Wait::Awaiter waiting {&sleeping};
    co_await waiting;
}

QCoro::Task<bool> SteppedClock::sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    Wait sleeping {*this, m_now.addingSeconds(double(duration.count()) / 1000.0), std::move(stop)};
    Wait::Awaiter waiting {&sleeping};
    co_return co_await waiting;
}

void SteppedClock::advanceSeconds(double seconds)
{
    // Rounds to the nearest millisecond: 2.0006 s becomes 2001 ms, where truncating would give
    // 2000.
    advance(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

void SteppedClock::advance(std::chrono::milliseconds duration)
{
    const Date target = m_now.addingSeconds(double(duration.count()) / 1000.0);
    for (;;) {
        // Searched anew each round, as a woken coroutine may add sleeps or stop others; among
        // equal ends the one listed first wins.
        const auto next = std::min_element(
            m_sleepers.begin(), m_sleepers.end(), [](const Sleeper& a, const Sleeper& b) { return a.end < b.end; });
        if (next == m_sleepers.end() || target < next->end) {
            break;
        }
        // Set before waking, so a sleep started by the coroutine counts from this instant, not
        // from the target.
        m_now = next->end;
        Wait* const wait = next->wait;
        m_sleepers.erase(next);
        wait->wake(true);
    }
    m_now = target;
}
