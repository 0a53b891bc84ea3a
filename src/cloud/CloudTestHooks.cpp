/*
 * Lets tests script faults and delays, and logs calls. There are two kinds of waiting: a matching
 * hold hands the caller a future that stays unfinished until release, while holdWork blocks the
 * thread inside enterWork. One mutex guards all the state, so a test and a worker thread can use
 * the object together.
 */
#include "cloud/CloudTestHooks.h"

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
            || !accountNames.contains(it->account)) {
            continue;
        }
        // Copied out first, because the erase below invalidates the iterator. A count of 2 serves
        // two calls; a negative one never runs down and lasts until clearFaults.
        CloudError error(it->code, it->retryAfterSeconds);
        if (it->count > 0) {
            --it->count;
            if (it->count == 0) {
                m_faults.erase(it);
            }
        }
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
    return m_calls;
}

void CloudTestHooks::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void CloudTestHooks::hold(const Hold& hold)
{
    QMutexLocker lock(&m_mutex);
    m_holds.push_back(hold);
}

int CloudTestHooks::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_waiting.size());
}

void CloudTestHooks::release()
{
    std::vector<std::shared_ptr<QPromise<void>>> waiting;
    {
        QMutexLocker lock(&m_mutex);
        m_holds.clear();
        waiting.swap(m_waiting);
    }
    // Finished outside the lock: a continuation may run at once and call back in here, and the
    // mutex is not recursive.
    for (const auto& promise : waiting) {
        promise->finish();
    }
}

std::optional<QFuture<void>> CloudTestHooks::takeHold(const QStringList& accountNames, const Call& call)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_holds.begin(); it != m_holds.end(); ++it) {
        // An empty name in a hold matches any call, and the first match uses the hold up.
        const bool record
            = it->recordName.isEmpty() || call.saved.contains(it->recordName) || call.deleted.contains(it->recordName);
        if ((!it->account.isEmpty() && !accountNames.contains(it->account)) || it->operation != call.operation
            || !record || (!it->zoneName.isEmpty() && it->zoneName != call.zoneName)) {
            continue;
        }
        m_holds.erase(it);
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_waiting.push_back(promise);
        return promise->future();
    }
    return std::nullopt;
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
    while (m_heldJobs == 0) {
        m_holdChanged.wait(&m_mutex);
    }
}

void CloudTestHooks::enterWork()
{
    QMutexLocker lock(&m_mutex);
    // A job that need not wait counts up and down under one lock, so waitUntilWorkHeld never sees
    // it.
    ++m_heldJobs;
    m_holdChanged.wakeAll();
    while (m_holding) {
        m_holdChanged.wait(&m_mutex);
    }
    --m_heldJobs;
}
