#pragma once

#include "core/Vault.h"
#include "core/sync/OutboxStore.h"

// The store as its outbox sees it: what the outbox hands back once the cloud answered goes into
// the store's state here and nowhere else.
class Vault::OutboxSide final : public OutboxStore
{
public:
    explicit OutboxSide(Vault& store)
        : m_store(store)
    { }

    std::optional<VaultInfo> listedVault(const QString& key) const override;
    void applyConfirmed(const Item& held) override;
    // The AutoFill queue entries that waited for this item record leave their queues.
    void dropConfirmed(const QUuid& id, quint64 serial) override;
    bool keepConflictCopy(const Item& copy) override;
    void vaultMoved(const QString& oldKey, const VaultInfo& vault) override;
    void showError(const QString& message) override;
    void pendingChanged() override;

private:
    Vault& m_store;
};
