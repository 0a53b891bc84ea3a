#pragma once

#include "platform/Clock.h"

#include <coroutine>
#include <list>

// A clock in virtual time whose sleeps wait: each one resumes only when advance() moves "now" past
// its end, in the order of their ends, or, with a stop token, at once when stop is requested. For
// schedules that cancel or replace waits.
class SteppedClock final : public Clock
{
public:
    explicit SteppedClock(Date start = Date::fromUnix(1'800'000'000.0));
    // Ends the sleeps still waiting, so their coroutines finish and free their frames; whoever
    // slept must check, once awake, that what it works on still exists.
    ~SteppedClock() override;
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    Date now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) override;

    // Moves time on, resuming every sleep that ends meanwhile at its own instant.
    void advance(std::chrono::milliseconds duration);
    void advanceSeconds(double seconds);
    // Sleeps not yet over.
    int sleeping() const { return int(m_sleepers.size()); }

private:
    struct Wait;
    struct Sleeper
    {
        Date end;
        Wait* wait = nullptr;
    };

    Date m_now;
    std::list<Sleeper> m_sleepers;
};
