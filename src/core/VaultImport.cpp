#include "core/Vault.h"

#include <algorithm>

void Vault::appendVault(const VaultInfo& vault)
{
    // A synchronisation that ran while the vault was made may list its zone already, under the
    // name it read then (none while the name record was still on its way).
    QList<VaultInfo> vaults = m_vaults;
    const QString key = vaultKey(vault);
    const auto listed
        = std::find_if(vaults.begin(), vaults.end(), [&](const VaultInfo& info) { return vaultKey(info) == key; });
    if (listed != vaults.end()) {
        *listed = vault;
    } else {
        vaults.append(vault);
    }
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
