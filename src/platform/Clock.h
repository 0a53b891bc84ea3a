#pragma once

#include "platform/Date.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <stop_token>

// Time, so that waits can run in virtual time under test.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Resumes on the calling (main) thread after `duration`.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
    // As sleep, but it also ends at once, inside request_stop(), when `stop` is requested: then it
    // returns false (true: the whole duration passed). Work that sleeps for an owner takes the owner's
    // token, and the owner requests stop when it goes, so no sleep outlives it. Main thread only.
    virtual QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

class SystemClock final : public Clock
{
public:
    Date now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<bool> sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) override;
};
