/*
 * Decides when an unlocked store is locked again after the application has been inactive. Activity
 * events write the time into m_inactiveSince, and a return or a tick compares it with the minutes,
 * read afresh from the settings. A return uses the time up, while a tick only looks at it. Changes
 * of the lock state come back through storeLockChanged, which clears or restarts the time.
 */
#include "shell/AutoLock.h"

#include "core/ItemStore.h"
#include "platform/Clock.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

// The store, the settings and the clock are held by reference and must outlive this object.
AutoLock::AutoLock(ItemStore& vault, SettingsStore& sharedDefaults, Clock& clock,
    std::function<bool()> applicationIsActive, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
    , m_settings(sharedDefaults)
    , m_clock(clock)
    , m_applicationIsActive(std::move(applicationIsActive))
{
    connect(&m_vault, &ItemStore::isLockedChanged, this, &AutoLock::storeLockChanged);
}

std::optional<qint64> AutoLock::lockAfterSeconds(qint64 minutes)
{
    qint64 seconds = 0;
    if (minutes < 0 || __builtin_mul_overflow(minutes, qint64(60), &seconds)) {
        return std::nullopt;
    }
    return seconds;
}

qint64 AutoLock::minutes() const
{
    return m_settings.intValue(SharedDefaults::Keys::autoLockMinutes);
}

// A time noted before a lock would lock the next unlock again at the first tick; after an unlock the
// clock starts afresh, from now when the unlock happened while the application was inactive.
void AutoLock::storeLockChanged()
{
    if (m_vault.isLocked() || m_applicationIsActive()) {
        m_inactiveSince.reset();
    } else {
        m_inactiveSince = m_clock.now();
    }
}

void AutoLock::onPhaseChange(bool active)
{
    if (m_vault.isLocked()) {
        return;
    }
    if (!active) {
        m_inactiveSince = m_clock.now();
        if (minutes() == 0) {
            m_vault.lock();
        }
        return;
    }
    if (autoLockExpired()) {
        m_vault.lock();
    } else {
        m_syncs.start(m_vault.sync());
    }
}

void AutoLock::noteResignActive()
{
    if (!m_vault.isLocked()) {
        m_inactiveSince = m_clock.now();
    }
}

void AutoLock::checkOnBecomeActive()
{
    if (!m_vault.isLocked() && autoLockExpired()) {
        m_vault.lock();
    }
}

void AutoLock::lockOnSleep()
{
    if (!m_vault.isLocked() && m_settings.boolValue(SharedDefaults::Keys::lockOnSleep)) {
        m_vault.lock();
    }
}

bool AutoLock::autoLockExpired()
{
    const qint64 m = minutes();
    // The time is taken out before any test, so a second check for the same return finds nothing
    // and doesn't lock.
    const std::optional<Date> since = std::exchange(m_inactiveSince, std::nullopt);
    if (m < 0 || !since) {
        return false;
    }
    const std::optional<qint64> limit = lockAfterSeconds(m);
    return limit && (m_clock.now().sinceReference - since->sinceReference) >= double(*limit);
}

void AutoLock::tick()
{
    if (m_vault.isLocked()) {
        return;
    }
    m_vault.importPendingFromExtensions();
    const qint64 m = minutes();
    const std::optional<qint64> limit = lockAfterSeconds(m);
    // Zero minutes is left to onPhaseChange, which locks at once. The lock state is asked again
    // because the import ran in between.
    if (m > 0 && limit && m_inactiveSince && !m_vault.isLocked()
        && (m_clock.now().sinceReference - m_inactiveSince->sinceReference) >= double(*limit)) {
        m_vault.lock();
    }
}
