/*
 * Forwards the link's reads and writes to the application's ItemStore, so the link holds no items
 * of its own and each read shows the store's present state. Where the store wants a zone and a
 * shared flag, the link's VaultInfo is taken apart here. Captured logins are the exception: they
 * pass through the shared queue before the store sees them.
 */
#include "link/VaultLinkStore.h"

#include "core/ItemStore.h"
#include "shared/browser/AutofillShared.h"

VaultLinkStore::VaultLinkStore(ItemStore& vault, const Platform& platform)
    : m_vault(vault)
    , m_platform(platform)
{ }

QList<Item> VaultLinkStore::items() const
{
    return m_vault.items();
}

QList<VaultInfo> VaultLinkStore::vaults() const
{
    return m_vault.vaults();
}

QString VaultLinkStore::me() const
{
    return m_vault.me();
}

bool VaultLinkStore::isLocked() const
{
    return m_vault.isLocked();
}

bool VaultLinkStore::loadedOnce() const
{
    return m_vault.loadedOnce();
}

std::optional<VaultInfo> VaultLinkStore::myVault() const
{
    return m_vault.myVault();
}

std::optional<VaultInfo> VaultLinkStore::suggestedVault(const QString& username) const
{
    return m_vault.suggestedVault(username);
}

std::optional<VaultInfo> VaultLinkStore::vaultInfo(const Item& item) const
{
    return m_vault.vaultInfo(item);
}

void VaultLinkStore::save(const Item& item, const QList<AddedFile>& added)
{
    m_vault.save(item, added);
}

void VaultLinkStore::move(const QSet<QUuid>& ids, const VaultInfo& target)
{
    m_vault.move(ids, target.zoneID, target.shared);
}

QCoro::Task<QByteArray> VaultLinkStore::fetchFile(QUuid attachmentID, VaultInfo vault)
{
    auto fetching = m_vault.fetchFile(attachmentID, vault.zoneID, vault.shared);
    co_return co_await fetching;
}

void VaultLinkStore::queueLogins(const QList<AutofillShared::NewLogin>& logins)
{
    // The queue must be filled before the import, or these logins would wait for a later one.
    AutofillShared::appendNewLogins(m_platform.groupFolder, m_platform.sharedKeychain, logins);
    m_vault.importPendingLogins();
}

void VaultLinkStore::onItemsChanged(std::function<void()> changed)
{
    // The vault is also the context object, so the connection lasts as long as the vault and not
    // just as long as this object.
    QObject::connect(&m_vault, &ItemStore::itemsChanged, &m_vault, std::move(changed));
}
