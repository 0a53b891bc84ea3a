#include "platform/Clock.h"

#include <QCoroTimer>

Date SystemClock::now() const
{
    return Date::now();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    auto timer = QCoro::sleepFor(duration); // named: g++ 12 mishandles temporaries inside co_await
    co_await timer;
}
