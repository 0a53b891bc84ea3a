#include "platform/Clock.h"

#include <QCoroTimer>

Date SystemClock::now() const
{
    return Date::now();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration)
{
    // A precise timer: the default coarse one may fire up to 5 % early, and a retry must never
    // wait less than it was told.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}
