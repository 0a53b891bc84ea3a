/*
 * Answers queries about the held vaults and items by scanning both lists afresh on each call, so
 * results follow the order of those lists and nothing needs invalidating. An item belongs to the
 * vault whose vaultKey equals its vaultID, while a vault is matched to a person by name through
 * Text::equal. The setters store the new value before they emit, so a directly connected slot
 * already reads the new state.
 */
#include "core/ItemStore.h"

#include "core/queries/BreachCheck.h"
#include "core/queries/SecurityReport.h"
#include "shared/Text.h"

namespace {
bool isHousehold(const VaultInfo& vault)
{
    return Text::equal(vault.name, householdVaultName());
}
} // namespace

ItemStore::ItemStore(const Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
{ }

void ItemStore::setSyncError(const std::optional<QString>& error)
{
    // Emits even when the text is unchanged, so the same failure twice in a row is announced
    // twice.
    m_syncError = error;
    emit syncErrorChanged();
}

QList<VaultInfo> ItemStore::personVaults() const
{
    QList<VaultInfo> result;
    for (const VaultInfo& vault : m_vaults) {
        if (!isHousehold(vault)) {
            result.append(vault);
        }
    }
    return result;
}

// Collects the keys of the user's own and the household vaults first, then filters the items in
// one pass. Archived items are left out here, whereas activeItems() keeps them.
QList<Item> ItemStore::myItems() const
{
    QSet<QString> keys;
    for (const VaultInfo& vault : m_vaults) {
        if (Text::equal(vault.name, m_me) || isHousehold(vault)) {
            keys.insert(vaultKey(vault));
        }
    }
    QList<Item> result;
    for (const Item& item : m_items) {
        if (keys.contains(item.vaultID) && !item.archived && !item.trashed) {
            result.append(item);
        }
    }
    return result;
}

QList<Item> ItemStore::activeItems() const
{
    QList<Item> result;
    for (const Item& item : m_items) {
        if (!item.trashed) {
            result.append(item);
        }
    }
    return result;
}

QList<Item> ItemStore::trashedItems() const
{
    QList<Item> result;
    for (const Item& item : m_items) {
        if (item.trashed) {
            result.append(item);
        }
    }
    return result;
}

std::optional<VaultInfo> ItemStore::myVault() const
{
    for (const VaultInfo& vault : m_vaults) {
        if (Text::equal(vault.name, m_me)) {
            return vault;
        }
    }
    // With no vault under the user's name, the first unshared one is taken, then simply the first.
    // Only an empty vault list gives nothing.
    for (const VaultInfo& vault : m_vaults) {
        if (!vault.shared) {
            return vault;
        }
    }
    if (!m_vaults.isEmpty()) {
        return m_vaults.first();
    }
    return std::nullopt;
}

std::optional<VaultInfo> ItemStore::suggestedVault(const QString& username) const
{
    // This comparison is exact, unlike the Text::equal used for vault names, so a differently
    // written name gets no suggestion.
    if (m_me != QStringLiteral("가람") && m_me != QStringLiteral("나래")) {
        return std::nullopt;
    }
    const QString lowered = username.toLower();
    QString target;
    // The first match wins: a username containing both "tessera" and "quindo" takes this branch.
    if (lowered.contains(QStringLiteral("tessera"))) {
        target = QStringLiteral("나래");
    } else if (lowered.contains(QStringLiteral("plorvk")) || lowered.contains(QStringLiteral("quindo"))) {
        target = QStringLiteral("가람");
    } else {
        return std::nullopt;
    }
    for (const VaultInfo& vault : m_vaults) {
        if (Text::equal(vault.name, target)) {
            return vault;
        }
    }
    return std::nullopt;
}

bool ItemStore::needsWhoAmI() const
{
    const QList<VaultInfo> people = personVaults();
    if (people.isEmpty()) {
        // Without any person vault there is no name to match, so the question is raised only for
        // an empty name, and only once loading has happened and the store is unlocked.
        return m_me.isEmpty() && m_loadedOnce && !m_isLocked;
    }
    for (const VaultInfo& vault : people) {
        if (Text::equal(vault.name, m_me)) {
            return false;
        }
    }
    // Person vaults exist but none carries the user's name, so a name set earlier does not prevent
    // asking again.
    return true;
}

std::optional<VaultInfo> ItemStore::vaultInfo(const Item& item) const
{
    for (const VaultInfo& vault : m_vaults) {
        if (vaultKey(vault) == item.vaultID) {
            return vault;
        }
    }
    return std::nullopt;
}

QList<Item> ItemStore::passwordItems() const
{
    QList<Item> result;
    result.reserve(m_items.size());
    for (const Item& item : m_items) {
        if (SecurityReport::isPasswordItem(item)) {
            result.append(item);
        }
    }
    return result;
}

QList<Item> ItemStore::breachedItems() const
{
    QList<Item> result;
    for (const Item& item : m_items) {
        if (!item.trashed && breachCheck().breached().contains(item.id)) {
            result.append(item);
        }
    }
    return result;
}

void ItemStore::setVaults(const QList<VaultInfo>& vaults)
{
    m_vaults = vaults;
    emit vaultsChanged();
}

void ItemStore::setSyncing(bool syncing)
{
    // Emits only on a real change, as setLoadedOnce() does; setVaults() and setIsLocked() emit on
    // every call.
    if (m_syncing != syncing) {
        m_syncing = syncing;
        emit syncingChanged();
    }
}

void ItemStore::setLoadedOnce(bool loadedOnce)
{
    if (m_loadedOnce != loadedOnce) {
        m_loadedOnce = loadedOnce;
        emit loadedOnceChanged();
    }
}

void ItemStore::setIsLocked(bool locked)
{
    m_isLocked = locked;
    emit isLockedChanged();
}
