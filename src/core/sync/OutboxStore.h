#pragma once

#include "core/VaultInfo.h"
#include "shared/items/Item.h"

#include <QString>
#include <QUuid>
#include <optional>

// The store as its outbox sees it: the vaults it lists, and what the outbox hands back once the
// cloud answered. The outbox changes nothing of the store but through these; it calls them only
// between the store's unlock and its next lock (VaultOutbox::load, VaultOutbox::dropFromMemory).
class OutboxStore
{
public:
    // The vault listed under this key.
    virtual std::optional<VaultInfo> listedVault(const QString& key) const = 0;
    // The cloud holds `held` now, the outcome of the item's last save (merged with another
    // computer's change): the store shows it in place of its own copy.
    virtual void applyConfirmed(const Item& held) = 0;
    // The item's saves up to `serial` are in the cloud: what waited for them leaves.
    virtual void dropConfirmed(const QUuid& id, quint64 serial) = 0;
    // A merge's copy of the losing values, saved as an item of its own; false when it could not
    // be written.
    virtual bool keepConflictCopy(const Item& copy) = 0;
    // A vault made here whose zone name another account took moved to a new zone.
    virtual void vaultMoved(const QString& oldKey, const VaultInfo& vault) = 0;
    // A failure or notice for the user.
    virtual void showError(const QString& message) = 0;
    // The changes waiting, or those being sent, changed.
    virtual void pendingChanged() = 0;

protected:
    OutboxStore() = default;
    ~OutboxStore() = default;
    OutboxStore(const OutboxStore&) = default;
    OutboxStore& operator=(const OutboxStore&) = default;
};
