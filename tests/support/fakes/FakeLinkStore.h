#pragma once

#include "link/LinkStore.h"

#include <QHash>

// The store as the Windows link sees it, in memory. save() and move() change the items as the
// real store does and call the change subscribers.
class FakeLinkStore final : public LinkStore
{
public:
    QList<Item> items() const override { return m_items; }
    QList<VaultInfo> vaults() const override { return m_vaults; }
    QString me() const override { return m_me; }
    bool isLocked() const override { return m_locked; }
    bool loadedOnce() const override { return m_loadedOnce; }
    std::optional<VaultInfo> myVault() const override { return m_myVault; }
    std::optional<VaultInfo> suggestedVault(const QString& username) const override;
    std::optional<VaultInfo> vaultInfo(const Item& item) const override;
    void save(const Item& item, const QList<AddedFile>& added) override;
    void move(const QSet<QUuid>& ids, const VaultInfo& target) override;
    QCoro::Task<QByteArray> fetchFile(QUuid attachmentID, VaultInfo vault) override;
    void queueLogins(const QList<AutofillShared::NewLogin>& logins) override { m_queued += logins; }
    void onItemsChanged(std::function<void()> changed) override { m_subscribers.append(std::move(changed)); }

    // Assigns the items and tells the subscribers, as a synchronisation or a lock does.
    void setItems(const QList<Item>& items);

    QList<VaultInfo> m_vaults;
    QString m_me;
    bool m_locked = false;
    bool m_loadedOnce = true;
    std::optional<VaultInfo> m_myVault;
    QHash<QString, VaultInfo> m_suggested; // by username
    QHash<QUuid, QByteArray> m_bodies; // attachment bodies; a missing one throws
    QList<QUuid> m_fetched;
    QList<AddedFile> m_added;
    QList<AutofillShared::NewLogin> m_queued;
    int m_saves = 0;
    int m_moves = 0;

private:
    QList<Item> m_items;
    QList<std::function<void()>> m_subscribers;
};
