#pragma once

#include "platform/Clock.h"

#include <coroutine>
#include <list>

// A clock in virtual time whose sleeps wait: each one resumes only when advance() moves "now" past
// its end, in the order of their ends. For schedules that cancel or replace waits.
class SteppedClock final : public Clock
{
public:
    explicit SteppedClock(Date start = Date::fromUnix(1'800'000'000.0));

    Date now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    // Moves time on, resuming every sleep that ends meanwhile at its own instant.
    void advance(std::chrono::milliseconds duration);
    void advanceSeconds(double seconds);
    // Sleeps not yet over.
    int sleeping() const { return int(m_sleepers.size()); }

private:
    struct Sleeper
    {
        Date end;
        std::coroutine_handle<> handle;
    };
    struct Wait;

    Date m_now;
    std::list<Sleeper> m_sleepers;
};
