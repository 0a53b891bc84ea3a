#include "core/Vault.h"
#include "core/queries/BreachCheck.h"
#include "core/queries/SecurityReport.h"
#include "platform/files/SettingsStore.h"

#include <QHash>

std::pair<QList<Item>, QList<Item>> Vault::securityReport() const
{
    if (!m_secCache) {
        SecurityReport::Report report = SecurityReport::weakAndReused(m_items);
        m_secCache.emplace(std::move(report.weak), std::move(report.reused));
    }
    return *m_secCache;
}

QCoro::Task<> Vault::checkBreaches()
{
    // Started on its own by the windows: the store waits for it as it goes.
    const RunningWork running(*this);
    auto checking = m_breachCheck->check(passwordItems());
    co_await checking;
}
