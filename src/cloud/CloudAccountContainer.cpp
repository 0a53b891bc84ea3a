#include "cloud/CloudAccountContainer.h"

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
            QFuture<void> released = *held;
            co_await released;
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
