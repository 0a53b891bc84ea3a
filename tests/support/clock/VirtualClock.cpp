/*
 * Completes sleeps without suspending: each one records its duration and moves the time on before
 * returning, so nothing has to be woken later.
 */
#include "support/clock/VirtualClock.h"

VirtualClock::VirtualClock(Date start)
    : m_now(start)
{ }

void VirtualClock::advance(std::chrono::milliseconds duration)
{
    m_now = m_now.addingSeconds(double(duration.count()) / 1000.0);
}

QCoro::Task<> VirtualClock::sleep(std::chrono::milliseconds duration)
{
    m_waits.push_back(duration);
    advance(duration);
    co_return;
}

QCoro::Task<bool> VirtualClock::sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop)
{
    // A sleep stopped beforehand is also left out of the recorded waits.
    if (stop.stop_requested()) {
        co_return false;
    }
    m_waits.push_back(duration);
    advance(duration);
    co_return true;
}
