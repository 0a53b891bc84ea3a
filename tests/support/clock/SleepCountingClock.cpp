/*
 * Forwards sleeps to another clock while a Counted object in each coroutine frame holds the count
 * up. It drops when the frame's locals are destroyed, whether the sleep finished or its coroutine
 * was destroyed while suspended.
 */
#include "support/clock/SleepCountingClock.h"

SleepCountingClock::Counted::Counted(std::shared_ptr<int> count)
    : m_count(std::move(count))
{
    ++*m_count;
}

SleepCountingClock::Counted::~Counted()
{
    --*m_count;
}

QCoro::Task<> SleepCountingClock::sleep(std::chrono::milliseconds duration)
{
    const Counted counted(m_unended);
    auto sleeping = m_clock.sleep(duration);
    co_await sleeping;
}

QCoro::Task<bool> SleepCountingClock::sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    const Counted counted(m_unended);
    auto sleeping = m_clock.sleepUnlessStopped(duration, std::move(stop));
    co_return co_await sleeping;
}
