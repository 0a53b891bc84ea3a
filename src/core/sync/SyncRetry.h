#pragma once

#include "platform/cloud/CloudError.h"

#include <QObject>
#include <QPointer>
#include <chrono>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class Clock;
class ItemStore;

// Starts the store's synchronisation again on its own when one ended in a failure that passes (no
// connection, a server restarting, busy or asking for patience): after 5 s, then 10 s, 20 s ... at
// most 5 minutes, or after what the server asked for. A success, another failure, a lock and the
// store or this object going end the retries.
class SyncRetry final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstWait {5000};
    static constexpr std::chrono::milliseconds kLongestWait {5 * 60 * 1000};

    SyncRetry(ItemStore& vault, Clock& clock, QObject* parent = nullptr);

    // Failures that waiting may mend.
    static bool retries(const CloudError& failure);
    // The wait before retry number `attempt` (0: the first) after `failure`.
    static std::chrono::milliseconds waitBefore(int attempt, const CloudError& failure);

private:
    void syncEnded();
    void cancel();

    QPointer<ItemStore> m_vault;
    Clock& m_clock;
    int m_attempt = 0;
    bool m_endQueued = false;
    // The wait before the next retry and the retry it starts; cancelling, or this object going,
    // ends the wait at once.
    TaskScope m_wait;
};
