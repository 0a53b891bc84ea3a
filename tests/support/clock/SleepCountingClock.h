#pragma once

#include "platform/Clock.h"

#include <memory>

// Passes the time and the sleeps of another clock on and counts the sleeps that have not ended, so
// a test can see that an owner going away left none behind.
class SleepCountingClock final : public Clock
{
public:
    explicit SleepCountingClock(Clock& clock)
        : m_clock(clock)
    { }

    Date now() const override { return m_clock.now(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) override;

    int unended() const { return *m_unended; }

private:
    // Counts while it lives in a sleep's frame; shared, since a stray sleep may outlive the clock.
    class Counted
    {
    public:
        explicit Counted(std::shared_ptr<int> count);
        ~Counted();
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;

    private:
        std::shared_ptr<int> m_count;
    };

    Clock& m_clock;
    std::shared_ptr<int> m_unended = std::make_shared<int>(0);
};
