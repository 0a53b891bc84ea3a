#pragma once

#include "platform/Clock.h"

// Another clock read with an offset, as a computer whose clock is set wrong reads the time: "now"
// is moved by `skewSeconds` (negative: behind), the sleeps are the other clock's own.
class SkewedClock final : public Clock
{
public:
    explicit SkewedClock(Clock& clock)
        : m_clock(clock)
    { }

    Date now() const override { return m_clock.now().addingSeconds(skewSeconds); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override { return m_clock.sleep(duration); }
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) override
    {
        return m_clock.sleepUnlessStopped(duration, std::move(stop));
    }

    double skewSeconds = 0;

private:
    Clock& m_clock;
};
