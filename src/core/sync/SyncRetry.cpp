#include "core/sync/SyncRetry.h"

#include "core/ItemStore.h"
#include "platform/Clock.h"

#include <cmath>

SyncRetry::SyncRetry(ItemStore& vault, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_vault(&vault)
    , m_clock(clock)
{
    // Looked at later: the run has ended completely, and whoever ended it (a lock) has had its say.
    connect(&vault, &ItemStore::syncingChanged, this, [this] {
        if (m_vault && !m_vault->syncing() && !m_endQueued) {
            m_endQueued = true;
            QMetaObject::invokeMethod(this, &SyncRetry::syncEnded, Qt::QueuedConnection);
        }
    });
    connect(&vault, &ItemStore::isLockedChanged, this, [this] {
        if (m_vault && m_vault->isLocked()) {
            cancel();
            m_attempt = 0;
        }
    });
    connect(&vault, &QObject::destroyed, this, &SyncRetry::cancel);
}

bool SyncRetry::retries(const CloudError& failure)
{
    switch (failure.code()) {
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::zoneBusy:
        return true;
    default:
        return false;
    }
}

std::chrono::milliseconds SyncRetry::waitBefore(int attempt, const CloudError& failure)
{
    std::chrono::milliseconds wait = kFirstWait;
    for (int i = 0; i < attempt && wait < kLongestWait; ++i) {
        wait *= 2;
    }
    wait = std::min(wait, kLongestWait);
    // A server that asks for a longer pause gets it; a shorter one does not stop the pause growing
    // (the household server asks every lost connection for the same few seconds).
    if (const auto after = failure.retryAfterSeconds(); after && std::isfinite(*after) && *after >= 0) {
        wait = std::max(wait, std::chrono::milliseconds(std::llround(std::min(*after, 86400.0) * 1000.0)));
    }
    return wait;
}

void SyncRetry::syncEnded()
{
    m_endQueued = false;
    // A run that started meanwhile reports its own end.
    if (!m_vault || m_vault->syncing()) {
        return;
    }
    cancel();
    const std::optional<CloudError>& failure = m_vault->syncFailure();
    if (m_vault->isLocked() || !failure || !retries(*failure)) {
        m_attempt = 0;
        return;
    }
    const std::chrono::milliseconds wait = waitBefore(m_attempt++, *failure);
    m_wait.start(
        [&clock = m_clock, wait](std::stop_token stop) { return clock.sleepUnlessStopped(wait, std::move(stop)); },
        [this](bool) {
            if (m_vault && !m_vault->isLocked()) {
                m_wait.start(m_vault->sync());
            }
        });
}

void SyncRetry::cancel()
{
    m_wait.stop();
}
