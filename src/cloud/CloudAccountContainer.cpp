/*
 * Shared steps of an account's container: begin signs in and lets the test hooks delay or fail an
 * operation, recordFaults collects failures for single records, and deriveAccountKey makes a key
 * bound to account and purpose. Without hooks, begin only gives the user record name.
 */
#include "cloud/CloudAccountContainer.h"

#include "platform/cloud/CloudError.h"
#include "platform/secrets/Crypto.h"

#include <QCoro/QCoroFuture>

QCoro::Task<QString> CloudAccountContainer::begin(CloudTestHooks::Call call)
{
    auto account = userRecordName();
    const QString self = co_await account;
    if (m_hooks) {
        call.account = self;
        m_hooks->record(call);
        const QStringList names {hookName(), self};
        if (auto held = m_hooks->takeHold(names, call)) {
            // Copied into the coroutine because the container may be destroyed during the hold.
            // The flag is then false, and the coroutine must end before it touches m_hooks again.
            const std::shared_ptr<bool> alive = m_alive;
            QFuture<void> released = *held;
            co_await released;
            if (!*alive) {
                throw CloudError(CloudErrorCode::operationCancelled);
            }
        }
        if (auto fault = m_hooks->takeFault(names, call.operation)) {
            throw *fault;
        }
    }
    co_return self;
}

std::map<QString, CloudError> CloudAccountContainer::recordFaults(
    const QString& self, const QStringList& recordNames, CloudTestHooks::Operation operation)
{
    std::map<QString, CloudError> faults;
    if (!m_hooks) {
        return faults;
    }
    const QStringList names {hookName(), self};
    for (const QString& name : recordNames) {
        if (auto fault = m_hooks->takeFault(names, operation, name)) {
            faults.emplace(name, *fault);
        }
    }
    return faults;
}

QByteArray CloudAccountContainer::deriveAccountKey(
    const QByteArray& secret, const QString& recordName, const QString& purpose)
{
    if (secret.isEmpty() || recordName.isEmpty()) {
        throw CloudError(CloudErrorCode::notAuthenticated);
    }
    // The zero byte separates the fixed label from the purpose in the HKDF info; the record name
    // is the salt.
    const auto key = Crypto::hkdfSha256(
        secret, recordName.toUtf8(), QByteArrayLiteral("qlt account key") + '\0' + purpose.toUtf8(), 32);
    if (!key) {
        throw CloudError(CloudErrorCode::internalError);
    }
    return *key;
}
