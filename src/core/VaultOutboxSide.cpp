// What the outbox hands back to the store once the cloud answered.
#include "core/VaultOutboxSide.h"

std::optional<VaultInfo> Vault::OutboxSide::listedVault(const QString& key) const
{
    for (const VaultInfo& vault : m_store.m_vaults) {
        if (vaultKey(vault) == key) {
            return vault;
        }
    }
    return std::nullopt;
}

void Vault::OutboxSide::vaultMoved(const QString& oldKey, const VaultInfo& vault)
{
    // Items name their vault by key, so the listed vault and its items change together; an item
    // left on the old key would match no listed vault.
    const QString newKey = vaultKey(vault);
    QList<VaultInfo> vaults = m_store.m_vaults;
    for (VaultInfo& known : vaults) {
        if (vaultKey(known) == oldKey) {
            known.zoneID = vault.zoneID;
        }
    }
    m_store.setVaults(vaults);
    ItemChanges changes;
    for (Item& item : m_store.m_items) {
        if (item.vaultID == oldKey) {
            item.vaultID = newKey;
            changes.changed.insert(item.id);
        }
    }
    if (!changes.changed.isEmpty()) {
        m_store.itemsDidChange(changes);
    }
    m_store.saveCache();
}

void Vault::OutboxSide::dropConfirmed(const QUuid& id, quint64 serial)
{
    m_store.m_intake.dropConfirmed(id, serial);
}

void Vault::OutboxSide::applyConfirmed(const Item& held)
{
    const qsizetype index = m_store.indexOfItem(held.id);
    // An equal item ends here too, which spares a needless cache and AutoFill write.
    if (m_store.m_isLocked || index < 0 || m_store.m_items.at(index) == held) {
        return;
    }
    // Set directly, not through save(), which would stamp a new time and queue another upload of
    // what was just confirmed.
    m_store.m_items[index] = held;
    ItemChanges changes;
    changes.changed.insert(held.id);
    m_store.itemsDidChange(changes);
    m_store.saveLater();
}

bool Vault::OutboxSide::keepConflictCopy(const Item& copy)
{
    // An ordinary save, so the copy gets its own outbox entry; false means the store is locked or
    // that entry could not be written.
    return m_store.save(copy);
}

void Vault::OutboxSide::showError(const QString& message)
{
    m_store.setSyncError(message);
}

void Vault::OutboxSide::pendingChanged()
{
    emit m_store.pendingChangesChanged();
}
