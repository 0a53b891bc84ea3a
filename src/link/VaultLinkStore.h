#pragma once

#include "link/LinkStore.h"

class Vault;
class GroupFolder;
class Keychain;

// The link's view of the application's store. The queue of captured logins lives in the group
// folder under the keychain's key, as for the extensions.
class VaultLinkStore final : public LinkStore
{
public:
    VaultLinkStore(Vault& vault, const GroupFolder& groupFolder, Keychain& keychain);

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
    Vault& m_vault;
    const GroupFolder& m_groupFolder;
    Keychain& m_keychain;
};
