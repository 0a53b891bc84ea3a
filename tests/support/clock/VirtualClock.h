#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <vector>

// A clock in virtual time: `sleep` returns at once, moves "now" on by the duration and records it,
// so a test can check the waits ("3 s, then 6 s") without spending them. A sleep whose stop was
// requested before it began returns false at once, without moving time on.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(Date start = Date::fromUnix(1'800'000'000.0));

    Date now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) override;

    void set(Date now) { m_now = now; }
    void advance(std::chrono::milliseconds duration);
    void advanceSeconds(double seconds) { m_now = m_now.addingSeconds(seconds); }

    // Every sleep so far, in order.
    const std::vector<std::chrono::milliseconds>& waits() const { return m_waits; }
    void clearWaits() { m_waits.clear(); }

private:
    Date m_now;
    std::vector<std::chrono::milliseconds> m_waits;
};
