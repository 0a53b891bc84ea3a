#pragma once

#include "link/LinkStore.h"
#include "platform/Platform.h"

class ItemStore;

// The link's view of the application's store, through its public API. Captured logins go into the
// queue the extensions fill (the group folder under the shared keychain's key), then the store
// takes the queue in.
class VaultLinkStore final : public LinkStore
{
public:
    // `platform` is the one the store was made over.
    VaultLinkStore(ItemStore& vault, const Platform& platform);

    QList<Item> items() const override;
    QList<VaultInfo> vaults() const override;
    QString me() const override;
    bool isLocked() const override;
    bool loadedOnce() const override;
    std::optional<VaultInfo> myVault() const override;
    std::optional<VaultInfo> suggestedVault(const QString& username) const override;
    std::optional<VaultInfo> vaultInfo(const Item& item) const override;
    void save(const Item& item, const QList<AddedFile>& added) override;
    void move(const QSet<QUuid>& ids, const VaultInfo& target) override;
    QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo vault) override;
    void queueLogins(const QList<AutofillShared::NewLogin>& logins) override;
    void onItemsChanged(std::function<void()> changed) override;

private:
    ItemStore& m_vault;
    Platform m_platform;
};
