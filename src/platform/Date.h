#pragma once

#include "host/common/HostNames.h"

#include <compare>

// A point in time as seconds since 2001-01-01 00:00:00 UTC, kept exactly as read or made: the
// stored JSON form is this number, so a round trip never moves a date.
struct Date
{
    static constexpr double kUnixOffset = HostNames::kUnixOffset;

    double sinceReference = 0;

    static Date now();
    static Date fromUnix(double secondsSince1970) { return Date {secondsSince1970 - kUnixOffset}; }
    double unix() const { return sinceReference + kUnixOffset; }
    Date addingSeconds(double seconds) const { return Date {sinceReference + seconds}; }

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};
