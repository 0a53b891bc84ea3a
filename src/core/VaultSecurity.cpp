#include "core/BreachCheck.h"
#include "core/SecurityReport.h"
#include "core/Vault.h"
#include "platform/SettingsStore.h"

#include <QHash>

QList<Item> Vault::passwordItems() const
{
    QList<Item> result;
    result.reserve(m_items.size());
    for (const Item& item : m_items) {
        if (SecurityReport::isPasswordItem(item)) {
            result.append(item);
        }
    }
    return result;
}

std::pair<QList<Item>, QList<Item>> Vault::securityReport() const
{
    if (!m_secCache) {
        SecurityReport::Report report = SecurityReport::weakAndReused(m_items);
        m_secCache.emplace(std::move(report.weak), std::move(report.reused));
    }
    return *m_secCache;
}

QList<Item> Vault::breachedItems() const
{
    QList<Item> result;
    for (const Item& item : m_items) {
        if (!item.trashed && m_breachCheck->breached().contains(item.id)) {
            result.append(item);
        }
    }
    return result;
}

QCoro::Task<> Vault::checkBreaches()
{
    // Started on its own by the windows: the store waits for it as it goes.
    const RunningWork running(*this);
    auto checking = m_breachCheck->check(passwordItems());
    co_await checking;
}
