/*
 * Holds injected faults, a log of calls and a gate that can stop work, all guarded by one mutex so
 * that several threads can use them. Faults are taken in the order they were injected. For the
 * gate, a test calls holdWork, starts a job that blocks in enterWork, waits for it with
 * waitUntilWorkHeld and lets it go with releaseWork.
 */
#include "platform/CloudTestHooks.h"

#include <QMutexLocker>

void CloudTestHooks::injectFault(const Fault& fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.push_back(fault);
}

void CloudTestHooks::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

std::optional<CloudError> CloudTestHooks::takeFault(
    const QStringList& accountNames, Operation operation, const QString& recordName)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->count == 0 || it->operation != operation || it->recordName != recordName
            || !accountNames.contains(it->account))
            continue;
        // Built before the erase below, which invalidates the iterator.
        CloudError error(it->code, it->retryAfterSeconds);
        // A count of 2 serves two matches and is then removed; a negative count is not reduced and
        // serves until clearFaults.
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        return error;
    }
    return std::nullopt;
}

void CloudTestHooks::record(const Call& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.push_back(call);
}

std::vector<CloudTestHooks::Call> CloudTestHooks::calls() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // recording.
    return m_calls;
}

void CloudTestHooks::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void CloudTestHooks::holdWork()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
}

void CloudTestHooks::releaseWork()
{
    QMutexLocker lock(&m_mutex);
    m_holding = false;
    m_holdChanged.wakeAll();
}

void CloudTestHooks::waitUntilWorkHeld()
{
    QMutexLocker lock(&m_mutex);
    // Returns only if the gate is closed when a job arrives: with it open, enterWork raises and
    // lowers the count under one lock, and no waiter sees the change.
    while (m_heldJobs == 0) {
        m_holdChanged.wait(&m_mutex);
    }
}

void CloudTestHooks::enterWork()
{
    QMutexLocker lock(&m_mutex);
    ++m_heldJobs;
    m_holdChanged.wakeAll();
    while (m_holding) {
        // The wait gives up the mutex while it blocks, so releaseWork can get in. The loop tests
        // again because the same condition also signals arriving jobs.
        m_holdChanged.wait(&m_mutex);
    }
    --m_heldJobs;
}
