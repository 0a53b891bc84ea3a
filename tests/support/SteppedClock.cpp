/*
 * Keeps suspended sleeps in a list and resumes them as advance() moves the virtual time past their
 * ends. All of it runs on the caller's stack: a resumed coroutine runs inside advance() or the
 * destructor until it next suspends.
 */
#include "support/SteppedClock.h"

#include <algorithm>
#include <cmath>

struct SteppedClock::Wait
{
    SteppedClock& clock;
    Date end;

    // A sleep of zero or negative length is already over and never suspends.
    bool await_ready() const noexcept { return end <= clock.m_now; }
    void await_suspend(std::coroutine_handle<> handle) { clock.m_sleepers.push_back({end, handle}); }
    void await_resume() const noexcept { }
};

SteppedClock::SteppedClock(Date start)
    : m_now(start)
{ }

SteppedClock::~SteppedClock()
{
    while (!m_sleepers.empty()) {
        const std::coroutine_handle<> handle = m_sleepers.front().handle;
        // Removed before resuming, since the coroutine may add another sleep to the list.
        m_sleepers.pop_front();
        handle.resume();
    }
}

QCoro::Task<> SteppedClock::sleep(std::chrono::milliseconds duration)
{
    // A named awaiter: g++ 12 ends temporaries of a co_await expression too early.
    Wait waiting {*this, m_now.addingSeconds(double(duration.count()) / 1000.0)};
    co_await waiting;
}

void SteppedClock::advanceSeconds(double seconds)
{
    advance(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

void SteppedClock::advance(std::chrono::milliseconds duration)
{
    const Date target = m_now.addingSeconds(double(duration.count()) / 1000.0);
    // The earliest end is looked up afresh each round because a resumed coroutine may sleep again:
    // advancing 5 s over a repeated 2 s sleep wakes it at 2 s and 4 s, then leaves now at 5 s.
    for (;;) {
        const auto next = std::min_element(
            m_sleepers.begin(), m_sleepers.end(), [](const Sleeper& a, const Sleeper& b) { return a.end < b.end; });
        if (next == m_sleepers.end() || target < next->end) {
            break;
        }
        m_now = next->end;
        const std::coroutine_handle<> handle = next->handle;
        m_sleepers.erase(next);
        handle.resume();
    }
    m_now = target;
}
