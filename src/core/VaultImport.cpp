#include "core/Vault.h"

void Vault::appendVault(const VaultInfo& vault)
{
    QList<VaultInfo> vaults = m_vaults;
    vaults.append(vault);
    setVaults(vaults);
}

qsizetype Vault::appendNewItems(const QList<Item>& items)
{
    QSet<QUuid> present;
    for (const Item& item : m_items) {
        present.insert(item.id);
    }
    QList<Item> merged = m_items;
    qsizetype appended = 0;
    for (const Item& item : items) {
        if (!present.contains(item.id)) {
            present.insert(item.id);
            merged.append(item);
            ++appended;
        }
    }
    if (appended > 0) {
        setItems(merged);
    } else {
        m_secCache.reset();
    }
    return appended;
}
