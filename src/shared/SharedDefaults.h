#pragma once

#include "host/common/FillWindow.h"

#include <QEasingCurve>
#include <QLatin1String>
#include <QUuid>
#include <chrono>

class Clock;
class GroupFolder;
class SettingsStore;

// The settings suite shared by the main application, its browser-host process and the two
// extensions: the user's settings, the unlock state the extensions consult and the recent items.
// The suite itself is Platform::sharedDefaults (the standard defaults stand in when the group's
// suite cannot be opened); every key below is read and written only through it.
namespace SharedDefaults {

namespace Keys {
inline constexpr QLatin1String showPasswords {"showPasswords"};
inline constexpr QLatin1String siteIcons {"siteIcons"};
inline constexpr QLatin1String sortRecent {"sortRecent"};
inline constexpr QLatin1String autoLockMinutes {
    FillWindow::kAutoLockMinutesKey.data(), FillWindow::kAutoLockMinutesKey.size()};
inline constexpr QLatin1String lockOnSleep {"lockOnSleep"};
inline constexpr QLatin1String clipboardSeconds {"clipboardSeconds"};
inline constexpr QLatin1String copyOTP {"copyOTP"};
inline constexpr QLatin1String breachCheck {"breachCheck"};
inline constexpr QLatin1String prefillUsername {"prefillUsername"};
inline constexpr QLatin1String autoSubmit {FillWindow::kAutoSubmitKey.data(), FillWindow::kAutoSubmitKey.size()};
inline constexpr QLatin1String fillOnLoad {"fillOnLoad"};
inline constexpr QLatin1String unlockAtLaunch {"unlockAtLaunch"};
inline constexpr QLatin1String lockDefaultOff1 {
    FillWindow::kDefaultsRegisteredKey.data(), FillWindow::kDefaultsRegisteredKey.size()};
inline constexpr QLatin1String macUnlocked {FillWindow::kMainUnlockedKey.data(), FillWindow::kMainUnlockedKey.size()};
inline constexpr QLatin1String extUnlockedAt {FillWindow::kLastUnlockKey.data(), FillWindow::kLastUnlockKey.size()};
inline constexpr QLatin1String recentIDs {"recentIDs"};
inline constexpr QLatin1String lastUsed {"lastUsed"};
} // namespace Keys

inline constexpr int kMaxRecent = 20;

// Registers the settings' defaults in this process (main executable only) and, the first time it
// runs on this machine, sets "autoLockMinutes" -1 and "lockOnSleep" false persistently. A suite
// that cannot be written leaves the reset for the next start.
void registerSharedDefaults(SettingsStore& suite);

// Whether the main application is unlocked: "macUnlocked" is set and a live main process holds the
// main-process lock in the group folder (a flag left behind by a crash or SIGKILL does not count).
bool isMainApplicationUnlocked(const SettingsStore& suite, const GroupFolder& group);

// Whether the host and the extensions may fill without asking: the main application is unlocked,
// or the last unlock lies within the fill window (FillWindow::isOpen).
bool isUnlockedForFill(const SettingsStore& suite, const Clock& clock, const GroupFolder& group);

// Puts the item first in "recentIDs" (at most 20, no duplicates), as one read-change-write that
// concurrent writers in other processes cannot interleave. The list is a convenience: a suite that
// cannot be written leaves it as it was.
void markRecent(SettingsStore& suite, const QUuid& itemID);

// The animation curve of the item views, the quick-open panel and the account list.
inline constexpr std::chrono::milliseconds kEaseDuration {400};
QEasingCurve easeCurve();

} // namespace SharedDefaults
