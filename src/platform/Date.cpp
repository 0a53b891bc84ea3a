/*
 * Reads the system clock in whole microseconds and turns it into fractional seconds for fromUnix
 * to rebase.
 */
#include "platform/Date.h"

#include <chrono>

Date Date::now()
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(double(micros) / 1e6);
}
