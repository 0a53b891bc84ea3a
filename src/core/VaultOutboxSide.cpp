// What the outbox hands back to the store once the cloud answered.
#include "core/VaultOutboxSide.h"

#include "shared/browser/AutofillShared.h"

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
    QList<AutofillShared::NewLogin> logins;
    m_store.m_takenLogins.removeIf([&](const TakenEntry<AutofillShared::NewLogin>& taken) {
        const bool written = taken.itemID == id && taken.serial <= serial;
        if (written) {
            logins.append(taken.entry);
        }
        return written;
    });
    QList<AutofillShared::NewPasskey> passkeys;
    m_store.m_takenPasskeys.removeIf([&](const TakenEntry<AutofillShared::NewPasskey>& taken) {
        const bool written = taken.itemID == id && taken.serial <= serial;
        if (written) {
            passkeys.append(taken.entry);
        }
        return written;
    });
    if (!logins.isEmpty()) {
        AutofillShared::removeNewLogins(m_store.m_platform.groupFolder, m_store.m_platform.sharedKeychain, logins);
    }
    if (!passkeys.isEmpty()) {
        AutofillShared::removeNewPasskeys(m_store.m_platform.groupFolder, m_store.m_platform.sharedKeychain, passkeys);
    }
}

void Vault::OutboxSide::applyConfirmed(const Item& held)
{
    const qsizetype index = m_store.indexOfItem(held.id);
    if (m_store.m_isLocked || index < 0 || m_store.m_items.at(index) == held) {
        return;
    }
    m_store.m_items[index] = held;
    ItemChanges changes;
    changes.changed.insert(held.id);
    m_store.itemsDidChange(changes);
    m_store.saveLater();
}

bool Vault::OutboxSide::keepConflictCopy(const Item& copy)
{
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
