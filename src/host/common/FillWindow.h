#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

// When the host and the extensions may fill without asking the owner, from what the shared
// settings hold. Plain C++, so the cold host reads it as the full host does.
namespace FillWindow {

// The shared settings' keys these rules read.
inline constexpr std::string_view kMainUnlockedKey = "macUnlocked";
inline constexpr std::string_view kLastUnlockKey = "extUnlockedAt"; // seconds since 1970
inline constexpr std::string_view kAutoLockMinutesKey = "autoLockMinutes";
// Set once the settings' defaults have been registered: before that, a host writes them first.
inline constexpr std::string_view kDefaultsRegisteredKey = "lockDefaultOff1";
// Whether a login filled from the list submits its form; true unless stored as false.
inline constexpr std::string_view kAutoSubmitKey = "autoSubmit";

// "autoLockMinutes" when auto-lock is off, which is also its default.
inline constexpr std::int64_t kAutoLockOff = -1;
inline constexpr double kDayWindowSeconds = 86400;
inline constexpr std::int64_t kMinWindowMinutes = 5;
// How far in the future a recorded unlock may lie (clocks of processes that differ a little);
// further than that, a clock was set back and the record does not count.
inline constexpr double kFutureToleranceSeconds = 60;

// Whether an unlock at `lastUnlock` still opens the window at `now`: a day when auto-lock is off,
// else the auto-lock minutes but at least five.
inline bool isOpen(double lastUnlock, std::int64_t autoLockMinutes, double now)
{
    if (lastUnlock > now + kFutureToleranceSeconds) {
        return false;
    }
    const double window
        = autoLockMinutes < 0 ? kDayWindowSeconds : double(std::max(kMinWindowMinutes, autoLockMinutes)) * 60.0;
    return window > now - lastUnlock;
}

} // namespace FillWindow
