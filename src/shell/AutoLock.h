#pragma once

#ifndef Q_MOC_RUN
#include "platform/Date.h"
#include "platform/TaskScope.h"
#endif

#include <QObject>
#include <functional>
#include <optional>

class Clock;
class SettingsStore;
class ItemStore;

// The auto-lock rules of the main window: when the application goes inactive the time is noted,
// and "autoLockMinutes" (negative: never; 0: at once; n: after n minutes inactive) decides whether
// a return, a 30-second tick or a sleep locks the store. Events are handled only while the store is
// unlocked; the tick runs always.
class AutoLock final : public QObject
{
    Q_OBJECT

public:
    // `applicationIsActive` tells whether the application is active now.
    AutoLock(ItemStore& vault, SettingsStore& sharedDefaults, Clock& clock, std::function<bool()> applicationIsActive,
        QObject* parent = nullptr);

    // Seconds of inactivity after which the store locks; nothing for never (negative minutes, or
    // so many that the seconds do not fit a signed 64-bit integer).
    static std::optional<qint64> lockAfterSeconds(qint64 minutes);

    const std::optional<Date>& inactiveSince() const { return m_inactiveSince; }

    // The main window became active (true) or stopped being active (false).
    void onPhaseChange(bool active);
    void noteResignActive();
    void checkOnBecomeActive();
    // Display sleep, screen lock or screen saver.
    void lockOnSleep();
    // Every 30 s: takes in what the extensions queued, locks once the minutes have passed.
    void tick();
    // Whether the recorded time is old enough to lock; forgets it.
    bool autoLockExpired();

private:
    qint64 minutes() const;
    void storeLockChanged();

    ItemStore& m_vault;
    SettingsStore& m_settings;
    Clock& m_clock;
    std::function<bool()> m_applicationIsActive;
    std::optional<Date> m_inactiveSince;
    // The synchronisations it starts on a return.
    TaskScope m_syncs;
};
