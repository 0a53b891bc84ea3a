/*
 * Supplies the hashes, the identity key and the display order of vaults.
 */
#include "core/VaultInfo.h"

#include "shared/Text.h"

#include <QHashFunctions>

size_t qHash(const VaultInfo::ZoneID& zoneID, size_t seed) noexcept
{
    return qHashMulti(seed, zoneID.zoneName, zoneID.ownerName);
}

size_t qHash(const VaultInfo& vault, size_t seed) noexcept
{
    // The share is left out; equal vaults still hash alike.
    return qHashMulti(seed, vault.name, vault.zoneID, vault.shared);
}

QString vaultKey(const VaultInfo::ZoneID& zoneID, bool shared)
{
    // A shared zone Z of owner O gives "s|O|Z".
    return (shared ? QStringLiteral("s|") : QStringLiteral("p|")) + zoneID.ownerName + QLatin1Char('|')
        + zoneID.zoneName;
}

bool vaultOrder(const VaultInfo& a, const VaultInfo& b)
{
    const bool aHousehold = a.name == householdVaultName();
    const bool bHousehold = b.name == householdVaultName();
    if (aHousehold != bHousehold) {
        // When only b is the household vault, a goes first.
        return bHousehold;
    }
    return Text::compare(a.name, b.name) < 0;
}
