#pragma once

#include "platform/Date.h"

#include <QCoro/QCoroTask>
#include <chrono>

// Time, so that waits can run in virtual time under test.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Resumes on the calling (main) thread after `duration`.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock
{
public:
    Date now() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};
