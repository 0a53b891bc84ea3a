#pragma once

#include "platform/cloud/CloudShare.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <utility>

// One vault as shown: a record zone of the private database (owned) or of the shared database
// (another household account shared it with this one).
struct VaultInfo
{
    // The record zone that holds the vault.
    struct ZoneID
    {
        QString zoneName;
        QString ownerName;

        friend bool operator==(const ZoneID&, const ZoneID&) = default;
    };

    VaultInfo() = default;
    VaultInfo(QString name, ZoneID zoneID, bool shared = false)
        : name(std::move(name))
        , zoneID(std::move(zoneID))
        , shared(shared)
    { }
    VaultInfo(QString name, ZoneID zoneID, bool shared, std::optional<CloudShare> share)
        : name(std::move(name))
        , zoneID(std::move(zoneID))
        , shared(shared)
        , share(std::move(share))
    { }

    QString name;
    ZoneID zoneID;
    bool shared = false;
    // The zone-wide share of an owned vault, as the last synchronisation read it.
    std::optional<CloudShare> share;

    friend bool operator==(const VaultInfo&, const VaultInfo&) = default;
};

size_t qHash(const VaultInfo::ZoneID& zoneID, size_t seed = 0) noexcept;
size_t qHash(const VaultInfo& vault, size_t seed = 0) noexcept;

// The name of the household's shared vault.
inline QString householdVaultName()
{
    return QStringLiteral("공용");
}

// "p" or "s", "|", owner name, "|", zone name: the identity of a vault, held by Item::vaultID.
QString vaultKey(const VaultInfo::ZoneID& zoneID, bool shared);
inline QString vaultKey(const VaultInfo& vault)
{
    return vaultKey(vault.zoneID, vault.shared);
}

// True when `a` goes before `b`: person vaults in name order, then the household vault.
bool vaultOrder(const VaultInfo& a, const VaultInfo& b);
