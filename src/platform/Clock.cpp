#include "platform/Clock.h"

#include <QCoroTimer>

Date SystemClock::now() const
{
    return Date::now();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}
